/*
 * Evaluates the formulas of a set of sheets by recursion over cells and expression nodes, storing
 * each finished formula cell in results. Public entry points go through guarded(), which lets the
 * outermost call restart work that went too deep, while the Inner methods assume they already run
 * inside it. The members current and style describe the cell being computed and are saved and
 * restored around each formula. A cell met again while in progress yields a cycle error, and
 * blocks produced at anchor cells are kept in spills, where plain cells look for their values.
 */
#include "formula/FormulaBook.h"

#include "formula/FormulaFunctions.h"
#include "formula/TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zav {

namespace {

using Kind = FormulaExpression::Kind;

} // namespace

FormulaBook::FormulaBook(std::vector<FormulaSheet> sheetList)
    : sheetList_(std::move(sheetList))
{
    // refreshShape() indexes these by sheet, so each sheet needs its slot before the loop starts.
    widest_.resize(sheets.size());
    formulaRows_.resize(sheets.size());
    plainResults_.resize(sheets.size());
    std::size_t formulaCount = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        refreshShape(static_cast<qint64>(i));
        formulaCount += sheets[i].formulas.size();
    }
    // evaluateCellInner() stores results for formula cells only, so the number of formulas is the
    // room needed.
    results.reserve(formulaCount);
    resetDependencies();
}

// Rebuilds the widest row and the formula rows per column of one sheet. Bounds checks and
// dependencyOrder() work from these, so they must be refreshed after cells or formulas change.
// Formulas at (row 4, column 0), (1, 0) and (0, 2) give the columns {1, 4}, {} and {0}.
void FormulaBook::refreshShape(qint64 sheetIndex)
{
    const auto i = static_cast<std::size_t>(sheetIndex);
    const FormulaSheet& sheet = sheets[i];
    widest_[i] = widestRowCount(sheet.cells);
    auto& columns = formulaRows_[i];
    columns.clear();
    for (const auto& [position, formula] : sheet.formulas) {
        // A negative column cast to size_t would ask for an enormous vector.
        if (position.column < 0)
            continue;
        const auto column = static_cast<std::size_t>(position.column);
        if (column >= columns.size())
            columns.resize(column + 1);
        columns[column].push_back(position.row);
    }
    for (auto& rows : columns)
        std::sort(rows.begin(), rows.end());
}

// Rows may differ in length. The longest one sets the width of the sheet, and a sheet without
// cells has width 0.
qint64 FormulaBook::widestRowCount(const std::vector<std::vector<QString>>& cells)
{
    std::size_t widest = 0;
    for (const auto& row : cells)
        widest = std::max(widest, row.size());
    return static_cast<qint64>(widest);
}

QString FormulaBook::cellText(qint64 row, qint64 column, const std::vector<std::vector<QString>>& cells)
{
    if (row < 0 || column < 0 || row >= static_cast<qint64>(cells.size()))
        return {};
    const auto& r = cells[static_cast<std::size_t>(row)];
    // A row shorter than the sheet is wide reads as empty text in its missing columns.
    if (column >= static_cast<qint64>(r.size()))
        return {};
    return r[static_cast<std::size_t>(column)];
}

// Runs work until it finishes without a DepthLimit. Since work can be started several times, it
// must be repeatable; the cells it finished before an interruption stay in results, so each new
// attempt gets further.
template <typename F>
auto FormulaBook::runOutermost(F&& work) -> decltype(work())
{
    // Long chains of cells are evaluated in stretches: a cell met too deep in the recursion is
    // evaluated first on its own, from the top, and the interrupted work is then done again,
    // finding its result stored. Cells waiting for such a stretch count as being evaluated.
    std::vector<Key> pending;
    // Each attempt has to start from the caller's state. A style picked up from the first operand
    // of an interrupted attempt would otherwise still be set in the next one.
    const Key savedCurrent = current;
    const auto savedStyle = style;
    for (;;) {
        try {
            while (!pending.empty()) {
                const Key key = pending.back();
                // The key leaves deferred_ before its own evaluation, because evaluateCellInner()
                // answers a key in that set with a cycle error.
                deferred_.erase(key);
                current = savedCurrent;
                style = std::nullopt;
                // The cells this one reads, farthest first, so that each finds its inputs stored
                // and the recursion stays shallow.
                for (const Key& input : dependencyOrder(key)) {
                    current = savedCurrent;
                    style = std::nullopt;
                    evaluateCellInner(input);
                }
                evaluateCellInner(key);
                // Popped only after success. If this cell meets the limit again, it stays in the
                // stack and the deeper cell is put on top of it.
                pending.pop_back();
            }
            current = savedCurrent;
            style = savedStyle;
            return work();
        } catch (const DepthLimit& limit) {
            current = savedCurrent;
            style = savedStyle;
            pending.push_back(limit.key);
            // Rebuilt from the whole stack because the interrupted cell had been taken out of the
            // set and now waits again.
            deferred_.clear();
            deferred_.insert(pending.begin(), pending.end());
        }
    }
}

// A reference without a name stays on its own sheet. Names match without regard to case, the first
// match wins, and an unknown name gives nullopt where sheetIndexForReference() throws.
std::optional<qint64> FormulaBook::sheetIndexNamed(const std::optional<QString>& name, qint64 own) const
{
    if (!name)
        return own;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name && QString::compare(*sheets[i].name, *name, Qt::CaseInsensitive) == 0)
            return static_cast<qint64>(i);
    }
    return std::nullopt;
}

std::vector<FormulaBook::Key> FormulaBook::dependencyOrder(const Key& start) const
{
    // Iterative depth-first walk over the references written in the formulas: the formula cells
    // reachable from `start` that have no result yet, each after the cells it reads.
    auto formulaAt = [this](const Key& k) -> const FormulaExpression* {
        if (k.sheet < 0 || k.sheet >= static_cast<qint64>(sheets.size()))
            return nullptr;
        const auto& formulas = sheets[static_cast<std::size_t>(k.sheet)].formulas;
        const auto found = formulas.find(CellPosition{k.row, k.column});
        return found == formulas.end() ? nullptr : &found->second;
    };
    auto sheetOf = [this](const std::optional<QString>& name, qint64 own) { return sheetIndexNamed(name, own); };
    auto inputsOf = [&](const Key& k) {
        std::vector<Key> inputs;
        const FormulaExpression* formula = formulaAt(k);
        if (formula == nullptr)
            return inputs;
        // A cell with a result needs no visit, and one in progress or waiting would only answer
        // with a cycle error. A cell without a formula is passed over even when a spill covers it;
        // evaluation reaches that anchor through plainCellResult().
        auto add = [&](const Key& input) {
            if (formulaAt(input) != nullptr && !results.contains(input) && !evaluating.contains(input)
                && !deferred_.contains(input))
                inputs.push_back(input);
        };
        formula->visit([&](const FormulaExpression& e) {
            switch (e.kind()) {
            case FormulaExpression::Kind::cell:
                if (const auto s = sheetOf(e.cellReference().sheet, k.sheet))
                    add({*s, e.cellReference().row, e.cellReference().column});
                break;
            case FormulaExpression::Kind::column:
                // A column reference means the cell of that column in the row of the formula that
                // holds it.
                if (const auto s = sheetOf(e.columnReference().sheet, k.sheet))
                    add({*s, k.row, e.columnReference().column});
                break;
            case FormulaExpression::Kind::range: {
                const auto& r = e.rangeReference();
                const auto s = sheetOf(r.sheet, k.sheet);
                if (!s)
                    break;
                const auto& sheet = sheets[static_cast<std::size_t>(*s)];
                const qint64 rows = static_cast<qint64>(sheet.cells.size());
                // The corners may be written in either order and lack a row, so they are sorted,
                // filled in and clamped to the sheet. Nothing is reported here for a range that
                // leaves the sheet; rangeGridShared() decides that during evaluation.
                const qint64 top = std::max<qint64>(std::min(r.start.row.value_or(0), r.end.row.value_or(rows - 1)), 0);
                const qint64 bottom = std::min(std::max(r.start.row.value_or(0), r.end.row.value_or(rows - 1)), rows - 1);
                const qint64 left = std::max<qint64>(std::min(r.start.column, r.end.column), 0);
                const qint64 right = std::min(std::max(r.start.column, r.end.column), widest_[static_cast<std::size_t>(*s)] - 1);
                // Only the formula cells inside the range, found per column by their sorted rows:
                // scanning every formula of the sheet here made long chains quadratic.
                const auto& columns = formulaRows_[static_cast<std::size_t>(*s)];
                for (qint64 column = left; column <= right && column < static_cast<qint64>(columns.size()); ++column) {
                    const auto& rowsWithFormulas = columns[static_cast<std::size_t>(column)];
                    // With formulas in rows 1, 4 and 9 and a range over rows 2 to 8, the search
                    // starts at 4 and stops at 9, so only row 4 is added.
                    for (auto row = std::lower_bound(rowsWithFormulas.begin(), rowsWithFormulas.end(), top);
                         row != rowsWithFormulas.end() && *row <= bottom; ++row)
                        add({*s, *row, column});
                }
                break;
            }
            default:
                break;
            }
        });
        return inputs;
    };

    std::vector<Key> order;
    // Holding start from the beginning keeps a cycle that leads back to it from walking it again.
    std::unordered_set<Key, KeyHash> seen{start};
    std::vector<std::pair<Key, std::vector<Key>>> stack;
    stack.emplace_back(start, inputsOf(start));
    while (!stack.empty()) {
        auto& [key, inputs] = stack.back();
        // A cell is listed once its inputs are used up, which puts it after them. If start reads B
        // and B reads C, the order is C, B; start is left out because the caller evaluates it
        // last.
        if (inputs.empty()) {
            if (!(key == start))
                order.push_back(key);
            stack.pop_back();
            continue;
        }
        // The key is copied and removed before the stack grows, since emplace_back() may move the
        // elements that key and inputs refer to.
        const Key next = inputs.back();
        inputs.pop_back();
        if (seen.insert(next).second)
            stack.emplace_back(next, inputsOf(next));
    }
    return order;
}

std::unordered_map<CellPosition, FormulaResult> FormulaBook::evaluateSheet(qint64 sheet)
{
    std::unordered_map<CellPosition, FormulaResult> out;
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        return out;
    for (const auto& [position, formula] : sheets[static_cast<std::size_t>(sheet)].formulas)
        out[position] = evaluateCell(sheet, position.row, position.column);
    return out;
}

std::unordered_map<CellPosition, FormulaGrid> FormulaBook::spillGrids(qint64 sheet)
{
    std::unordered_map<CellPosition, FormulaGrid> out;
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        return out;
    for (const auto& anchor : sheets[static_cast<std::size_t>(sheet)].anchors) {
        // Evaluated for its side effect: spills gets its entry during evaluation. An anchor that
        // was blocked or ended in an error has none and is left out.
        evaluateCell(sheet, anchor.row, anchor.column);
        const auto found = spills.find(Key{sheet, anchor.row, anchor.column});
        if (found == spills.end())
            continue;
        FormulaGrid grid = found->second;
        // Styles may be missing or cover fewer cells than the values. Filling them with default
        // ones lets both be indexed alike, and the copy leaves the stored grid unchanged.
        grid.styles.resize(grid.values.size());
        for (std::size_t r = 0; r < grid.values.size(); ++r)
            grid.styles[r].resize(grid.values[r].size());
        out[anchor] = std::move(grid);
    }
    return out;
}

// Gives only the outermost call the restart loop. A nested call, such as evaluate() on an operand,
// runs directly, so a DepthLimit passes through it to that one loop.
template <typename F>
auto FormulaBook::guarded(F&& work) -> decltype(work())
{
    if (depth_ > 0)
        return work();
    return runOutermost([&] {
        // Keeps depth_ above zero while work runs, which is how nested calls are recognised. The
        // destructor also runs when an exception passes, so a restarted attempt counts from the
        // same depth.
        struct Level {
            int& depth;
            explicit Level(int& d) : depth(d) { ++depth; }
            ~Level() { --depth; }
        } level(depth_);
        return work();
    });
}

FormulaArgument FormulaBook::evaluate(const FormulaExpression& expression)
{
    return guarded([&] { return evaluateInner(expression); });
}

FormulaValue FormulaBook::evaluateScalar(const FormulaExpression& expression)
{
    // All failures leave here as exceptions: scalar() throws for a block of several values, and an
    // error held as a value is thrown below.
    const FormulaValue value = evaluate(expression).scalar();
    if (value.isError())
        throw value.errorValue();
    return value;
}

FormulaResult FormulaBook::evaluateCell(qint64 sheet, qint64 row, qint64 column)
{
    const Key key{sheet, row, column};
    return guarded([&] { return evaluateCellInner(key); });
}

// Computes one cell, or returns what is stored. The order of the checks matters: a finished result
// comes before the cycle test, and the cycle test before the depth test, so a cell already waiting
// is reported as a cycle and not deferred once more.
FormulaResult FormulaBook::evaluateCellInner(const Key& key)
{
    if (const auto found = results.find(key); found != results.end())
        return found->second;
    if (key.sheet < 0 || key.sheet >= static_cast<qint64>(sheets.size()))
        return {FormulaValue::error(FormulaError::reference), {}};
    const FormulaSheet& sheet = sheets[static_cast<std::size_t>(key.sheet)];
    const CellPosition position{key.row, key.column};
    const auto formula = sheet.formulas.find(position);
    if (formula == sheet.formulas.end())
        return plainCellResult(key);
    if (evaluating.contains(key) || deferred_.contains(key)) {
        // This answer holds only while the cell is in progress. The counter lets rangeGridShared()
        // notice that and not keep a block that contains it.
        ++contextReads_;
        return {FormulaValue::error(FormulaError::cycle), {}};
    }
    // Thrown before any state is changed for this cell, so there is nothing to undo here.
    // runOutermost() evaluates the key later with a shallow stack.
    if (depth_ > deferDepth)
        throw DepthLimit{key};

    // Undoes the changes below on every way out, including a DepthLimit that passes through.
    // Without it the cell would stay in evaluating and answer later reads with a cycle error.
    struct Frame {
        FormulaBook& book;
        Key key;
        Key savedCurrent;
        std::optional<FormulaNumber::Style> savedStyle;
        ~Frame()
        {
            book.evaluating.erase(key);
            book.current = savedCurrent;
            book.style = savedStyle;
            --book.depth_;
        }
    } frame{*this, key, current, style};
    ++depth_;
    evaluating.insert(key);
    current = key;
    // Starts empty so that the cell takes its style from its own inputs and not from the formula
    // that is reading it.
    style = std::nullopt;
    const bool anchor = sheet.anchors.contains(position);

    FormulaResult result;
    std::optional<FormulaArgument> outcome;
    try {
        outcome = evaluateInner(formula->second);
    } catch (const FormulaError& error) {
        // At an anchor a calc error becomes a block of one blank value, which then spills like any
        // other; elsewhere it stays an error.
        if (error == FormulaError::calc && anchor) {
            FormulaGrid nothing;
            nothing.values.push_back({FormulaValue()});
            outcome = FormulaArgument(std::move(nothing));
        } else {
            result.value = FormulaValue::error(error);
            result.style = style.value_or(FormulaNumber::Style());
        }
    }
    if (outcome) {
        // Only an anchor may spread a block. Any other cell goes through scalar(), which accepts a
        // block of one value and turns a larger one into a value error.
        if (outcome->isRange() && anchor) {
            const FormulaGrid& grid = outcome->range();
            if (spillBlocked(grid, key.sheet, key.row, key.column)) {
                result.value = FormulaValue::error(FormulaError::spill);
            } else {
                // The anchor itself shows the top left value of its block, or a blank when the
                // block is empty; the other cells read theirs from spills.
                result.value = grid.values.empty() || grid.values.front().empty() ? FormulaValue()
                                                                                   : grid.values.front().front();
                result.style = grid.styleAt(0, 0);
                spills[key] = grid;
            }
        } else {
            try {
                result.value = outcome->scalar();
            } catch (const FormulaError& error) {
                result.value = FormulaValue::error(error);
            }
            result.style = style.value_or(FormulaNumber::Style());
        }
    }
    // From here on reads of this cell end at the first check above. An exception that leaves the
    // evaluation earlier, such as a DepthLimit, stores nothing, so the cell is computed anew.
    results[key] = result;
    addReader(key, formula->second);
    return result;
}

FormulaResult FormulaBook::plainCellResult(const Key& key)
{
    // A spill takes precedence over the text in the cell and is asked for at each read. Its value
    // is not put into the plain cache, which therefore holds only values read from text.
    if (auto spilled = spilledValueInner(key.sheet, key.row, key.column))
        return *spilled;
    // A typed text is read into its value once, not at every read.
    auto& plain = plainResults_[static_cast<std::size_t>(key.sheet)];
    const CellPosition position{key.row, key.column};
    if (const auto found = plain.find(position); found != plain.end())
        return found->second;
    QString text = cellText(key.row, key.column, sheets[static_cast<std::size_t>(key.sheet)].cells);
    // Cell text carries a pipe in its escaped form, so the text a\|b is read as a|b.
    text.replace(QStringLiteral("\\|"), QStringLiteral("|"));
    FormulaResult result{FormulaValue::literal(text), FormulaNumber::parseStyled(text).value_or(FormulaNumber::Style())};
    plain.emplace(position, result);
    return result;
}

std::optional<FormulaResult> FormulaBook::spilledValue(qint64 sheet, qint64 row, qint64 column)
{
    return guarded([&] { return spilledValueInner(sheet, row, column); });
}

// Looks for an anchor whose block covers the cell. An anchor is evaluated first, because the
// extent of its block is known only afterwards. With an anchor at (1, 2) and a block of three rows
// and one column, (3, 2) gives the third value and (4, 2) is not covered.
std::optional<FormulaResult> FormulaBook::spilledValueInner(qint64 sheet, qint64 row, qint64 column)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        return std::nullopt;
    for (const auto& anchor : sheets[static_cast<std::size_t>(sheet)].anchors) {
        // Blocks extend down and to the right only. This also keeps the differences below from
        // being negative before they become unsigned.
        if (anchor.row > row || anchor.column > column)
            continue;
        const Key key{sheet, anchor.row, anchor.column};
        // An anchor in progress has no block yet, and asking for it would lead back into its own
        // evaluation. It is skipped and counted, as the answer may differ once it is done.
        if (evaluating.contains(key) || deferred_.contains(key)) {
            ++contextReads_;
            continue;
        }
        evaluateCellInner(key);
        const auto found = spills.find(key);
        if (found == spills.end())
            continue;
        const FormulaGrid& grid = found->second;
        const auto i = static_cast<std::size_t>(row - anchor.row);
        const auto j = static_cast<std::size_t>(column - anchor.column);
        if (i < grid.values.size() && j < grid.width() && j < grid.values[i].size())
            return FormulaResult{grid.values[i][j], grid.styleAt(i, j)};
    }
    return std::nullopt;
}

// A formula in the target area always blocks the block. Text blocks only outside the area recorded
// in spilled for this anchor. With the anchor at (1, 0), a recorded end of (3, 0) and five new
// rows, text in rows 2 and 3 is ignored while rows 4 and 5 must be blank.
bool FormulaBook::spillBlocked(const FormulaGrid& grid, qint64 sheet, qint64 row, qint64 column) const
{
    const FormulaSheet& s = sheets[static_cast<std::size_t>(sheet)];
    // Without a recorded area the end is the anchor itself, so the text of every other target cell
    // is checked.
    CellPosition end{row, column};
    if (const auto previous = s.spilled.find(CellPosition{row, column}); previous != s.spilled.end())
        end = previous->second;
    const auto width = static_cast<qint64>(grid.width());
    for (qint64 i = 0; i < static_cast<qint64>(grid.values.size()); ++i) {
        for (qint64 j = 0; j < width; ++j) {
            if (i == 0 && j == 0)
                continue;
            const CellPosition target{row + i, column + j};
            if (s.formulas.contains(target))
                return true;
            if (target.row > end.row || target.column > end.column) {
                // A target beyond the last row or column reads as empty text and so does not
                // block.
                if (!TextScan::trimmedBlanks(cellText(target.row, target.column, s.cells)).isEmpty())
                    return true;
            }
        }
    }
    return false;
}

// Like sheetIndexNamed(), but relative to the cell being computed, and an unknown name becomes a
// reference error.
qint64 FormulaBook::sheetIndexForReference(const std::optional<QString>& name) const
{
    if (!name)
        return current.sheet;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name && QString::compare(*sheets[i].name, *name, Qt::CaseInsensitive) == 0)
            return static_cast<qint64>(i);
    }
    throw FormulaError(FormulaError::reference);
}

// The first number with a style other than general decides, and later ones change nothing. Reading
// numbers styled general, A and B in that order leaves A. Values that are not numbers have no say.
void FormulaBook::pickUpStyle(const FormulaResult& result)
{
    if (result.value.isNumber() && (!style || style->isGeneral()))
        style = result.style;
}

FormulaValue FormulaBook::referencedValue(qint64 sheet, qint64 row, qint64 column)
{
    return guarded([&] { return referencedValueInner(sheet, row, column); });
}

FormulaValue FormulaBook::referencedValueInner(qint64 sheet, qint64 row, qint64 column)
{
    // The column is checked against the widest row, not the row that is read, so a missing cell at
    // the end of a short row is a blank and not a reference error.
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()) || row < 0 || column < 0
        || row >= static_cast<qint64>(sheets[static_cast<std::size_t>(sheet)].cells.size())
        || column >= widest_[static_cast<std::size_t>(sheet)])
        throw FormulaError(FormulaError::reference);
    const FormulaResult result = evaluateCellInner(Key{sheet, row, column});
    // Picked up after the evaluation, because evaluating a formula cell puts the reader's style
    // back when it ends. An error in the cell is returned as a value, not thrown.
    pickUpStyle(result);
    return result.value;
}

FormulaGrid FormulaBook::rangeGrid(const RangeReference& reference)
{
    return *sharedRangeGrid(reference);
}

std::shared_ptr<const FormulaGrid> FormulaBook::sharedRangeGrid(const RangeReference& reference)
{
    return guarded([&] { return rangeGridShared(reference); });
}

namespace {

constexpr qint64 sharedBlockCells = 32;

} // namespace

std::shared_ptr<const FormulaGrid> FormulaBook::rangeGridShared(const RangeReference& reference)
{
    const qint64 sheet = sheetIndexForReference(reference.sheet);
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        throw FormulaError(FormulaError::reference);
    const auto rowCount = static_cast<qint64>(sheets[static_cast<std::size_t>(sheet)].cells.size());
    // An open start means the first row and an open end the last one. B3:B in a sheet of 10 rows
    // has start row 2 and end row 9.
    const qint64 startRow = reference.start.row.value_or(0);
    const qint64 endRow = reference.end.row.value_or(rowCount - 1);
    const qint64 top = std::min(startRow, endRow);
    qint64 bottom = std::max(startRow, endRow);
    const qint64 left = std::min(reference.start.column, reference.end.column);
    const qint64 right = std::max(reference.start.column, reference.end.column);
    // A column beyond the widest row refuses the whole range, while rows beyond the last one are
    // only cut off below.
    if (right >= widest_[static_cast<std::size_t>(sheet)] || left < 0 || top < 0)
        throw FormulaError(FormulaError::reference);
    if (top >= rowCount) {
        if (!reference.end.row) {
            FormulaGrid grid;
            grid.values.push_back(std::vector<FormulaValue>(static_cast<std::size_t>(right - left + 1)));
            return std::make_shared<const FormulaGrid>(std::move(grid));
        }
        throw FormulaError(FormulaError::reference);
    }
    // A2:A100 in a sheet of 10 rows reads rows 1 to 9.
    bottom = std::min(bottom, rowCount - 1);

    // Many formulas read the same block (lookup tables, criteria ranges): it is read once and
    // its style pick-up replayed. Reading it cell by cell picks up the first number's style
    // while the current one is absent or general; the kept style is where that ends.
    const RangeKey rangeKey{sheet, top, bottom, left, right};
    // A block of 32 cells is kept, one of 31 is read again each time.
    const bool shareable = (bottom - top + 1) * (right - left + 1) >= sharedBlockCells;
    if (const auto found = shareable ? rangeCache_.find(rangeKey) : rangeCache_.end(); found != rangeCache_.end()) {
        if (found->second.pickedStyle && (!style || style->isGeneral()))
            style = found->second.pickedStyle;
        return found->second.grid;
    }
    // If the counter moves during the read, some cell answered as it did only because another was
    // in progress. Such a block may read differently later and must not be kept.
    const std::uint64_t contextReadsBefore = contextReads_;
    std::optional<FormulaNumber::Style> picked;
    FormulaGrid grid;
    grid.values.reserve(static_cast<std::size_t>(bottom - top + 1));
    grid.styles.reserve(static_cast<std::size_t>(bottom - top + 1));
    for (qint64 r = top; r <= bottom; ++r) {
        std::vector<FormulaValue> values;
        std::vector<FormulaNumber::Style> styles;
        values.reserve(static_cast<std::size_t>(right - left + 1));
        styles.reserve(static_cast<std::size_t>(right - left + 1));
        for (qint64 c = left; c <= right; ++c) {
            const FormulaResult result = evaluateCellInner(Key{sheet, r, c});
            pickUpStyle(result);
            // Tracked apart from style, which may already be set when the read begins. What is
            // kept here is the style that a reader without one would end up with.
            if (result.value.isNumber() && (!picked || picked->isGeneral()))
                picked = result.style;
            values.push_back(result.value);
            styles.push_back(result.style);
        }
        grid.values.push_back(std::move(values));
        grid.styles.push_back(std::move(styles));
    }
    auto shared = std::make_shared<const FormulaGrid>(std::move(grid));
    // Small blocks are cheaper to read again than to keep.
    if (contextReads_ == contextReadsBefore && shareable) {
        rangeCache_.emplace(rangeKey, CachedRange{shared, picked});
        // Marks the grid as one that rangeCache_ keeps alive. lookupLine() uses grid addresses as
        // keys and accepts only grids listed here.
        cachedGrids_.insert(shared.get());
    }
    return shared;
}

void FormulaBook::clearBlockCaches()
{
    // The three go together: lookupLines_ and cachedGrids_ hold addresses of grids owned through
    // rangeCache_. If either stayed behind, a new grid at a reused address could be taken for an
    // old one.
    lookupLines_.clear();
    cachedGrids_.clear();
    rangeCache_.clear();
}

namespace {

// Turns a number into a key by its bits, as a not-a-number compared as a double equals nothing and
// would never be found. The two zeros differ in their sign bit, so both are mapped to one.
std::uint64_t numberKey(double x)
{
    // compare() holds -0 equal to 0 and every not-a-number equal to each other.
    if (std::isnan(x))
        x = std::numeric_limits<double>::quiet_NaN();
    else if (x == 0)
        x = 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

// Gives the places where the value stands, or nullptr when none are listed. For a text or blank
// value nullptr does not mean it is absent from the line, because lookupLine() indexes only
// numbers and booleans.
const std::vector<std::size_t>* FormulaBook::LookupLine::positions(const FormulaValue& value) const
{
    const std::vector<std::size_t>* found = nullptr;
    if (value.isBool()) {
        found = value.boolValue() ? &truePositions : &falsePositions;
    } else if (value.isNumber()) {
        const auto entry = numbers.find(numberKey(value.numberValue()));
        found = entry == numbers.end() ? nullptr : &entry->second;
    }
    return found && !found->empty() ? found : nullptr;
}

const FormulaBook::LookupLine* FormulaBook::lookupLine(const FormulaArgument& argument, bool column, std::size_t index)
{
    // An index pays off only for a block that is read again, and its key is safe only while the
    // grid stays in place. Both hold for grids in the range cache; others get nullptr.
    if (!argument.isRange() || !cachedGrids_.contains(argument.sharedRange().get()))
        return nullptr;
    const FormulaGrid& grid = argument.range();
    const LineKey key{&grid, column, index};
    if (const auto found = lookupLines_.find(key); found != lookupLines_.end())
        return &found->second;
    LookupLine line;
    if (column) {
        if (index >= grid.width())
            return nullptr;
        line.values = grid.column(index);
    } else {
        if (index >= grid.rowCount())
            return nullptr;
        line.values = grid.values[index];
    }
    // Positions are added in ascending order, so the first entry is the first match. A line of 5,
    // true, 5 gives {0, 2} for the number 5 and {1} for true.
    for (std::size_t i = 0; i < line.values.size(); ++i) {
        const FormulaValue& v = line.values[i];
        if (v.isNumber())
            line.numbers[numberKey(v.numberValue())].push_back(i);
        else if (v.isBool())
            (v.boolValue() ? line.truePositions : line.falsePositions).push_back(i);
    }
    // The pointer leads into lookupLines_ and must not be used after clearBlockCaches().
    return &lookupLines_.emplace(key, std::move(line)).first->second;
}

// Applies the rule of pickUpStyle() to one cell of a block. The styles are checked apart from the
// values because a grid can come without any, as the one made by FormulaArgument::grid() does.
void FormulaBook::adoptStyle(const FormulaGrid& grid, std::size_t row, std::size_t column)
{
    if (style && !style->isGeneral())
        return;
    if (row < grid.values.size() && column < grid.values[row].size() && grid.values[row][column].isNumber()
        && row < grid.styles.size() && column < grid.styles[row].size())
        style = grid.styles[row][column];
}

// Applies operation to single values directly, or to blocks cell by cell, with single values
// repeated for each cell. A column of 1, 2, 3 with the single value 10 gives 11, 12, 13 under
// addition.
FormulaArgument FormulaBook::elementwise(const std::vector<FormulaArgument>& arguments,
                                         const std::function<FormulaValue(const std::vector<FormulaValue>&)>& operation,
                                         bool arithmetic)
{
    bool allSingle = true;
    for (const auto& a : arguments) {
        if (a.isRange() && !a.range().isSingleValue())
            allSingle = false;
    }
    if (allSingle) {
        std::vector<FormulaValue> values;
        for (const auto& a : arguments) {
            values.push_back(a.isRange() ? a.range().values.front().front() : a.value());
            // With single values an error ends the whole expression by exception. In a block it
            // stays in its own element, so the other elements still get a result.
            if (values.back().isError())
                throw values.back().errorValue();
        }
        return operation(values);
    }

    // The first real block sets the shape. The others must match it exactly: three rows against
    // two is a value error, not a padded result.
    const FormulaGrid* shape = nullptr;
    for (const auto& a : arguments) {
        if (a.isRange() && !a.range().isSingleValue()) {
            shape = &a.range();
            break;
        }
    }
    const std::size_t rows = shape->rowCount();
    const std::size_t width = shape->width();
    for (const auto& a : arguments) {
        if (!a.isRange() || a.range().isSingleValue())
            continue;
        if (a.range().rowCount() != rows || a.range().width() != width)
            throw FormulaError(FormulaError::value);
    }
    FormulaGrid result;
    for (std::size_t i = 0; i < rows; ++i) {
        std::vector<FormulaValue> rowValues;
        std::vector<FormulaNumber::Style> rowStyles;
        for (std::size_t j = 0; j < width; ++j) {
            std::vector<FormulaValue> values;
            std::optional<FormulaError> firstError;
            FormulaNumber::Style elementStyle;
            for (const auto& a : arguments) {
                FormulaValue v;
                FormulaNumber::Style s;
                if (!a.isRange()) {
                    v = a.value();
                } else if (a.range().isSingleValue()) {
                    v = a.range().values.front().front();
                    s = a.range().styleAt(0, 0);
                } else {
                    const auto& row = a.range().values[i];
                    // A row shorter than the block is wide counts as blank in its missing places.
                    v = j < row.size() ? row[j] : FormulaValue();
                    s = a.range().styleAt(i, j);
                }
                if (v.isError() && !firstError)
                    firstError = v.errorValue();
                // The first style other than general, from left to right, becomes the style of the
                // element. Results of comparisons and concatenations get the default style
                // instead.
                if (arithmetic && elementStyle.isGeneral() && !s.isGeneral())
                    elementStyle = s;
                values.push_back(std::move(v));
            }
            FormulaValue element;
            if (firstError) {
                element = FormulaValue::error(*firstError);
            } else {
                // A failure here concerns one element only: 4, 6 divided by 2, 0 gives 2 and a
                // division error side by side.
                try {
                    element = operation(values);
                } catch (const FormulaError& error) {
                    element = FormulaValue::error(error);
                }
            }
            rowValues.push_back(std::move(element));
            rowStyles.push_back(arithmetic ? elementStyle : FormulaNumber::Style());
        }
        result.values.push_back(std::move(rowValues));
        result.styles.push_back(std::move(rowStyles));
    }
    return result;
}

namespace {

FormulaValue scalarOperation(FormulaOperator op, const FormulaValue& a, const FormulaValue& b)
{
    if (isComparison(op)) {
        // The cases below test the result against -1, 0 and 1, so they rely on compare() returning
        // exactly these.
        const int c = FormulaValue::compare(a, b);
        switch (op) {
        case FormulaOperator::equal: return FormulaValue::boolean(c == 0);
        case FormulaOperator::notEqual: return FormulaValue::boolean(c != 0);
        case FormulaOperator::less: return FormulaValue::boolean(c == -1);
        case FormulaOperator::lessOrEqual: return FormulaValue::boolean(c != 1);
        case FormulaOperator::greater: return FormulaValue::boolean(c == 1);
        default: return FormulaValue::boolean(c != -1);
        }
    }
    if (op == FormulaOperator::concatenate) {
        QString left = a.asText();
        return FormulaValue::text(left + b.asText());
    }
    const double x = a.asNumber();
    const double y = b.asNumber();
    switch (op) {
    case FormulaOperator::add: return FormulaValue::number(x + y);
    case FormulaOperator::subtract: return FormulaValue::number(x - y);
    case FormulaOperator::multiply: return FormulaValue::number(x * y);
    case FormulaOperator::divide:
        if (y == 0)
            throw FormulaError(FormulaError::divisionByZero);
        return FormulaValue::number(x / y);
    default: {
        const double p = std::pow(x, y);
        // A power can leave the range of real or finite numbers: -8 to the power 0.5 is not a
        // number and 10 to the power 400 is infinite. Both become a number error, as does 0 to the
        // power -1.
        if (!std::isfinite(p))
            throw FormulaError(FormulaError::number);
        return FormulaValue::number(p);
    }
    }
}

} // namespace

// Evaluates one node of an expression. Operands go through evaluate(), which runs directly at this
// depth, so depth_ counts nested nodes and nested cells together. Errors can leave as exceptions
// or, from a referenced cell, as a value, and callers must handle both.
FormulaArgument FormulaBook::evaluateInner(const FormulaExpression& expression)
{
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(depth_);
    // Only a tree built outside the parser can be this deep; the parser refuses such trees.
    if (depth_ > maxDepth)
        throw FormulaError(FormulaError::value);

    switch (expression.kind()) {
    case Kind::number:
        return FormulaValue::number(expression.numberValue());
    case Kind::text:
        return FormulaValue::text(expression.textValue());
    case Kind::boolean:
        return FormulaValue::boolean(expression.boolValue());
    case Kind::cell: {
        const auto& c = expression.cellReference();
        return referencedValueInner(sheetIndexForReference(c.sheet), c.row, c.column);
    }
    case Kind::range:
        return rangeGridShared(expression.rangeReference());
    case Kind::column: {
        const auto& c = expression.columnReference();
        const qint64 sheet = sheetIndexForReference(c.sheet);
        // Checked here so that a column outside the sheet is reported as an unknown name, where
        // referencedValueInner() would give a reference error. The row is that of the cell being
        // computed.
        if (c.column < widest_[static_cast<std::size_t>(sheet)])
            return referencedValueInner(sheet, current.row, c.column);
        throw FormulaError(FormulaError::name);
    }
    case Kind::name:
        throw FormulaError(FormulaError::name);
    case Kind::negate:
        // Passing through elementwise() lets a block be negated cell by cell.
        return elementwise({evaluate(expression.operand())},
                           [](const std::vector<FormulaValue>& v) { return FormulaValue::number(-v[0].asNumber()); },
                           true);
    case Kind::percent:
        return elementwise({evaluate(expression.operand())},
                           [](const std::vector<FormulaValue>& v) { return FormulaValue::number(v[0].asNumber() / 100); },
                           true);
    case Kind::binary: {
        const FormulaOperator op = expression.binaryOperator();
        const bool arithmetic = !isComparison(op) && op != FormulaOperator::concatenate;
        // The left side is evaluated completely before the right one. Its style is therefore
        // picked up first, and its error is the one reported when both sides fail.
        FormulaArgument left = evaluate(expression.left());
        FormulaArgument right = evaluate(expression.right());
        // Two single values, the common case, need no block handling.
        if (!left.isRange() && !right.isRange()) {
            if (left.value().isError())
                throw left.value().errorValue();
            if (right.value().isError())
                throw right.value().errorValue();
            return scalarOperation(op, left.value(), right.value());
        }
        return elementwise({std::move(left), std::move(right)},
                           [op](const std::vector<FormulaValue>& v) { return scalarOperation(op, v[0], v[1]); },
                           arithmetic);
    }
    case Kind::call:
        // The arguments are handed over as expressions together with this book, so the called
        // function determines which of them are evaluated.
        if (FormulaFunctions::isSpillingName(expression.textValue()))
            return FormulaFunctions::callSpilling(expression.textValue(), expression.arguments(), *this);
        return FormulaFunctions::callSpecialForm(expression.textValue(), expression.arguments(), *this);
    case Kind::invalid:
        throw expression.error();
    }
    throw FormulaError(FormulaError::value);
}

} // namespace zav
