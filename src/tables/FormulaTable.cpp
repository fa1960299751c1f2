/*
 * Converts between Markdown text and a table joined with its metadata comment, and turns such
 * tables into sheets for evaluation. read parses the table at a position, finds the comment below
 * it, strips the line prefix and lets FormulaBlock interpret the rest; markdown goes the other
 * way. all works backwards, from each comment marker up to the table above it. Ranges are offsets
 * into the text that was passed in, so they hold only until that text changes.
 */
#include "tables/FormulaTable.h"

#include "platform/MainActor.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace zav {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Removes spaces and tabs only; a line break at either end stays, unlike with trimmedLine.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Start of the line holding `position`.
qsizetype lineStart(const QString& text, qsizetype position)
{
    // Without this guard, position 0 would search from -1, which Qt takes as the last character.
    if (position <= 0)
        return 0;
    // The search starts one before `position`, because a line feed belongs to the line it ends. In
    // "ab\ncd", position 2 gives 0 and position 3 gives 3.
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), position - 1);
    return newline < 0 ? 0 : newline + 1;
}

// End of the line holding `position`, its line feed included.
qsizetype lineEndIncludingBreak(const QString& text, qsizetype position)
{
    const qsizetype newline = text.indexOf(QLatin1Char('\n'), position);
    return newline < 0 ? text.size() : newline + 1;
}

// A comment line without the table's line prefix: the whole prefix, else the prefix without
// its spaces and tabs (a lone ">" line under "> "), else nothing is removed.
QString strippingPrefix(const QString& line, const QString& prefix)
{
    if (prefix.isEmpty())
        return line;
    if (line.startsWith(prefix))
        return line.mid(prefix.size());
    const QString trimmedPrefix = trimmedBlanks(prefix);
    if (!trimmedPrefix.isEmpty() && line.startsWith(trimmedPrefix))
        return line.mid(trimmedPrefix.size());
    return line;
}

// Takes off the line feed as well, which lines cut out by commentRange still carry.
QString trimmedLine(const QString& line)
{
    return line.trimmed();
}

// Sends each index to itself: a count of 3 gives 0, 1, 2 and a newCount of 3.
IndexMap identityMap(qint64 count)
{
    IndexMap map;
    map.map.reserve(static_cast<std::size_t>(std::max<qint64>(count, 0)));
    for (qint64 i = 0; i < count; ++i)
        map.map.push_back(i);
    map.newCount = count;
    return map;
}

} // namespace

bool operator==(const FormulaTable& a, const FormulaTable& b)
{
    return a.table == b.table && a.block == b.block && a.range == b.range && a.gap == b.gap;
}

std::optional<TextRange> FormulaTable::commentRange(const MarkdownTable& table, const QString& text)
{
    // Starts from the table's last unit, so the result is the same whether or not the range
    // includes the final line feed. With that line feed at 19, a range ending at 19 or at 20 leads
    // to a next line starting at 20. Searching from the end itself would skip a line in the second
    // case.
    const qsizetype last = table.range.length > 0 ? table.range.end() - 1 : table.range.location;
    if (last < 0 || last > text.size())
        return std::nullopt;
    qsizetype lineBegin = lineEndIncludingBreak(text, last);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lineBegin >= text.size())
            return std::nullopt;
        const qsizetype lineEnd = lineEndIncludingBreak(text, lineBegin);
        const QString line = trimmedLine(strippingPrefix(text.mid(lineBegin, lineEnd - lineBegin), table.linePrefix));
        if (line.startsWith(QLatin1String("<!--"))) {
            // Skips the four characters of "<!--" and then any blanks, so the spacing before
            // "zav:table" is free here, while documentScanMarker needs exactly one space.
            qsizetype i = 4;
            while (i < line.size() && isBlank(line.at(i)))
                ++i;
            if (QStringView(line).mid(i).startsWith(QLatin1String("zav:table"))) {
                // The closing mark may be lines further down; a comment that is never closed
                // counts as none. The range runs to the end of the closing line but leaves out its
                // line feed, so a replacement does not swallow the break.
                const qsizetype close = text.indexOf(QLatin1String("-->"), lineBegin);
                if (close < 0)
                    return std::nullopt;
                const qsizetype newline = text.indexOf(QLatin1Char('\n'), close + 3);
                const qsizetype end = newline < 0 ? text.size() : newline;
                return TextRange{lineBegin, end - lineBegin};
            }
        }
        if (!line.isEmpty() && line != QLatin1String(">"))
            return std::nullopt;
        lineBegin = lineEnd;
    }
    return std::nullopt;
}

bool FormulaTable::markerFollows(const MarkdownTable& table, const QString& text)
{
    return markerFollows(text, table.range.end());
}

bool FormulaTable::markerFollows(const QString& text, qsizetype tableEnd)
{
    // The clamp keeps an end outside the text usable; at the end of the text the view is empty and
    // the answer is false. The nine characters of "zav:table" must fit wholly in the window, so
    // with 64 units they may start at most 55 after the table.
    const qsizetype start = std::clamp<qsizetype>(tableEnd, 0, text.size());
    return QStringView(text).mid(start, markerWindowLength).contains(QLatin1String("zav:table"));
}

// Fails only when no table parses at the position. With no comment, or one FormulaBlock cannot
// read, the result is the plain table, and its range covers the table alone.
std::optional<FormulaTable> FormulaTable::read(const QString& text, TextRange range)
{
    assertMainActor("FormulaTable::read");
    std::optional<MarkdownTable> parsed = MarkdownTable::parse(text, range.location);
    if (!parsed)
        return std::nullopt;
    FormulaTable result;
    result.table = std::move(*parsed);
    result.range = result.table.range;
    const std::optional<TextRange> comment = commentRange(result.table, text);
    if (!comment)
        return result;
    QStringList lines = text.mid(comment->location, comment->length).split(QLatin1Char('\n'));
    // The comment's range begins at a line start, so its first line carries the prefix like the
    // others.
    for (QString& line : lines)
        line = strippingPrefix(line, result.table.linePrefix);
    const QString commentText = lines.join(QLatin1Char('\n'));
    std::optional<FormulaBlock> block = FormulaBlock::read(commentText, result.table.bodyRowCount());
    if (!block)
        return result;
    // Copied here because the next line moves the block into `original`, against which markdown
    // later checks for changes.
    result.block = *block;
    result.original = Original{std::move(*block), commentText};
    const qsizetype tableEnd = result.table.range.end();
    // Keeps the exact text between table and comment, so markdown can put it back. For a table
    // from 10 to 50 and a comment from 51 to 90, the gap is the one unit at 50 and the whole range
    // starts at 10 with length 80.
    result.gap = text.mid(tableEnd, comment->location - tableEnd);
    result.range = TextRange{result.table.range.location, comment->end() - result.table.range.location};
    return result;
}

std::vector<FormulaTable> FormulaTable::all(const QString& text)
{
    assertMainActor("FormulaTable::all");
    std::vector<FormulaTable> tables;
    const QString marker = documentScanMarker();
    for (qsizetype found = text.indexOf(marker); found >= 0; found = text.indexOf(marker, found + marker.size())) {
        const qsizetype markerLine = lineStart(text, found);
        // A marker on the first line has no table above it.
        if (markerLine == 0)
            continue;
        const qsizetype previousLine = lineStart(text, markerLine - 1);
        std::optional<FormulaTable> accepted;
        // The marker must lie inside the range that was read; a table ending above it did not take
        // this comment as its own.
        if (std::optional<FormulaTable> table = read(text, {previousLine, 0}); table && found < table->range.end())
            accepted = std::move(table);
        // Second try, one line higher, for a comment separated from its table by a blank line or a
        // lone ">".
        if (!accepted && previousLine > 0) {
            const qsizetype lineBefore = lineStart(text, previousLine - 1);
            if (std::optional<FormulaTable> table = read(text, {lineBefore, 0}); table && found < table->range.end())
                accepted = std::move(table);
        }
        if (accepted)
            tables.push_back(std::move(*accepted));
    }
    return tables;
}

// The header becomes row 0, so body row 0 is sheet row 1, in line with the grid positions used as
// keys in the block.
FormulaSheet FormulaTable::sheet() const
{
    FormulaSheet sheet;
    sheet.name = block.name;
    std::vector<QString> header;
    header.reserve(table.header.size());
    for (const MarkdownTable::Cell& cell : table.header)
        header.push_back(cell.text);
    sheet.cells.push_back(std::move(header));
    for (const auto& row : table.rows) {
        std::vector<QString> texts;
        texts.reserve(row.size());
        for (const MarkdownTable::Cell& cell : row)
            texts.push_back(cell.text);
        sheet.cells.push_back(std::move(texts));
    }
    for (const auto& [position, formula] : block.formulas)
        sheet.formulas.insert_or_assign(position, formula);
    for (const CellPosition& anchor : block.spillingFormulas())
        sheet.anchors.insert(anchor);
    for (const auto& [anchor, end] : block.spilled)
        sheet.spilled.insert_or_assign(anchor, end);
    return sheet;
}

std::vector<FormulaSheet> FormulaTable::sheets(const QString& text, const std::set<QString>& names)
{
    // Spares the scan of the whole text when no table is asked for.
    if (names.empty())
        return {};
    return sheets(all(text), names);
}

std::vector<FormulaSheet> FormulaTable::sheets(const std::vector<FormulaTable>& tables, const std::set<QString>& names)
{
    std::vector<FormulaSheet> result;
    for (const std::size_t i : sheetTables(tables, names))
        result.push_back(tables[i].sheet());
    return result;
}

// Widens the wanted names round by round until no new table turns up. Starting from "a", where a
// and b refer to each other, the first round takes a, the second b, and the third finds nothing
// and ends the loop. Names that no table bears are ignored.
std::vector<std::size_t> FormulaTable::sheetTables(const std::vector<FormulaTable>& tables, const std::set<QString>& names)
{
    if (names.empty())
        return {};
    std::set<QString> wanted = names;
    std::set<QString> entered;
    for (;;) {
        // Gathered in full before `entered` changes, so when several tables share a name, the
        // references of each are followed.
        std::vector<const FormulaTable*> collected;
        for (const FormulaTable& table : tables) {
            if (!table.block.name)
                continue;
            const QString key = table.block.name->toLower();
            if (wanted.count(key) && !entered.count(key))
                collected.push_back(&table);
        }
        if (collected.empty())
            break;
        for (const FormulaTable* table : collected) {
            entered.insert(table->block.name->toLower());
            for (const QString& referenced : table->block.referencedTables())
                wanted.insert(referenced);
        }
    }
    // A separate pass over the indices gives document order, whatever order the references were
    // followed in.
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i].block.name && entered.count(tables[i].block.name->toLower()))
            result.push_back(i);
    return result;
}

QString FormulaTable::markdown() const
{
    const QString tableText = table.markdown();
    // A block with nothing but spill areas counts as empty, so its comment is dropped along with
    // the gap.
    if (block.isEmpty())
        return tableText;
    // An unchanged block gets its comment back as it was read, rather than newly composed by
    // FormulaBlock.
    const QString commentText = original && original->block == block ? original->text : block.comment(bodyRowCount());
    QStringList lines = commentText.split(QLatin1Char('\n'));
    // An empty comment line under the prefix "> " is written as ">", without a trailing space;
    // strippingPrefix accepts that form when the text is read again.
    const QString emptyLine = trimmedBlanks(table.linePrefix);
    for (QString& line : lines)
        line = line.isEmpty() ? emptyLine : table.linePrefix + line;
    return tableText + gap + lines.join(QLatin1Char('\n'));
}

// The result keeps the old range, since that is the stretch of document text the edited table will
// replace.
FormulaTable FormulaTable::applyReferenceEdit(
    MarkdownTable edited, const std::optional<IndexMap>& rows, const std::optional<IndexMap>& columns) const
{
    FormulaTable result = *this;
    // Both counts are those before the edit. Row maps include the header, hence the added one:
    // three body rows need entries 0 to 3.
    ReferenceEdit edit{rows.value_or(identityMap(bodyRowCount() + 1)), columns.value_or(identityMap(columnCount()))};
    result.block = block.remap(edit.rows, edit.columns);
    // Appended after any earlier edits, so their order is kept. remap has to run first, because
    // the maps are moved away here.
    result.referenceEdits.push_back(std::move(edit));
    result.table = std::move(edited);
    return result;
}

} // namespace zav
