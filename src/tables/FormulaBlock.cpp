/*
 * Converts a table's name, formulas, spill ranges and highlight rules to and from an HTML comment
 * that opens with zav:table. read() unfolds a key such as C2:C4 into one formula per cell, and
 * comment() folds matching neighbours back into runs. Formula, spill and highlight lines that
 * cannot be read are kept as raw text and written back last. remap() carries a block over to new
 * row and column indices, while referencedTables() and spillingFormulas() derive facts from the
 * formulas.
 */
#include "tables/FormulaBlock.h"

#include "formula/CellReference.h"
#include "formula/FormulaParser.h"
#include "formula/TextScan.h"

#include <QStringList>

#include <algorithm>

namespace zav {

namespace {

QString trimmedBlanks(QStringView text) { return TextScan::trimmedBlanks(text).toString(); }

// A name or formula holding the comment's closing mark would end the comment early, so a backslash
// splits the mark. read() undoes this line by line through unescaped().
QString escaped(QString line)
{
    line.replace(QLatin1String("|"), QLatin1String("\\|"));
    line.replace(QLatin1String("-->"), QLatin1String("--\\>"));
    return line;
}

QString unescaped(QString line)
{
    line.replace(QLatin1String("--\\>"), QLatin1String("-->"));
    line.replace(QLatin1String("\\|"), QLatin1String("|"));
    return line;
}

QString cellText(CellPosition position)
{
    return CellReference{std::nullopt, position.row, position.column, false, false}.text();
}

// "C2:E9": the anchor in a body row, the end neither above nor left of it.
std::optional<std::pair<CellPosition, CellPosition>> readSpillRange(QStringView text)
{
    const QList<QStringView> pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<CellPosition> anchor = parseCellPosition(pieces[0]);
    const std::optional<CellPosition> end = parseCellPosition(pieces[1]);
    // Rows count from 0 with the header as row 0, so the first body row is 1 and is written as 2,
    // as in C2.
    if (!anchor || !end || anchor->row < 1 || end->row < anchor->row || end->column < anchor->column)
        return std::nullopt;
    return std::pair{*anchor, *end};
}

// Both rows are inclusive and count from the header as 0: C2:C4 is rows 1 to 3.
struct KeyRun {
    qint64 column = 0;
    qint64 firstRow = 0;
    qint64 lastRow = 0;
};

// A formula key: one cell, a run in one column, or a run open to the last body row. Every
// row of the run must be a body row, so an absurd key such as C2:C999999999 is kept as a
// line instead of making one formula per row.
std::optional<KeyRun> readKey(QStringView key, qint64 bodyRowCount)
{
    const QList<QStringView> pieces = key.split(QLatin1Char(':'));
    if (pieces.isEmpty() || pieces.size() > 2)
        return std::nullopt;
    const std::optional<CellPosition> first = parseCellPosition(pieces[0]);
    if (!first || first->row < 1)
        return std::nullopt;
    KeyRun run{first->column, first->row, first->row};
    if (pieces.size() == 2) {
        // The second part is either a cell, as in C2:C4, or a bare column, as in C2:C. Both must
        // name the first cell's column, since a run has only one.
        if (const std::optional<CellPosition> second = parseCellPosition(pieces[1])) {
            if (second->column != first->column || second->row < first->row)
                return std::nullopt;
            run.lastRow = second->row;
        } else {
            QStringView letters = pieces[1];
            if (letters.startsWith(QLatin1Char('$')))
                letters = letters.mid(1);
            const std::optional<qint64> column = columnIndex(letters);
            if (!column || *column != first->column || bodyRowCount < first->row)
                return std::nullopt;
            // The open form takes its end from the table as it is now, so the same text covers
            // more rows once the body has grown.
            run.lastRow = bodyRowCount;
        }
    }
    // This also refuses a single cell below the last body row, whose lastRow is its own row.
    if (run.lastRow > bodyRowCount)
        return std::nullopt;
    return run;
}

bool startsWithWord(const QString& lower, const char* word)
{
    return lower.startsWith(QLatin1String(word));
}

// Only the outermost call counts: a FILTER inside another function's arguments does not make the
// formula a spilling one.
bool isSpillingCall(const FormulaExpression& formula)
{
    if (formula.kind() != FormulaExpression::Kind::call)
        return false;
    const QString& name = formula.textValue();
    return name == QLatin1String("FILTER") || name == QLatin1String("SORT") || name == QLatin1String("SORTBY")
        || name == QLatin1String("UNIQUE");
}

} // namespace

std::optional<FormulaBlock> FormulaBlock::read(const QString& comment, qint64 bodyRowCount)
{
    QString text = comment;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text = text.trimmed();
    // The opening mark has 4 characters and the closing one 3. Without the length test they could
    // share dashes in a shorter text, and size() - 7 would be negative.
    if (text.size() < 7 || !text.startsWith(QLatin1String("<!--")) || !text.endsWith(QLatin1String("-->")))
        return std::nullopt;
    QStringList lines = text.mid(4, text.size() - 7).split(QLatin1Char('\n'));
    // Every trailing carriage return goes, not just one: a line written back ends in "\n", so
    // a kept line that still ended in "\r" would lose one more on every write and read.
    for (QString& line : lines)
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (lines.isEmpty() || trimmedBlanks(lines.front()) != QLatin1String("zav:table"))
        return std::nullopt;

    FormulaBlock block;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The raw line stays at hand beside its unescaped form because kept lines are stored as
        // they were written, escapes included.
        const QString& source = lines[i];
        const QString line = trimmedBlanks(unescaped(source));
        if (line.isEmpty())
            continue;
        const QString lower = line.toLower();
        if (startsWithWord(lower, "name:")) {
            const QString name = trimmedBlanks(QStringView(line).mid(5));
            // A later name line replaces an earlier one, and an empty one clears it.
            block.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            continue;
        }
        if (startsWithWord(lower, "spill ")) {
            if (const auto range = readSpillRange(trimmedBlanks(QStringView(line).mid(6))))
                block.spilled[range->first] = range->second;
            else
                block.kept.push_back(source);
            continue;
        }
        if (std::optional<TableHighlight::Rule> rule = TableHighlight::Rule::parse(line)) {
            block.highlights.push_back(std::move(*rule));
            continue;
        }
        // A highlight or scale line that did not parse as a rule is kept here and not tried as a
        // formula, even if it has an equals sign.
        if (startsWithWord(lower, "highlight ") || startsWithWord(lower, "scale ")) {
            block.kept.push_back(source);
            continue;
        }
        // The first equals sign ends the key; further ones, as in C2 = A2=B2, belong to the
        // formula.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const std::optional<KeyRun> run
            = equals < 0 ? std::nullopt : readKey(trimmedBlanks(QStringView(line).left(equals)), bodyRowCount);
        if (!run) {
            block.kept.push_back(source);
            continue;
        }
        const FormulaExpression formula = FormulaParser::parse(QStringView(line).mid(equals + 1));
        // The text is parsed once for the whole run, and resolvingColumns() then gives each row
        // its own version. Where keys overlap, the later line wins.
        for (qint64 row = run->firstRow; row <= run->lastRow; ++row)
            block.formulas.insert_or_assign(CellPosition{row, run->column}, formula.resolvingColumns(row));
    }
    return block;
}

// Writes the block in the form read() takes. bodyRowCount decides whether a run is written
// open-ended, so it should be the count of the table the comment belongs to.
QString FormulaBlock::comment(qint64 bodyRowCount) const
{
    QStringList lines{QStringLiteral("<!-- zav:table")};
    if (name)
        lines.append(escaped(QStringLiteral("name: ") + *name));

    // Formulas, column by column, folding runs that differ only in their same-row references.
    std::map<qint64, std::vector<std::pair<qint64, const FormulaExpression*>>> byColumn;
    // The lists hold pointers into formulas, which stay valid because nothing changes the map
    // during this method.
    for (const auto& [position, formula] : formulas)
        byColumn[position.column].push_back({position.row, &formula});
    for (auto& [column, cells] : byColumn) {
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const QString letters = columnLetters(column);
        std::size_t i = 0;
        while (i < cells.size()) {
            const qint64 start = cells[i].first;
            const FormulaExpression& formula = *cells[i].second;
            const FormulaExpression collapsed = formula.collapsingRow(start);
            std::size_t j = i + 1;
            // Extends the run while the rows are consecutive: formulas in rows 1, 2, 3 and 5 give
            // at most the run 1 to 3, and row 5 starts a line of its own.
            while (j < cells.size() && cells[j].first == cells[j - 1].first + 1) {
                const qint64 row = cells[j].first;
                const FormulaExpression& next = *cells[j].second;
                // Both tests are needed. The formula must be the first one moved down by the row
                // distance, and its collapsed form must equal the first one's, because a single
                // collapsed text stands for every row of the run.
                if (!(next == formula.shifted(row - start, 0)) || !(next.collapsingRow(row) == collapsed))
                    break;
                ++j;
            }
            const qint64 last = cells[j - 1].first;
            QString line;
            if (j - i == 1) {
                line = letters + QString::number(start + 1) + QStringLiteral(" = ") + formula.text(0);
            } else {
                // Rows 1 to 3 of column C become C2:C4, or C2:C when 3 is the last body row. The
                // open form lets the run take in rows added below before the next read.
                line = letters + QString::number(start + 1) + QLatin1Char(':') + letters
                    + (last == bodyRowCount ? QString() : QString::number(last + 1)) + QStringLiteral(" = ")
                    + collapsed.text(0);
            }
            lines.append(escaped(line));
            i = j;
        }
    }

    // A spill range is written only while its anchor still has a formula; one without is dropped
    // from the text.
    for (const auto& [anchor, end] : spilled)
        if (formulas.count(anchor))
            lines.append(QStringLiteral("spill ") + cellText(anchor) + QLatin1Char(':') + cellText(end));
    for (const TableHighlight::Rule& rule : highlights)
        lines.append(escaped(rule.text()));
    // Kept lines still carry their escapes, so escaping them again would add a backslash on every
    // write.
    for (const QString& line : kept)
        lines.append(line);
    lines.append(QStringLiteral("-->"));
    return lines.join(QLatin1Char('\n'));
}

// spilled is not tested because comment() writes a spill only for an anchor with a formula, so
// without formulas there is none to write.
bool FormulaBlock::isEmpty() const
{
    return !name && formulas.empty() && highlights.empty() && kept.empty();
}

// Builds a new block and leaves this one unchanged. Formulas and spill anchors whose row or column
// has no new index are dropped, and the formulas that stay have their references remapped too.
// Kept lines are copied as they are, since they have no parsed form to remap.
FormulaBlock FormulaBlock::remap(const IndexMap& rows, const IndexMap& columns) const
{
    FormulaBlock result;
    result.name = name;
    result.kept = kept;

    for (const auto& [position, formula] : formulas) {
        const std::optional<qint64> row = rows.mapIndex(position.row);
        const std::optional<qint64> column = columns.mapIndex(position.column);
        if (row && column)
            result.formulas.insert_or_assign(CellPosition{*row, *column}, formula.remapped(name, rows, columns));
    }

    for (const auto& [anchor, end] : spilled) {
        const std::optional<qint64> anchorRow = rows.mapIndex(anchor.row);
        const std::optional<qint64> anchorColumn = columns.mapIndex(anchor.column);
        if (!anchorRow || !anchorColumn)
            continue;
        // A deleted end moves back towards the anchor, to the nearest surviving row or column.
        const std::optional<qint64> endRow = rows.mapRange(end.row, std::min(end.row, anchor.row));
        const std::optional<qint64> endColumn = columns.mapRange(end.column, std::min(end.column, anchor.column));
        // Rows or columns that changed places can leave the end above or left of the anchor, a
        // shape that readSpillRange() refuses, so the spill is dropped.
        if (!endRow || !endColumn || *endRow < *anchorRow || *endColumn < *anchorColumn)
            continue;
        result.spilled[CellPosition{*anchorRow, *anchorColumn}] = CellPosition{*endRow, *endColumn};
    }

    for (const TableHighlight::Rule& rule : highlights) {
        TableHighlight::Rule moved = rule;
        // Each edge is looked up from its own side towards the other, so a deleted edge shrinks
        // the area. If column 2 of 2 to 5 is deleted, the lower edge comes from old column 3 and
        // the area becomes 2 to 4. With no column left the rule goes.
        const auto lo = columns.mapRange(rule.area.columns.lower, rule.area.columns.upper);
        const auto hi = columns.mapRange(rule.area.columns.upper, rule.area.columns.lower);
        if (!lo || !hi)
            continue;
        // After a reorder the old lower edge may lie to the right of the old upper one, so the two
        // are put in order again.
        moved.area.columns = {std::min(*lo, *hi), std::max(*lo, *hi)};
        if (rule.area.lastRow) {
            const auto top = rows.mapRange(rule.area.firstRow, *rule.area.lastRow);
            const auto bottom = rows.mapRange(*rule.area.lastRow, rule.area.firstRow);
            if (!top || !bottom)
                continue;
            moved.area.firstRow = std::min(*top, *bottom);
            moved.area.lastRow = std::max(*top, *bottom);
        } else {
            // An area without a last row is open downwards, so its first row is searched for down
            // to the last row the map knows. The max() keeps that search from running upwards when
            // the area starts beyond the map. lastRow stays unset, so the moved rule remains open.
            const auto lastKnown = static_cast<qint64>(rows.map.size()) - 1;
            const auto top = rows.mapRange(rule.area.firstRow, std::max(rule.area.firstRow, lastKnown));
            if (!top)
                continue;
            moved.area.firstRow = *top;
        }
        // Only a When condition holds a formula to remap; the change is made in the copy, not in
        // this block's rule.
        if (auto* highlight = std::get_if<TableHighlight::Rule::Highlight>(&moved.kind))
            if (auto* when = std::get_if<TableHighlight::Condition::When>(&highlight->condition.value))
                when->formula = when->formula.remapped(name, rows, columns);
        result.highlights.push_back(std::move(moved));
    }
    return result;
}

// Visits every node of the cell formulas and of the When conditions in highlights. Names are
// lowercased, so spellings that differ only in case give one entry.
std::set<QString> FormulaBlock::referencedTables() const
{
    const QString own = name.value_or(QString()).toLower();
    std::set<QString> result;
    const auto collect = [&](const FormulaExpression& node) {
        const std::optional<QString>* sheet = nullptr;
        switch (node.kind()) {
        case FormulaExpression::Kind::cell:
            sheet = &node.cellReference().sheet;
            break;
        case FormulaExpression::Kind::range:
            sheet = &node.rangeReference().sheet;
            break;
        case FormulaExpression::Kind::column:
            sheet = &node.columnReference().sheet;
            break;
        default:
            return;
        }
        // References without a table name are skipped, and so are those that spell out this
        // table's own name.
        if (*sheet && (*sheet)->toLower() != own)
            result.insert((*sheet)->toLower());
    };
    for (const auto& [position, formula] : formulas)
        formula.visit(collect);
    for (const TableHighlight::Rule& rule : highlights)
        if (const auto* highlight = std::get_if<TableHighlight::Rule::Highlight>(&rule.kind))
            if (const auto* when = std::get_if<TableHighlight::Condition::When>(&highlight->condition.value))
                when->formula.visit(collect);
    return result;
}

// Reports spilling calls that stand alone. If the cell directly above or below holds the same
// formula moved by one row, the two are taken as a filled column and neither is reported:
// UNIQUE(A2:A5) in C2 over UNIQUE(A3:A6) in C3 gives no result for either.
std::set<CellPosition> FormulaBlock::spillingFormulas() const
{
    std::set<CellPosition> result;
    for (const auto& [position, formula] : formulas) {
        if (!isSpillingCall(formula))
            continue;
        // For the first body row this looks in header row 0, for which read() makes no formula, so
        // the lookup finds nothing there.
        const auto above = formulas.find(CellPosition{position.row - 1, position.column});
        if (above != formulas.end() && above->second == formula.shifted(-1, 0))
            continue;
        const auto below = formulas.find(CellPosition{position.row + 1, position.column});
        if (below != formulas.end() && below->second == formula.shifted(1, 0))
            continue;
        result.insert(position);
    }
    return result;
}

} // namespace zav
