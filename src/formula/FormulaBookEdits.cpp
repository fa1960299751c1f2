// Edits made to a book in place, and the graph of which formula reads which cell that lets an
// edit forget only the results it changes.
#include "formula/FormulaBook.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace zav {

namespace {

// A range of at most this many cells is registered cell by cell.
constexpr qint64 smallRangeCells = 64;
constexpr qint64 openEnd = std::numeric_limits<qint64>::max();

} // namespace

bool FormulaBook::isAnchor(const Key& key) const
{
    return key.sheet >= 0 && key.sheet < static_cast<qint64>(sheets.size())
        && sheets[static_cast<std::size_t>(key.sheet)].anchors.contains(CellPosition{key.row, key.column});
}

void FormulaBook::buildDependencies()
{
    dependencies_.emplace();
    dependencies_->cellReaders.resize(sheets.size());
    dependencies_->rangeReaders.resize(sheets.size());
    // Every sheet first: a formula may read a sheet after its own.
    for (std::size_t s = 0; s < sheets.size(); ++s)
        dependencies_->rangeReaders[s].resize(static_cast<std::size_t>(widest_[s]));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        for (const auto& [position, formula] : sheets[s].formulas)
            addReader(Key{static_cast<qint64>(s), position.row, position.column}, formula);
    }
}

void FormulaBook::addReader(const Key& formulaKey, const FormulaExpression& formula)
{
    Dependencies& graph = *dependencies_;
    Registration& registration = graph.registrations[formulaKey];
    auto addCell = [&](const Key& cell) {
        graph.cellReaders[static_cast<std::size_t>(cell.sheet)][CellPosition{cell.row, cell.column}].push_back(formulaKey);
        registration.cells.push_back(cell);
    };
    formula.visit([&](const FormulaExpression& e) {
        switch (e.kind()) {
        case FormulaExpression::Kind::cell:
            if (const auto s = sheetIndexNamed(e.cellReference().sheet, formulaKey.sheet))
                addCell({*s, e.cellReference().row, e.cellReference().column});
            break;
        case FormulaExpression::Kind::column:
            if (const auto s = sheetIndexNamed(e.columnReference().sheet, formulaKey.sheet))
                addCell({*s, formulaKey.row, e.columnReference().column});
            break;
        case FormulaExpression::Kind::range: {
            const auto& r = e.rangeReference();
            const auto s = sheetIndexNamed(r.sheet, formulaKey.sheet);
            if (!s)
                break;
            // A range with an open end covers every row: which ones depends on the row count.
            const bool open = !r.start.row || !r.end.row;
            const qint64 top = open ? 0 : std::min(*r.start.row, *r.end.row);
            const qint64 bottom = open ? openEnd : std::max(*r.start.row, *r.end.row);
            const qint64 left = std::max<qint64>(std::min(r.start.column, r.end.column), 0);
            const qint64 right = std::min(std::max(r.start.column, r.end.column), widest_[static_cast<std::size_t>(*s)] - 1);
            if (right < left || bottom < 0)
                break;
            if (!open && (bottom - top + 1) * (right - left + 1) <= smallRangeCells) {
                for (qint64 row = std::max<qint64>(top, 0); row <= bottom; ++row)
                    for (qint64 column = left; column <= right; ++column)
                        addCell({*s, row, column});
                break;
            }
            auto& columns = graph.rangeReaders[static_cast<std::size_t>(*s)];
            for (qint64 column = left; column <= right; ++column) {
                columns[static_cast<std::size_t>(column)].push_back({top, bottom, left, right, formulaKey});
                registration.rangeColumns.emplace_back(*s, column);
            }
            break;
        }
        default:
            break;
        }
    });
}

void FormulaBook::removeReader(const Key& formulaKey)
{
    Dependencies& graph = *dependencies_;
    const auto found = graph.registrations.find(formulaKey);
    if (found == graph.registrations.end())
        return;
    for (const Key& cell : found->second.cells) {
        auto& readers = graph.cellReaders[static_cast<std::size_t>(cell.sheet)];
        const auto entry = readers.find(CellPosition{cell.row, cell.column});
        if (entry == readers.end())
            continue;
        std::erase(entry->second, formulaKey);
        if (entry->second.empty())
            readers.erase(entry);
    }
    for (const auto& [sheet, column] : found->second.rangeColumns)
        std::erase_if(graph.rangeReaders[static_cast<std::size_t>(sheet)][static_cast<std::size_t>(column)],
                      [&](const RangeReader& reader) { return reader.reader == formulaKey; });
    graph.registrations.erase(found);
}

std::vector<FormulaBook::Key> FormulaBook::forget(std::vector<Key> roots, const std::vector<Key>& editedCells)
{
    if (!dependencies_)
        buildDependencies();
    const Dependencies& graph = *dependencies_;
    clearBlockCaches();
    for (const Key& cell : editedCells) {
        plainResults_[static_cast<std::size_t>(cell.sheet)].erase(CellPosition{cell.row, cell.column});
        // A typed text or a formula placed in a spill's way can block or free it.
        for (const CellPosition& anchor : sheets[static_cast<std::size_t>(cell.sheet)].anchors) {
            if (anchor.row <= cell.row && anchor.column <= cell.column)
                roots.push_back(Key{cell.sheet, anchor.row, anchor.column});
        }
    }

    std::vector<Key> forgotten;
    std::unordered_set<Key, KeyHash> seen;
    std::vector<Key> work;
    auto drop = [&](const Key& key) {
        if (!seen.insert(key).second)
            return;
        results.erase(key);
        spills.erase(key);
        if (sheets[static_cast<std::size_t>(key.sheet)].formulas.contains(CellPosition{key.row, key.column}))
            forgotten.push_back(key);
        work.push_back(key);
    };
    for (const Key& key : roots)
        drop(key);
    for (const Key& key : editedCells) {
        if (seen.insert(key).second)
            work.push_back(key);
    }
    while (!work.empty()) {
        const Key key = work.back();
        work.pop_back();
        const auto s = static_cast<std::size_t>(key.sheet);
        if (const auto readers = graph.cellReaders[s].find(CellPosition{key.row, key.column});
            readers != graph.cellReaders[s].end()) {
            for (const Key& reader : readers->second)
                drop(reader);
        }
        if (key.column >= 0 && key.column < static_cast<qint64>(graph.rangeReaders[s].size())) {
            for (const RangeReader& range : graph.rangeReaders[s][static_cast<std::size_t>(key.column)]) {
                if (key.row >= range.top && key.row <= range.bottom)
                    drop(range.reader);
            }
        }
        if (isAnchor(key)) {
            // Its spill may now cover other cells: whoever reads right of or below it reads anew.
            for (const auto& [position, readers] : graph.cellReaders[s]) {
                if (position.row >= key.row && position.column >= key.column)
                    for (const Key& reader : readers)
                        drop(reader);
            }
            for (std::size_t column = static_cast<std::size_t>(std::max<qint64>(key.column, 0));
                 column < graph.rangeReaders[s].size(); ++column) {
                for (const RangeReader& range : graph.rangeReaders[s][column]) {
                    if (range.bottom >= key.row)
                        drop(range.reader);
                }
            }
        }
    }
    return forgotten;
}

void FormulaBook::forgetAll()
{
    results.clear();
    spills.clear();
    clearBlockCaches();
    for (auto& plain : plainResults_)
        plain.clear();
    dependencies_.reset();
}

std::vector<FormulaBook::Key> FormulaBook::setCellText(qint64 sheet, CellPosition position, const QString& text)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()) || position.row < 0 || position.column < 0)
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    auto& cells = sheetList_[s].cells;
    const bool reshaped = position.row >= static_cast<qint64>(cells.size()) || position.column >= widest_[s];
    if (position.row >= static_cast<qint64>(cells.size()))
        cells.resize(static_cast<std::size_t>(position.row) + 1);
    auto& row = cells[static_cast<std::size_t>(position.row)];
    if (position.column >= static_cast<qint64>(row.size()))
        row.resize(static_cast<std::size_t>(position.column) + 1);
    row[static_cast<std::size_t>(position.column)] = text;
    if (reshaped) {
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    return forget({}, {Key{sheet, position.row, position.column}});
}

std::vector<FormulaBook::Key> FormulaBook::setFormula(qint64 sheet, CellPosition position,
                                                      std::optional<FormulaExpression> formula, bool anchor)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()) || position.row < 0 || position.column < 0)
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    FormulaSheet& target = sheetList_[s];
    const Key key{sheet, position.row, position.column};
    const bool reshaped = position.row >= static_cast<qint64>(target.cells.size()) || position.column >= widest_[s];
    if (dependencies_ && !reshaped)
        removeReader(key);
    if (formula)
        target.formulas.insert_or_assign(position, *formula);
    else
        target.formulas.erase(position);
    if (formula && anchor)
        target.anchors.insert(position);
    else
        target.anchors.erase(position);
    if (reshaped) {
        // The width the book reads a sheet with comes from its cells; the cell is made to exist.
        if (position.row >= static_cast<qint64>(target.cells.size()))
            target.cells.resize(static_cast<std::size_t>(position.row) + 1);
        auto& row = target.cells[static_cast<std::size_t>(position.row)];
        if (position.column >= static_cast<qint64>(row.size()))
            row.resize(static_cast<std::size_t>(position.column) + 1);
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    auto& rows = formulaRows_[s];
    if (position.column >= static_cast<qint64>(rows.size()))
        rows.resize(static_cast<std::size_t>(position.column) + 1);
    auto& column = rows[static_cast<std::size_t>(position.column)];
    const auto at = std::lower_bound(column.begin(), column.end(), position.row);
    const bool listed = at != column.end() && *at == position.row;
    if (formula && !listed)
        column.insert(at, position.row);
    else if (!formula && listed)
        column.erase(at);
    if (dependencies_ && formula)
        addReader(key, *formula);
    return forget({key}, {key});
}

std::vector<FormulaBook::Key> FormulaBook::replaceSheet(qint64 sheet, FormulaSheet replacement)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    const FormulaSheet& old = sheets[s];
    const bool sameFrame = old.name == replacement.name && old.cells.size() == replacement.cells.size()
        && widestRowCount(replacement.cells) == widest_[s] && old.anchors == replacement.anchors
        && old.spilled == replacement.spilled;
    if (!sameFrame) {
        sheetList_[s] = std::move(replacement);
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    // Same frame: only the cells whose text or formula differ are edited.
    std::vector<Key> forgotten;
    auto append = [&](std::vector<Key> keys) { forgotten.insert(forgotten.end(), keys.begin(), keys.end()); };
    for (std::size_t r = 0; r < replacement.cells.size(); ++r) {
        const auto& newRow = replacement.cells[r];
        const auto& oldRow = sheets[s].cells[r];
        if (newRow == oldRow)
            continue;
        std::vector<Key> changedCells;
        const std::size_t width = std::max(newRow.size(), oldRow.size());
        for (std::size_t c = 0; c < width; ++c) {
            if (c >= newRow.size() || c >= oldRow.size() || newRow[c] != oldRow[c])
                changedCells.push_back(Key{sheet, static_cast<qint64>(r), static_cast<qint64>(c)});
        }
        sheetList_[s].cells[r] = newRow;
        append(forget({}, changedCells));
    }
    std::vector<CellPosition> changedFormulas;
    for (const auto& [position, formula] : sheets[s].formulas) {
        const auto found = replacement.formulas.find(position);
        if (found == replacement.formulas.end() || !(found->second == formula))
            changedFormulas.push_back(position);
    }
    for (const auto& [position, formula] : replacement.formulas) {
        if (!sheets[s].formulas.contains(position))
            changedFormulas.push_back(position);
    }
    for (const CellPosition& position : changedFormulas) {
        const auto found = replacement.formulas.find(position);
        append(setFormula(sheet, position,
                          found == replacement.formulas.end() ? std::nullopt : std::optional(found->second),
                          replacement.anchors.contains(position)));
    }
    std::sort(forgotten.begin(), forgotten.end(), [](const Key& a, const Key& b) {
        return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    });
    forgotten.erase(std::unique(forgotten.begin(), forgotten.end()), forgotten.end());
    return forgotten;
}

} // namespace zav
