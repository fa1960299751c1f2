/*
 * Computes a table's formulas and writes the results into its cells as text. recalculatedWith
 * alternates between evaluating and letting fitSpills resize the table for results that spill over
 * several cells, then empties old spill cells, writes the new ones and finally the formula cells.
 * block.spilled carries the areas written from one run to the next, so that a shrinking spill can
 * be cleaned up. spillRanges and staleCells evaluate in the same way but only report.
 * recalculateDependents carries a change to a named table through the other tables of the document
 * text and returns the replacements to make.
 */
#include "tables/FormulaTable.h"

#include "formula/FormulaBook.h"

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

using Evaluation = FormulaTable::Evaluation;

// One evaluation run: the table's own sheet first, so references by its name reach it.
Evaluation evaluate(const FormulaTable& table, const std::vector<FormulaSheet>& otherSheets)
{
    std::vector<FormulaSheet> sheets;
    sheets.reserve(otherSheets.size() + 1);
    sheets.push_back(table.sheet());
    sheets.insert(sheets.end(), otherSheets.begin(), otherSheets.end());
    FormulaBook book(std::move(sheets));
    Evaluation evaluation;
    // Index 0 in both calls is the sheet pushed first above; the other sheets only serve
    // references.
    for (auto& [position, result] : book.evaluateSheet(0))
        evaluation.results.insert_or_assign(position, result);
    for (auto& [anchor, grid] : book.spillGrids(0))
        evaluation.grids.insert_or_assign(anchor, grid);
    return evaluation;
}

qint64 gridHeight(const FormulaGrid& grid)
{
    return static_cast<qint64>(grid.rowCount());
}

qint64 gridWidth(const FormulaGrid& grid)
{
    return static_cast<qint64>(grid.width());
}

// A missing cell gives nullopt and an empty one an empty string, so staleCells can tell them
// apart.
std::optional<QString> storedText(const MarkdownTable& table, CellPosition position)
{
    const std::optional<MarkdownTable::Cell> cell = table.cellText(position.row, position.column);
    if (!cell)
        return std::nullopt;
    return cell->text;
}

// MarkdownTable::settingCell in place: a computed text made safe for its cell, written only
// into a cell that exists. Copying the table for every written cell made recalculating a long
// table quadratic.
void setCell(MarkdownTable& table, qint64 row, qint64 column, const QString& text)
{
    // Row 0 is the header and grid row 1 is rows[0]. A row shorter than the header is not
    // lengthened here, unlike in storeCell.
    std::vector<MarkdownTable::Cell>* cells = nullptr;
    if (row == 0)
        cells = &table.header;
    else if (row > 0 && row <= table.bodyRowCount())
        cells = &table.rows[static_cast<std::size_t>(row - 1)];
    if (!cells || column < 0 || column >= static_cast<qint64>(cells->size()))
        return;
    MarkdownTable::Cell& cell = (*cells)[static_cast<std::size_t>(column)];
    cell.text = MarkdownTable::cellMarkdown(text);
    // The new text no longer stands where the cell was read in the document.
    cell.range = NotFoundRange;
}

} // namespace

// The style matters for numbers only. An infinite or undefined number is shown as a number error,
// and an empty value as empty text.
QString FormulaTable::displayText(const FormulaValue& value, const FormulaNumber::Style& style)
{
    switch (value.kind()) {
    case FormulaValue::Kind::number:
        return std::isfinite(value.numberValue()) ? FormulaNumber::format(value.numberValue(), style)
                                                  : FormulaError(FormulaError::number).text();
    case FormulaValue::Kind::text:
        return value.textValue();
    case FormulaValue::Kind::boolean:
        return value.boolValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FormulaValue::Kind::error:
        return value.errorValue().text();
    case FormulaValue::Kind::empty:
        break;
    }
    return {};
}

// The evaluator is called again for each size the table takes, so it receives the current table
// instead of capturing this one.
FormulaTable FormulaTable::recalculated(const std::vector<FormulaSheet>& otherSheets) const
{
    return recalculatedWith([&](const FormulaTable& table) { return evaluate(table, otherSheets); });
}

// The evaluator is passed in, so the fitting and writing do not depend on how results are
// obtained. Cells are written only after the size has settled.
FormulaTable FormulaTable::recalculatedWith(const Evaluator& evaluateTable) const
{
    // Both must be empty: after its last formula is deleted, a table may still hold spilled cells
    // that have to be emptied.
    if (block.formulas.empty() && block.spilled.empty())
        return *this;
    FormulaTable current = *this;
    Evaluation evaluation;
    // A new size can change what the formulas return, so each resize is followed by another
    // evaluation. The fourth run evaluates without resizing, which limits the loop to three
    // resizes and ensures that the results written below belong to the current size.
    for (int run = 1; run <= 4; ++run) {
        evaluation = evaluateTable(current);
        if (run == 4)
            break;
        std::optional<FormulaTable> fitted = current.fitSpills(evaluation.grids);
        if (!fitted || (fitted->bodyRowCount() == current.bodyRowCount() && fitted->columnCount() == current.columnCount()))
            break;
        current = std::move(*fitted);
    }

    // The header is row 0, so the last row's index equals the number of body rows, while the last
    // column's is one less than the count.
    const qint64 lastRow = current.bodyRowCount();
    const qint64 lastColumn = current.columnCount() - 1;

    // Empty what a spill no longer covers.
    for (auto entry = current.block.spilled.begin(); entry != current.block.spilled.end();) {
        // Emptying comes before writing, so a cell that one spill gives up can be taken by another
        // in the same run.
        const auto [anchor, end] = *entry;
        const auto grid = evaluation.grids.find(anchor);
        // An anchor without a grid counts as 0 by 0, which empties its whole former area. If a
        // spill of 5 rows shrinks to 3, the cells at row offsets 3 and 4 are emptied.
        const qint64 height = grid == evaluation.grids.end() ? 0 : gridHeight(grid->second);
        const qint64 width = grid == evaluation.grids.end() ? 0 : gridWidth(grid->second);
        for (qint64 row = anchor.row; row <= std::min(end.row, lastRow); ++row)
            for (qint64 column = anchor.column; column <= std::min(end.column, lastColumn); ++column) {
                // The anchor cell is not part of the cleanup: it gets its text from the results
                // below, or keeps what was entered once its formula is gone.
                if (row == anchor.row && column == anchor.column)
                    continue;
                if (row - anchor.row >= height || column - anchor.column >= width)
                    setCell(current.table, row, column, QString());
            }
        // An anchor that still spills keeps its entry for now; the loop below replaces its end or
        // drops it.
        if (grid == evaluation.grids.end())
            entry = current.block.spilled.erase(entry);
        else
            ++entry;
    }

    // Write the spills.
    for (const auto& [anchor, grid] : evaluation.grids) {
        const qint64 height = gridHeight(grid);
        const qint64 width = gridWidth(grid);
        // An empty grid or an anchor outside the table covers no cells, so no area is remembered
        // for it.
        if (height == 0 || width == 0 || anchor.row < 0 || anchor.column < 0 || anchor.row > lastRow
            || anchor.column > lastColumn) {
            current.block.spilled.erase(anchor);
            continue;
        }
        // Cut at the table's edge, since the table may still be too small after the last run. A
        // grid of 4 rows anchored at row 2 ends at row 5, or at lastRow if that comes first.
        const qint64 endRow = std::min(lastRow, anchor.row + height - 1);
        const qint64 endColumn = std::min(lastColumn, anchor.column + width - 1);
        for (qint64 row = anchor.row; row <= endRow; ++row) {
            const auto& values = grid.values[static_cast<std::size_t>(row - anchor.row)];
            for (qint64 column = anchor.column; column <= endColumn; ++column) {
                const auto offset = static_cast<std::size_t>(column - anchor.column);
                // A grid row with fewer values than the grid's width leaves its remaining cells
                // unwritten.
                if ((row == anchor.row && column == anchor.column) || offset >= values.size())
                    continue;
                const FormulaNumber::Style style = grid.styleAt(static_cast<std::size_t>(row - anchor.row), offset);
                setCell(current.table, row, column, displayText(values[offset], style));
            }
        }
        // The area actually written is stored, after cutting, so the next run empties cells that
        // belong to this spill and no others.
        current.block.spilled[anchor] = CellPosition{endRow, endColumn};
    }

    // Formula cells last, so a formula inside a spill area keeps its own result.
    for (const auto& [position, result] : evaluation.results)
        setCell(current.table, position.row, position.column, displayText(result.value, result.style));
    return current;
}

// Returns the table resized for the grids, or nullopt when there are none or the size comes out
// unchanged. Columns are only added; rows are added, or removed from the end when nothing but an
// old spill filled them.
std::optional<FormulaTable> FormulaTable::fitSpills(const std::map<CellPosition, FormulaGrid>& grids) const
{
    if (grids.empty())
        return std::nullopt;
    const qint64 startRows = bodyRowCount();
    const qint64 startColumns = columnCount();
    qint64 neededRow = 0;
    qint64 neededColumns = startColumns;
    std::vector<std::pair<qint64, qint64>> spans;
    for (const auto& [anchor, grid] : grids) {
        // The needed row is an index and the needed columns are a count: a grid of 4 rows and 3
        // columns anchored at row 2, column 1 needs row 5 and 4 columns.
        neededRow = std::max(neededRow, anchor.row + gridHeight(grid) - 1);
        neededColumns = std::max(neededColumns, anchor.column + gridWidth(grid));
        // The column span excludes its end.
        spans.emplace_back(anchor.column, anchor.column + gridWidth(grid));
    }

    // Columns are added first, so that the rows inserted afterwards have their full width.
    FormulaTable result = *this;
    while (result.columnCount() < neededColumns)
        result = result.appendingColumn();

    // Taken before the loop, as it marks where the added rows begin. insertRow may continue
    // formulas into them, which the loop after it removes from the spill's columns.
    const qint64 firstAdded = result.bodyRowCount() + 1;
    while (result.bodyRowCount() < neededRow)
        result = result.insertRow(result.bodyRowCount());
    // Rows added for a spill belong to it: no formula is continued into its columns.
    for (qint64 row = firstAdded; row <= result.bodyRowCount(); ++row)
        for (const auto& [from, to] : spans)
            for (qint64 column = from; column < to; ++column)
                result.block.formulas.erase({row, column});

    // Trimming stops at the last row a spill needs and leaves at least one body row.
    const qint64 keep = neededRow > 1 ? neededRow : 1;
    while (result.bodyRowCount() > keep) {
        const qint64 row = result.bodyRowCount();
        bool holdsSomething = false;
        for (const auto& [position, formula] : result.block.formulas)
            if (position.row == row) {
                holdsSomething = true;
                break;
            }
        const auto& cells = result.table.rows.back();
        // Text inside a remembered spill area is a leftover result and does not hold the row. Text
        // outside one belongs to the user and keeps it.
        for (std::size_t column = 0; column < cells.size() && !holdsSomething; ++column) {
            if (cells[column].text.isEmpty())
                continue;
            const auto column64 = static_cast<qint64>(column);
            const bool insideSpill = std::any_of(result.block.spilled.begin(), result.block.spilled.end(), [&](const auto& entry) {
                const auto& [anchor, end] = entry;
                return row >= std::min(anchor.row, end.row) && row <= std::max(anchor.row, end.row)
                    && column64 >= std::min(anchor.column, end.column) && column64 <= std::max(anchor.column, end.column);
            });
            holdsSomething = !insideSpill;
        }
        // The first row from the end that holds something stops the trimming, so empty rows above
        // it stay.
        if (holdsSomething)
            break;
        // deleteRow takes a body index, one less than the grid row.
        result = result.deleteRow(row - 1);
    }

    // Remembered areas must not reach past the rows just removed.
    for (auto& [anchor, end] : result.block.spilled)
        end.row = std::min(end.row, result.bodyRowCount());

    // Tells recalculatedWith that the evaluation it already has still fits.
    if (result.bodyRowCount() == startRows && result.columnCount() == startColumns)
        return std::nullopt;
    return result;
}

// Evaluates the table as it stands, without resizing it, so the areas are cut at its present
// edges.
std::vector<MarkdownTable::CellRange> FormulaTable::spillRanges(const std::vector<FormulaSheet>& otherSheets) const
{
    if (block.spillingFormulas().empty())
        return {};
    const Evaluation evaluation = evaluate(*this, otherSheets);
    std::vector<MarkdownTable::CellRange> ranges;
    for (const auto& [anchor, grid] : evaluation.grids) {
        const qint64 width = grid.rowCount() == 0 ? 1 : gridWidth(grid);
        ranges.push_back({anchor,
            CellPosition{std::min(bodyRowCount(), anchor.row + gridHeight(grid) - 1),
                std::min(columnCount() - 1, anchor.column + width - 1)}});
    }
    // Ordered by row and then by column, without relying on the order the map uses.
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
        return a.anchor.row != b.anchor.row ? a.anchor.row < b.anchor.row : a.anchor.column < b.anchor.column;
    });
    return ranges;
}

// Finds the formula cells whose stored text differs from what a recalculation would write. The
// work is done on a copy, so the table itself is not changed. A spilling formula is also stale
// when its own cell agrees but the cells it fills do not.
std::set<CellPosition> FormulaTable::staleCells(const std::vector<FormulaSheet>& otherSheets) const
{
    std::set<CellPosition> stale;
    if (block.formulas.empty())
        return stale;
    const FormulaTable fresh = recalculated(otherSheets);
    for (const auto& [position, formula] : block.formulas)
        if (storedText(table, position) != storedText(fresh.table, position))
            stale.insert(position);
    const bool resized = fresh.bodyRowCount() != bodyRowCount() || fresh.columnCount() != columnCount();
    for (const CellPosition& anchor : block.spillingFormulas()) {
        if (stale.count(anchor))
            continue;
        // The size changes only to fit spills, so a different size means the stored spill is out
        // of date.
        if (resized) {
            stale.insert(anchor);
            continue;
        }
        bool differs = false;
        // Compares the cells from the anchor to the table's lower right corner and stops at the
        // first difference. A change anywhere in that region counts, whichever formula caused it.
        for (qint64 row = anchor.row; row <= bodyRowCount() && !differs; ++row)
            for (qint64 column = anchor.column; column < columnCount() && !differs; ++column)
                differs = storedText(table, {row, column}) != storedText(fresh.table, {row, column});
        if (differs)
            stale.insert(anchor);
    }
    return stale;
}

// Works in two passes over a private copy of the text: first it moves the references to the edited
// table, then it recalculates the tables that depend on it. The ranges returned refer to the text
// as the earlier replacements left it, so they must be applied in the order given. A table without
// a name cannot be referred to, so there is nothing to do for it.
std::vector<FormulaTable::Replacement> FormulaTable::recalculateDependents(
    const std::optional<QString>& editedName, const QString& text, const std::vector<ReferenceEdit>& edits)
{
    if (!editedName)
        return {};
    const QString edited = editedName->toLower();
    // Names are compared in lower case. Unnamed tables count as others, since they can read the
    // edited table too.
    const auto isOther = [&](const FormulaTable& table) { return !table.block.name || table.block.name->toLower() != edited; };
    QString working = text;
    std::vector<Replacement> replacements;
    // Recording a replacement and applying it to working belong together; later ranges are
    // measured in that text.
    const auto replace = [&](TextRange range, const QString& markdown) {
        replacements.push_back({range, markdown});
        working.replace(range.location, range.length, markdown);
    };

    // Move references to the edited table along with its structural edits.
    std::set<std::size_t> marked;
    if (!edits.empty()) {
        std::vector<FormulaTable> tables = all(working);
        // Goes from the last table to the first, so a replacement does not shift the ranges of the
        // tables still to come.
        for (std::size_t i = tables.size(); i-- > 0;) {
            FormulaTable& table = tables[i];
            if (!isOther(table) || !table.block.referencedTables().count(edited))
                continue;
            // Kept as positions in the document's list of tables, which must still match after the
            // text is read again below.
            marked.insert(i);
            // Each edit is applied to references already moved by the one before, so the edits
            // must come in the order they were made.
            for (const ReferenceEdit& edit : edits) {
                for (auto& [position, formula] : table.block.formulas)
                    formula = formula.remappedReferences(*editedName, edit.rows, edit.columns);
                // A highlight rule can carry a condition formula of its own, which refers to the
                // edited table in the same way.
                for (TableHighlight::Rule& rule : table.block.highlights)
                    if (auto* highlight = std::get_if<TableHighlight::Rule::Highlight>(&rule.kind))
                        if (auto* when = std::get_if<TableHighlight::Condition::When>(&highlight->condition.value))
                            when->formula = when->formula.remappedReferences(*editedName, edit.rows, edit.columns);
            }
            const QString markdown = table.markdown();
            if (markdown != working.mid(table.range.location, table.range.length))
                replace(table.range, markdown);
        }
    }

    // Recalculate the tables that read a changed table, each at most once. The document is read
    // once: a replacement rewrites only its own table, so the others keep their contents and
    // only move by its growth (only their whole ranges are used below, so only those are moved).
    std::vector<FormulaTable> tables = all(working);
    // Many tables reading one long table read its sheet once, not once each: a table's sheet is
    // built once while it stays as read.
    std::map<std::size_t, FormulaSheet> builtSheets;
    const auto sheetsOf = [&](const std::set<QString>& names) {
        std::vector<FormulaSheet> result;
        for (const std::size_t i : sheetTables(tables, names)) {
            auto built = builtSheets.find(i);
            if (built == builtSheets.end())
                built = builtSheets.emplace(i, tables[i].sheet()).first;
            result.push_back(built->second);
        }
        return result;
    };
    // Grows as changes spread. If table B reads the edited table and C reads B, C is recalculated
    // only when B's text really changed, because B's name is added at that point.
    std::set<QString> triggers{edited};
    std::set<std::size_t> done;
    for (;;) {
        std::optional<std::size_t> next;
        // The search starts again at the top after each table, since a new trigger may concern a
        // table passed over earlier.
        for (std::size_t i = 0; i < tables.size() && !next; ++i) {
            if (done.count(i) || !isOther(tables[i]))
                continue;
            const std::set<QString> referenced = tables[i].block.referencedTables();
            const bool readsTrigger = std::any_of(referenced.begin(), referenced.end(), [&](const QString& name) { return triggers.count(name) > 0; });
            // A marked table is recalculated even if it no longer names the edited table after its
            // references were moved.
            if (marked.count(i) || readsTrigger)
                next = i;
        }
        if (!next)
            return replacements;
        // Recorded before the result is compared. Otherwise a table that comes out unchanged would
        // be chosen again without end, and so would tables that read each other.
        done.insert(*next);
        const FormulaTable& table = tables[*next];
        const FormulaTable fresh = table.recalculated(sheetsOf(table.block.referencedTables()));
        const QString markdown = fresh.markdown();
        // Copied, because table refers to an entry that is overwritten below while the old range
        // is still needed.
        const TextRange range = table.range;
        // Unchanged text adds no trigger, so the tables that read this one are left alone.
        if (markdown == QStringView(working).mid(range.location, range.length))
            continue;
        if (table.block.name)
            triggers.insert(table.block.name->toLower());
        replace(range, markdown);
        std::optional<FormulaTable> rewritten = read(working, TextRange{range.location, 0});
        // The reread table is accepted only when it covers exactly the text just written.
        if (rewritten && rewritten->range == TextRange{range.location, markdown.size()}) {
            tables[*next] = std::move(*rewritten);
            // Its sheet was built from the old cells.
            builtSheets.erase(*next);
            // Tables behind the replaced one move by its growth: if it went from 120 to 150
            // characters, they start 30 later. The ones in front keep their ranges.
            for (FormulaTable& other : tables)
                if (other.range.location >= range.end() && &other != &tables[*next])
                    other.range.location += markdown.size() - range.length;
        } else {
            // The new text reads differently (it joined a neighbour, say): read everything again.
            tables = all(working);
            // The sheets are keyed by index in the list that was just replaced.
            builtSheets.clear();
        }
    }
}

} // namespace zav
