/*
 * Edits a table so that its cell texts and its formulas stay in step: texts live in table,
 * formulas in block.formulas, keyed by grid position with the header as row 0 and the body from
 * row 1. An edit leaves the object it is called on untouched and returns a changed copy.
 * Inserting, deleting and moving rows or columns goes through applyReferenceEdit with an IndexMap
 * describing the move, while fills, sorting and clearing rebuild the formula map here. Nothing is
 * computed in these methods; a cell that receives a formula holds empty text until the table is
 * recalculated.
 */
#include "tables/FormulaTable.h"

#include "formula/FormulaParser.h"

#include <algorithm>

namespace zav {

namespace {

// A typed or pasted text is a formula when it starts with "=" and has more than one character.
bool isFormulaText(const QString& text)
{
    return text.size() > 1 && text.startsWith(QLatin1Char('='));
}

// Bounds are inclusive, with top <= bottom and left <= right whichever corner the selection was
// dragged from.
struct Rectangle {
    qint64 top, bottom, left, right;
};

Rectangle normalized(const MarkdownTable::CellRange& range)
{
    return {std::min(range.anchor.row, range.head.row), std::max(range.anchor.row, range.head.row),
        std::min(range.anchor.column, range.head.column), std::max(range.anchor.column, range.head.column)};
}

} // namespace

// A cell holds either a formula or plain text, and this method switches it between the two. Row 0
// is the header, so with 3 body rows the rows 0 to 3 are accepted; a position outside the table
// returns an unchanged copy.
FormulaTable FormulaTable::storingText(CellPosition position, const QString& text, FormulaText rule) const
{
    if (position.row < 0 || position.row > bodyRowCount() || position.column < 0 || position.column >= columnCount())
        return *this;
    FormulaTable result = *this;
    std::optional<FormulaExpression> formula;
    if (isFormulaText(text)) {
        formula = FormulaParser::parse(text);
        // Pasted text from elsewhere ("=== Notes ===") is kept as written rather than turned
        // into an error; only a typed formula shows its mistake.
        if (rule == FormulaText::whenItParses && formula->kind() == FormulaExpression::Kind::invalid)
            formula.reset();
    }
    if (formula) {
        result.block.formulas.insert_or_assign(position, formula->resolvingColumns(position.row));
        // The formula's source lives in the map, so the cell text is emptied and left for
        // recalculation to fill with the result.
        result.table.storeCell(QString(), position.row, position.column);
    } else {
        // editingText looks in the formula map first, so a formula left here would hide the new
        // text.
        result.block.formulas.erase(position);
        // A row shorter than the header gets the cell it lacks, as the grid shows it.
        result.table.storeCell(MarkdownTable::cellMarkdown(text), position.row, position.column);
    }
    return result;
}

FormulaTable FormulaTable::appendingColumn() const
{
    const qint64 count = columnCount();
    return applyReferenceEdit(table.insertColumn(count), std::nullopt, IndexMap::inserting(count, count));
}

// bodyIndex counts body rows from 0, while formulas and the IndexMap count grid rows with the
// header as 0. The new body row w is therefore grid row w + 1, between grid rows w and w + 2. With
// w = 2 the neighbours are grid rows 2 and 4 and the new row is 3.
FormulaTable FormulaTable::insertRow(qint64 bodyIndex) const
{
    const qint64 rows = bodyRowCount();
    const qint64 w = std::clamp<qint64>(bodyIndex, 0, rows);
    MarkdownTable edited = table;
    edited.rows.insert(edited.rows.begin() + w, std::vector<MarkdownTable::Cell>(static_cast<std::size_t>(columnCount())));
    FormulaTable result = applyReferenceEdit(std::move(edited), IndexMap::inserting(w + 1, rows + 1), std::nullopt);
    // The only row above is the header, whose formulas are not continued into the body.
    if (w < 1)
        return result;
    // Continue formula columns into the new row (grid row w + 1).
    auto& formulas = result.block.formulas;
    // Grid row w + 2 is the row that was pushed down; it is missing when the new row was appended
    // at the end.
    const bool rowBelow = w + 2 <= result.bodyRowCount();
    for (qint64 column = 0; column < result.columnCount(); ++column) {
        const auto above = formulas.find({w, column});
        if (above == formulas.end())
            continue;
        // The reference stays valid across the insertion below, because adding to a std::map does
        // not move its entries.
        const FormulaExpression& a = above->second;
        bool continues = false;
        // Between two rows, the column continues when both hold the same formula apart from the
        // two rows that now separate them.
        if (rowBelow) {
            const auto below = formulas.find({w + 2, column});
            continues = below != formulas.end() && below->second == a.shifted(2, 0);
        } else {
            // With nothing below, a formula that reads its own row is taken as one repeated per
            // row, even when it is the first of its column.
            continues = a.refersToRow(w);
        }
        // Otherwise two equal formulas directly above, one row apart, are enough. The bound w >= 2
        // keeps row w - 1 in the body, so a header formula does not count as the start of a
        // series.
        if (!continues && w >= 2) {
            const auto twoAbove = formulas.find({w - 1, column});
            continues = twoAbove != formulas.end() && twoAbove->second.shifted(1, 0) == a;
        }
        if (continues)
            formulas.insert_or_assign(CellPosition{w + 1, column}, a.shifted(1, 0));
    }
    return result;
}

// The table is first grown to hold the whole block, then the cells are stored one by one. Lines
// may differ in length; a short line leaves the cells beyond its end as they are. A block without
// any cell changes nothing.
FormulaTable FormulaTable::paste(const std::vector<std::vector<QString>>& block, qint64 row, qint64 column) const
{
    std::size_t width = 0;
    for (const auto& line : block)
        width = std::max(width, line.size());
    if (row < 0 || column < 0 || width == 0)
        return *this;
    FormulaTable result = *this;
    while (result.columnCount() < column + static_cast<qint64>(width))
        result = result.appendingColumn();
    // The first line may land on the header, hence the - 1: three lines pasted at row 2 fill rows
    // 2, 3 and 4 and need 4 body rows. insertRow may continue formulas into the added rows, and
    // they stay in columns the block does not cover.
    while (result.bodyRowCount() < row + static_cast<qint64>(block.size()) - 1)
        result = result.insertRow(result.bodyRowCount());
    for (std::size_t i = 0; i < block.size(); ++i)
        for (std::size_t j = 0; j < block[i].size(); ++j)
            result = result.storingText({row + static_cast<qint64>(i), column + static_cast<qint64>(j)},
                block[i][j], FormulaText::whenItParses);
    return result;
}

// A selection one row high is filled from the row above it, a taller one from its own top row.
// Rows 3 to 3 copy row 2 into row 3; rows 3 to 6 copy row 3 into rows 4 to 6.
// MarkdownTable::fillDown picks its source by the same rule, and the two must agree.
FormulaTable FormulaTable::fillDown(const MarkdownTable::CellRange& range) const
{
    const Rectangle r = normalized(range);
    const qint64 source = r.top == r.bottom ? r.top - 1 : r.top;
    if (source < 0)
        return *this;
    FormulaTable result = *this;
    result.table = table.fillDown(range.anchor, range.head);
    for (qint64 target = r.top; target <= r.bottom && target <= bodyRowCount(); ++target) {
        if (target == source)
            continue;
        for (qint64 column = r.left; column <= r.right && column < columnCount(); ++column) {
            // A source cell without a formula also removes the target's formula, so that the text
            // copied by the table's own fill counts.
            const auto formula = block.formulas.find({source, column});
            // The formula is shifted by its distance from the source, by 2 when it goes from row 3
            // to row 5.
            if (formula != block.formulas.end())
                result.block.formulas.insert_or_assign(CellPosition{target, column}, formula->second.shifted(target - source, 0));
            else
                result.block.formulas.erase({target, column});
        }
    }
    return result;
}

// Works as fillDown does, with columns in place of rows: a selection one column wide takes the
// column to its left as the source.
FormulaTable FormulaTable::fillRight(const MarkdownTable::CellRange& range) const
{
    const Rectangle r = normalized(range);
    const qint64 source = r.left == r.right ? r.left - 1 : r.left;
    if (source < 0)
        return *this;
    FormulaTable result = *this;
    result.table = table.fillRight(range.anchor, range.head);
    for (qint64 row = r.top; row <= r.bottom && row <= bodyRowCount(); ++row) {
        for (qint64 target = r.left; target <= r.right && target < columnCount(); ++target) {
            if (target == source)
                continue;
            const auto formula = block.formulas.find({row, source});
            if (formula != block.formulas.end())
                result.block.formulas.insert_or_assign(CellPosition{row, target}, formula->second.shifted(0, target - source));
            else
                result.block.formulas.erase({row, target});
        }
    }
    return result;
}

// Rows and formulas are reordered separately, and both follow sortOrder for the same column and
// direction. A formula that changes rows is shifted by the distance it moved; header formulas keep
// their place.
FormulaTable FormulaTable::sort(qint64 column, bool ascending) const
{
    if (column < 0 || column >= columnCount())
        return *this;
    const std::vector<qint64> order = table.sortOrder(column, ascending);
    FormulaTable result = *this;
    result.table = table.sorted(column, ascending);
    // Collected in a fresh map, because moving entries within the old one could overwrite a
    // formula that has not moved yet.
    std::map<CellPosition, FormulaExpression> formulas;
    for (const auto& [position, formula] : block.formulas)
        if (position.row == 0)
            formulas.insert_or_assign(position, formula);
    // The inverse of order, which gives the old row for each new place. For order {2, 0, 1} this
    // becomes {1, 2, 0}: old body row 2 goes to the top, so its formula moves from grid row 3 to
    // grid row 1 with a shift of -2.
    std::vector<qint64> newPosition(order.size());
    for (std::size_t p = 0; p < order.size(); ++p)
        if (order[p] >= 0 && order[p] < static_cast<qint64>(order.size()))
            newPosition[static_cast<std::size_t>(order[p])] = static_cast<qint64>(p);
    for (const auto& [position, formula] : block.formulas) {
        // Header formulas were copied above; one below the last sorted row keeps its position.
        if (position.row < 1 || position.row > static_cast<qint64>(order.size())) {
            if (position.row != 0)
                formulas.insert_or_assign(position, formula);
            continue;
        }
        const qint64 old = position.row - 1;
        const qint64 moved = newPosition[static_cast<std::size_t>(old)];
        formulas.insert_or_assign(
            CellPosition{moved + 1, position.column}, moved == old ? formula : formula.shifted(moved - old, 0));
    }
    result.block.formulas = std::move(formulas);
    return result;
}

FormulaTable FormulaTable::moveRow(qint64 from, qint64 to) const
{
    const qint64 rows = bodyRowCount();
    if (from < 0 || from >= rows)
        return *this;
    // Clamped as MarkdownTable::moveRow clamps it, where the row has already been taken out and
    // rows - 1 means the end. A different limit would send the references to another row than the
    // cells.
    const qint64 target = std::clamp<qint64>(to, 0, rows - 1);
    return applyReferenceEdit(table.moveRow(from, to), IndexMap::moving(from + 1, target + 1, rows + 1), std::nullopt);
}

FormulaTable FormulaTable::clearRange(const MarkdownTable::CellRange& range) const
{
    FormulaTable result = *this;
    result.table = table.clearingRange(range.anchor, range.head);
    std::erase_if(result.block.formulas,
        [&](const auto& entry) { return range.contains(entry.first.row, entry.first.column); });
    return result;
}

// The cell text of a formula holds its last result, so the formula is looked up first and shown
// with its "=". A position without a cell gives nullopt rather than an empty text.
std::optional<QString> FormulaTable::editingText(CellPosition position) const
{
    if (const auto formula = block.formulas.find(position); formula != block.formulas.end())
        return QLatin1Char('=') + formula->second.text(0);
    if (const std::optional<MarkdownTable::Cell> cell = table.cellText(position.row, position.column))
        return cell->text;
    return std::nullopt;
}

// Text typed by the user: a formula that does not parse is kept as an invalid one, so its mistake
// shows, where paste would store it as plain text.
FormulaTable FormulaTable::commit(CellPosition position, const QString& text) const
{
    return storingText(position, text, FormulaText::always);
}

FormulaTable FormulaTable::insertColumn(qint64 index) const
{
    const qint64 count = columnCount();
    // Clamped before use so that the table and the IndexMap see the same index.
    const qint64 at = std::clamp<qint64>(index, 0, count);
    return applyReferenceEdit(table.insertColumn(at), std::nullopt, IndexMap::inserting(at, count));
}

FormulaTable FormulaTable::deleteColumn(qint64 index) const
{
    const qint64 count = columnCount();
    if (index < 0 || index >= count)
        return *this;
    return applyReferenceEdit(table.deleteColumn(index), std::nullopt, IndexMap::deleting(index, count));
}

FormulaTable FormulaTable::deleteRow(qint64 bodyIndex) const
{
    const qint64 rows = bodyRowCount();
    if (bodyIndex < 0 || bodyIndex >= rows)
        return *this;
    MarkdownTable edited = table;
    edited.rows.erase(edited.rows.begin() + bodyIndex);
    // The body index becomes a grid row by adding 1, and the count includes the header.
    return applyReferenceEdit(std::move(edited), IndexMap::deleting(bodyIndex + 1, rows + 1), std::nullopt);
}

// Keeps at least one column but may drop the whole body, so a request for 0 by 0 leaves the header
// with one column. Rows and columns are added and removed at the end, and added rows come from
// insertRow, so formula columns continue into them.
FormulaTable FormulaTable::resize(qint64 bodyRows, qint64 columns) const
{
    FormulaTable result = *this;
    const qint64 columnTarget = std::max<qint64>(columns, 1);
    while (result.columnCount() > columnTarget)
        result = result.deleteColumn(result.columnCount() - 1);
    while (result.columnCount() < columnTarget)
        result = result.appendingColumn();
    const qint64 rowTarget = std::max<qint64>(bodyRows, 0);
    while (result.bodyRowCount() > rowTarget)
        result = result.deleteRow(result.bodyRowCount() - 1);
    while (result.bodyRowCount() < rowTarget)
        result = result.insertRow(result.bodyRowCount());
    return result;
}

} // namespace zav
