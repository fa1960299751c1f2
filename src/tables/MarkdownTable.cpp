/*
 * Reads a pipe table out of the document's text, edits it as a value and writes it back as aligned
 * Markdown. parse climbs to the top of the lines around a location and tries them downwards as a
 * header, with splitRow and parseDelimiterRow deciding what is a table. Rows are numbered with the
 * header as 0 and the body from 1, and the delimiter row has no number. Edits return changed
 * copies, except storeCell, which works in place and is what most of them write through. Cell
 * texts are kept in their escaped Markdown form, and a cell written by an edit loses its range in
 * the document.
 */
#include "tables/MarkdownTable.h"

#include "formula/FormulaNumber.h"
#include "formula/TextScan.h"
#include "platform/MainActor.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zav {

namespace {

// cellMarkdown uses the same set, so a character that would end a line here becomes a space when
// it is stored in a cell.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x0085;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// One line of the document: content from `start` to `contentEnd`, terminator up to `end`.
struct Line {
    qsizetype start = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

// Accepts any position by clamping it to the text. In "ab", CR, LF, "cd" the position 3, on the
// LF, gives start 0, contentEnd 2 and end 4. On a last line without a terminator contentEnd and
// end are the same.
Line lineAt(const QString& text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype start = std::clamp<qsizetype>(position, 0, length);
    // A position on the LF of a CR LF pair belongs to the line the pair ends.
    if (start < length && start > 0 && text[start] == u'\n' && text[start - 1] == u'\r')
        --start;
    while (start > 0 && !isLineBreak(text[start - 1]))
        --start;
    qsizetype contentEnd = start;
    while (contentEnd < length && !isLineBreak(text[contentEnd]))
        ++contentEnd;
    qsizetype end = contentEnd;
    if (end < length) {
        if (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n')
            end += 2;
        else
            end += 1;
    }
    return {start, contentEnd, end};
}

// Counts blanks and quote markers in any mixture, so "> | a |" has a prefix of 2. quotedContent is
// the one that counts the markers.
qsizetype linePrefixLength(const QString& text, const Line& line)
{
    qsizetype i = line.start;
    while (i < line.contentEnd && (isSpaceOrTab(text[i]) || text[i] == u'>'))
        ++i;
    return i - line.start;
}

// A backslash skips the character after it, so a line whose pipes are all escaped is not a table
// line.
bool isTableLine(const QString& text, const Line& line)
{
    for (qsizetype i = line.start + linePrefixLength(text, line); i < line.contentEnd; ++i) {
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u'|')
            return true;
    }
    return false;
}

// A line's content after its block-quote markers (each with the one space that may follow it).
struct QuotedContent {
    qsizetype depth = 0;   // the number of markers
    qsizetype start = 0;   // where the content starts, past its indentation
    qsizetype columns = 0; // the indentation's width, a tab reaching the next multiple of 4
};

QuotedContent quotedContent(const QString& text, const Line& line)
{
    QuotedContent content;
    qsizetype i = line.start;
    while (true) {
        // Reset after each marker, so the indentation measured is that behind the last one. In ">
        // a" the first space belongs to the marker and the width is 2.
        content.columns = 0;
        while (i < line.contentEnd && isSpaceOrTab(text[i])) {
            // A tab after one space goes from width 1 to 4, and a tab at width 4 goes to 8.
            content.columns = text[i] == u'\t' ? (content.columns / 4 + 1) * 4 : content.columns + 1;
            ++i;
        }
        if (i >= line.contentEnd || text[i] != u'>')
            break;
        ++content.depth;
        ++i;
        if (i < line.contentEnd && text[i] == u' ')
            ++i;
    }
    content.start = i;
    return content;
}

// Whether a line's content (past its quote markers and indentation) begins a block that ends a
// table: a heading, a code fence, a thematic break, a list item or an HTML block of the kinds
// that may interrupt a paragraph. Indented code and quote markers are told by the caller.
bool startsBlock(QStringView content)
{
    // Built once and reused for the many lines tested. It is anchored at the start, so callers
    // must pass the content without quote markers and indentation. "- item" and "***" match;
    // "-item" and "#tag" do not.
    static const QRegularExpression start(QStringLiteral(
        "^(?:#{1,6}(?:[ \\t]|$)|`{3}|~{3}"
        "|(?:\\*[ \\t]*){3,}$|(?:-[ \\t]*){3,}$|(?:_[ \\t]*){3,}$"
        "|(?:[-+*]|[0-9]{1,9}[.)])(?:[ \\t]|$)"
        "|<(?:(?:script|pre|style|textarea)(?:[ \\t>]|$)|!--|\\?|![A-Za-z]|!\\[CDATA\\["
        "|/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details"
        "|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr"
        "|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section"
        "|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:[ \\t>]|/>|$)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return start.match(content).hasMatch();
}

// Whether GFM keeps a line without pipes below a table's rows as one more row: a line in the
// table's quote that is not blank, not indented code and starts no other block.
bool continuesRows(const QString& text, const Line& line, const Line& header)
{
    const QuotedContent content = quotedContent(text, line);
    const QuotedContent table = quotedContent(text, header);
    // The line must be quoted as deeply as the header. Four or more columns of indentation beyond
    // the header's make it indented code, which ends the rows.
    if (content.depth != table.depth || content.start >= line.contentEnd || content.columns >= table.columns + 4)
        return false;
    return !startsBlock(QStringView(text).mid(content.start, line.contentEnd - content.start));
}

// Nothing but quote markers and blanks: a line no table goes on through.
bool isBlankLine(const QString& text, const Line& line)
{
    return quotedContent(text, line).start >= line.contentEnd;
}

// whole covers everything between two pipes and serves to find the cell at a location; trimmed
// covers the text without the blanks around it.
struct SplitCell {
    TextRange whole;
    TextRange trimmed;
};

// A cell of nothing but blanks gives an empty range at its end, so the cell still counts.
TextRange trimmedRange(const QString& text, qsizetype start, qsizetype end)
{
    qsizetype s = start;
    qsizetype e = end;
    while (s < e && isSpaceOrTab(text[s]))
        ++s;
    while (e > s && isSpaceOrTab(text[e - 1]))
        --e;
    return {s, e - s};
}

// The outer pipes are optional and do not create cells of their own. A pipe behind a backslash is
// content: a row holding a, a pipe, then b, an escaped pipe and c has two cells. A line with
// nothing behind its prefix has none.
std::vector<SplitCell> splitRow(const QString& text, const Line& line)
{
    std::vector<SplitCell> cells;
    qsizetype s = line.start + linePrefixLength(text, line);
    qsizetype e = line.contentEnd;
    while (e > s && isSpaceOrTab(text[e - 1]))
        --e;
    if (s >= e)
        return cells;
    if (text[s] == u'|')
        ++s;
    if (s < e && text[e - 1] == u'|') {
        // In "||" one pipe is left after the opening one is skipped; it closes a single empty
        // cell.
        if (e - 1 == s) {
            --e;
        } else {
            // The closing pipe is escaped when an odd number of backslashes stands before it.
            // After two backslashes, which escape each other, it still closes the row.
            qsizetype backslashes = 0;
            for (qsizetype i = e - 2; i >= s && text[i] == u'\\'; --i)
                ++backslashes;
            if (backslashes % 2 == 0)
                --e;
        }
    }
    qsizetype cellStart = s;
    for (qsizetype i = s; i < e; ++i) {
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u'|') {
            cells.push_back({{cellStart, i - cellStart}, trimmedRange(text, cellStart, i)});
            cellStart = i + 1;
        }
    }
    cellStart = std::min(cellStart, e);
    // What follows the last inner pipe is a cell too, so there is one more cell than there are
    // inner pipes.
    cells.push_back({{cellStart, e - cellStart}, trimmedRange(text, cellStart, e)});
    return cells;
}

// Gives the columns when each cell is a run of dashes with an optional colon at either end, and
// nullopt as soon as one is not. Besides the real delimiter row, it is also tried on header lines
// to rule them out.
std::optional<std::vector<MarkdownTable::Column>> parseDelimiterRow(const QString& text,
                                                                    const std::vector<SplitCell>& cells)
{
    if (cells.empty())
        return std::nullopt;
    std::vector<MarkdownTable::Column> columns;
    columns.reserve(cells.size());
    for (const auto& cell : cells) {
        QStringView content = QStringView(text).mid(cell.trimmed.location, cell.trimmed.length);
        if (content.isEmpty())
            return std::nullopt;
        const bool left = content.startsWith(u':');
        // The size check keeps a lone ":" from counting as both ends; with its one colon removed
        // it is empty and fails below.
        const bool right = content.size() > 1 && content.endsWith(u':');
        if (left)
            content = content.mid(1);
        if (right)
            content.chop(1);
        if (content.isEmpty())
            return std::nullopt;
        for (QChar c : content) {
            if (c != u'-')
                return std::nullopt;
        }
        MarkdownTable::Column column;
        column.alignment = left && right ? MarkdownTable::Alignment::center
            : left                       ? MarkdownTable::Alignment::left
            : right                      ? MarkdownTable::Alignment::right
                                         : MarkdownTable::Alignment::natural;
        // The width counts the dashes without the colons and is at least 3: ":-----:" is stored as
        // 5 and "--" as 3.
        column.width = std::max<qint64>(content.size(), 3);
        columns.push_back(column);
    }
    return columns;
}

std::vector<MarkdownTable::Cell> cellsOf(const QString& text, const std::vector<SplitCell>& split)
{
    std::vector<MarkdownTable::Cell> cells;
    cells.reserve(split.size());
    for (const auto& c : split)
        cells.push_back({text.mid(c.trimmed.location, c.trimmed.length), c.trimmed});
    return cells;
}

// The colons' share of a delimiter cell, which Column::width leaves out. delimiterWidths adds it
// and settingWidths takes it off, so the two must use the same figures.
qint64 alignmentAllowance(MarkdownTable::Alignment alignment)
{
    switch (alignment) {
    case MarkdownTable::Alignment::left:
    case MarkdownTable::Alignment::right:
        return 1;
    case MarkdownTable::Alignment::center:
        return 2;
    default:
        return 0;
    }
}

// Three dashes plus the colons that the alignment needs.
qint64 minimumTextWidth(MarkdownTable::Alignment alignment)
{
    switch (alignment) {
    case MarkdownTable::Alignment::left:
    case MarkdownTable::Alignment::right:
        return 4;
    case MarkdownTable::Alignment::center:
        return 5;
    default:
        return 3;
    }
}

// Text ordering as the platform's Finder-style comparison: case-insensitive, digits by value.
int standardCompare(const QString& a, const QString& b)
{
    // The locale is fixed, so the order does not depend on the user's settings. With digits
    // compared by value, "item 2" comes before "item 10".
    static const QCollator collator = [] {
        QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int r = collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// number is meaningful only for the number kind and text only for the text kind.
struct SortKey {
    enum class Kind { number, text, empty } kind = Kind::empty;
    double number = 0;
    QString text;
};

// Numbers come before texts. The caller deals with empty keys first, so they do not reach this
// comparison.
int compareKeys(const SortKey& a, const SortKey& b)
{
    using Kind = SortKey::Kind;
    if (a.kind == Kind::number && b.kind == Kind::number)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    if (a.kind == Kind::number)
        return -1;
    if (b.kind == Kind::number)
        return 1;
    return standardCompare(a.text, b.text);
}

} // namespace

// Both corners belong to the range, and either may be the upper or the left one.
bool MarkdownTable::CellRange::contains(qint64 row, qint64 column) const
{
    return row >= std::min(anchor.row, head.row) && row <= std::max(anchor.row, head.row)
        && column >= std::min(anchor.column, head.column) && column <= std::max(anchor.column, head.column);
}

namespace {

// A line break at the very end of the text does not count as the start of another line.
bool hasLineAfter(const QString& text, const Line& line)
{
    return line.contentEnd < text.size() && line.end < text.size();
}

// The columns of a delimiter row, when `line` is one. GFM takes a line without pipes as one only
// when it holds a colon: dashes alone under a paragraph line underline a heading.
std::optional<std::vector<MarkdownTable::Column>> delimiterColumns(const QString& text, const Line& line)
{
    // Only dashes, colons, pipes and blanks; most lines fail here without being split.
    bool dash = false;
    bool colon = false;
    // A single other character rules the line out.
    for (qsizetype i = line.start + linePrefixLength(text, line); i < line.contentEnd; ++i) {
        const QChar c = text[i];
        if (c == u'-')
            dash = true;
        else if (c == u':')
            colon = true;
        else if (c != u'|' && !isSpaceOrTab(c))
            return std::nullopt;
    }
    if (!dash || (!colon && !isTableLine(text, line)))
        return std::nullopt;
    return parseDelimiterRow(text, splitRow(text, line));
}

// The table that `header` heads when the line after it is its delimiter row, with its rows.
std::optional<MarkdownTable> tableHeadedBy(const QString& text, const Line& header)
{
    // A header needs a delimiter row below it, so the last line of the text cannot be one.
    if (!hasLineAfter(text, header))
        return std::nullopt;
    const Line delimiter = lineAt(text, header.end);
    auto columns = delimiterColumns(text, delimiter);
    if (!columns)
        return std::nullopt;
    // The header is a paragraph's line: not a line that starts another block, not a delimiter row.
    const QuotedContent content = quotedContent(text, header);
    if (startsBlock(QStringView(text).mid(content.start, header.contentEnd - content.start)))
        return std::nullopt;
    const auto headerSplit = splitRow(text, header);
    // A header of two cells above a delimiter row of one is no table. The body rows are not held
    // to this, so they may be shorter or longer than the header.
    if (headerSplit.size() != columns->size() || parseDelimiterRow(text, headerSplit))
        return std::nullopt;
    // The rows: pipe lines, and the lines without pipes that GFM keeps as rows.
    std::vector<Line> lines{header, delimiter};
    // Each line is judged in turn, and the first that is no row ends the table.
    while (hasLineAfter(text, lines.back())) {
        const Line next = lineAt(text, lines.back().end);
        if (!isTableLine(text, next) && !continuesRows(text, next, header))
            break;
        lines.push_back(next);
    }
    MarkdownTable table;
    table.columns = std::move(*columns);
    table.header = cellsOf(text, headerSplit);
    for (std::size_t i = 2; i < lines.size(); ++i)
        table.rows.push_back(cellsOf(text, splitRow(text, lines[i])));
    // Ends with the last row's content, leaving its line break outside. markdown() writes no final
    // break either, so its text can replace this range directly.
    table.range = {header.start, lines.back().contentEnd - header.start};
    // The header's prefix is put before each line when the table is written, which keeps a quoted
    // table in its quote.
    table.linePrefix = text.mid(header.start, linePrefixLength(text, header));
    return table;
}

} // namespace

// Gives the table whose lines include the location, be it on the header, the delimiter row or a
// body row, and nullopt when there is none.
std::optional<MarkdownTable> MarkdownTable::parse(const QString& text, qsizetype location)
{
    assertMainActor("MarkdownTable::parse");
    if (location < 0 || location > text.size())
        return std::nullopt;
    const Line line = lineAt(text, location);
    if (isBlankLine(text, line))
        return std::nullopt;
    if (!isTableLine(text, line)) {
        // No header, delimiter or row of a table starts another block.
        const QuotedContent content = quotedContent(text, line);
        if (startsBlock(QStringView(text).mid(content.start, line.contentEnd - content.start)))
            return std::nullopt;
    }
    // As GFM reads the lines, from the top of the stretch without blank lines that holds the
    // location: a table starts at a paragraph's line (the lines above it stay the paragraph, pipes
    // or not) when the next line is a delimiter row with as many cells, and its rows go on until a
    // blank line or another block. A line inside a table's rows starts no table of its own.
    Line top = line;
    while (top.start > 0) {
        // The position before a line's start lies on the previous line's terminator, which lineAt
        // counts to that line.
        const Line above = lineAt(text, top.start - 1);
        if (isBlankLine(text, above))
            break;
        top = above;
    }
    // Runs from top to bottom, so an earlier header claims its rows before they can be tried as
    // headers themselves.
    for (Line current = top; current.start <= line.start;) {
        if (std::optional<MarkdownTable> table = tableHeadedBy(text, current)) {
            const qsizetype end = table->range.end();
            // The header starts at or above the location's line, so a table that ends at or after
            // that line's start contains it.
            if (line.start <= end)
                return table;
            // The table ended too early: continue from its last row, so that its rows are not
            // tried as headers.
            current = lineAt(text, end);
        } else if (current.start == line.start) {
            // Lines below the location's own line cannot head a table that contains it.
            break;
        }
        if (!hasLineAfter(text, current))
            break;
        current = lineAt(text, current.end);
    }
    return std::nullopt;
}

// These are the dash counts of the delimiter row without colons, at least 3 for each column.
std::optional<std::vector<qint64>> MarkdownTable::storedWidths(const QString& text, qsizetype location)
{
    const auto table = parse(text, location);
    if (!table)
        return std::nullopt;
    std::vector<qint64> widths;
    for (const auto& column : table->columns)
        widths.push_back(column.width);
    return widths;
}

// The text must be the one this table was parsed from, as its range is used to count lines.
std::optional<MarkdownTable::CellPosition> MarkdownTable::cellPosition(qsizetype location, const QString& text) const
{
    assertMainActor("MarkdownTable::cellPosition");
    if (location < range.location || location > range.end() || location > text.size() || columns.empty())
        return std::nullopt;
    qint64 feeds = 0;
    for (qsizetype i = range.location; i < location; ++i) {
        if (text[i] == u'\n')
            ++feeds;
    }
    // Header and delimiter row both map to row 0: 0 or 1 line feeds give row 0, and 2 give the
    // first body row, row 1.
    const qint64 row = std::max<qint64>(feeds, 1) - 1;
    if (row > bodyRowCount())
        return std::nullopt;
    const auto split = splitRow(text, lineAt(text, location));
    qint64 column = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
        // The last cell starting at or before the location wins, so a location on a pipe belongs
        // to the cell it closes and one in the prefix to column 0.
        if (split[i].whole.location <= location)
            column = static_cast<qint64>(i);
    }
    // Cells beyond the header's columns are reported as the last column.
    return CellPosition{row, std::min(column, columnCount() - 1)};
}

// Turns a grid row into its cells: 0 is the header and 1 is rows[0]. Any other row outside the
// body gives a null pointer, which callers must check.
std::vector<MarkdownTable::Cell>* MarkdownTable::rowCells(qint64 row)
{
    if (row == 0)
        return &header;
    if (row >= 1 && row <= bodyRowCount())
        return &rows[static_cast<std::size_t>(row - 1)];
    return nullptr;
}

const std::vector<MarkdownTable::Cell>* MarkdownTable::rowCells(qint64 row) const
{
    // The cast is sound because the lookup changes nothing, and the result is const again.
    return const_cast<MarkdownTable*>(this)->rowCells(row);
}

// A row may be shorter than the header, so a column that exists in the table can still give
// nullopt here.
std::optional<MarkdownTable::Cell> MarkdownTable::cellText(qint64 row, qint64 column) const
{
    const auto* cells = rowCells(row);
    if (cells == nullptr || column < 0 || column >= static_cast<qint64>(cells->size()))
        return std::nullopt;
    return (*cells)[static_cast<std::size_t>(column)];
}

// The corners may come in any order and are cut to the table. The result is rectangular: cells
// that a short row lacks are returned as empty texts.
std::vector<std::vector<QString>> MarkdownTable::texts(CellPosition from, CellPosition to) const
{
    // The widest row sets the limit, so cells beyond the header's columns are included.
    qint64 widest = columnCount();
    widest = std::max<qint64>(widest, static_cast<qint64>(header.size()));
    for (const auto& row : rows)
        widest = std::max<qint64>(widest, static_cast<qint64>(row.size()));
    const qint64 top = std::max<qint64>(std::min(from.row, to.row), 0);
    const qint64 bottom = std::min<qint64>(std::max(from.row, to.row), bodyRowCount());
    const qint64 left = std::max<qint64>(std::min(from.column, to.column), 0);
    const qint64 right = std::min<qint64>(std::max(from.column, to.column), widest - 1);
    std::vector<std::vector<QString>> result;
    for (qint64 r = top; r <= bottom; ++r) {
        std::vector<QString> line;
        for (qint64 c = left; c <= right; ++c) {
            const auto cell = cellText(r, c);
            line.push_back(cell ? cell->text : QString());
        }
        result.push_back(std::move(line));
    }
    return result;
}

std::optional<double> MarkdownTable::numericValue(QStringView text)
{
    return FormulaNumber::numericValue(text);
}

// Makes any text fit one cell: line breaks become spaces, pipes are escaped and blanks at the ends
// are dropped. A text that has been through it once comes back the same.
QString MarkdownTable::cellMarkdown(const QString& text)
{
    QString joined;
    joined.reserve(text.size());
    // Replaced one by one, so a CR LF pair leaves two spaces.
    for (QChar c : text)
        joined += isLineBreak(c) ? QChar(u' ') : c;
    QString escaped;
    escaped.reserve(joined.size() + 8);
    for (qsizetype i = 0; i < joined.size(); ++i) {
        // A pipe that already has its backslash is left alone, so storing a cell's own text again
        // does not escape it twice.
        if (joined[i] == u'|' && (i == 0 || joined[i - 1] != u'\\'))
            escaped += u'\\';
        escaped += joined[i];
    }
    return TextScan::trimmedBlanks(escaped).toString();
}

// The lengths are the characters between two pipes, including one space on either side. With
// length 7 and "abc" there are 2 blanks to fill: both before the text when right-aligned, one on
// each side when centred, both after it otherwise.
QString MarkdownTable::rowText(const std::vector<Cell>& cells, const std::vector<qint64>& lengths) const
{
    QString line = linePrefix + u'|';
    // A short row is filled up with blank cells, and a row longer than the header keeps its extra
    // cells.
    const std::size_t count = std::max(lengths.size(), cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        const QString text = i < cells.size() ? cells[i].text : QString();
        const qint64 length = i < lengths.size() ? lengths[i] : 3;
        const Alignment alignment = i < columns.size() ? columns[i].alignment : Alignment::natural;
        // A text too long for its column is written in full and pushes its pipe to the right.
        const qint64 fill = std::max<qint64>(length - text.size() - 2, 0);
        // When centring leaves an odd number of blanks, the extra one goes after the text.
        const qint64 leftFill = alignment == Alignment::right ? fill : (alignment == Alignment::center ? fill / 2 : 0);
        line += u' ';
        line += QString(leftFill, u' ');
        line += text;
        line += QString(fill - leftFill, u' ');
        line += QStringLiteral(" |");
    }
    return line;
}

// The length includes the colons, so a centred column of length 5 is written as ":---:" and lines
// up with the cells from rowText.
QString MarkdownTable::delimiterRow(const std::vector<qint64>& lengths) const
{
    QString line = linePrefix + u'|';
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const qint64 w = i < lengths.size() ? lengths[i] : 3;
        switch (columns[i].alignment) {
        case Alignment::left:
            line += u':' + QString(std::max<qint64>(w - 1, 0), u'-');
            break;
        case Alignment::right:
            line += QString(std::max<qint64>(w - 1, 0), u'-') + u':';
            break;
        case Alignment::center:
            line += u':' + QString(std::max<qint64>(w - 2, 0), u'-') + u':';
            break;
        default:
            line += QString(w, u'-');
        }
        line += u'|';
    }
    return line;
}

QString MarkdownTable::markdown() const
{
    assertMainActor("MarkdownTable::markdown");
    const auto lengths = delimiterWidths();
    QStringList lines;
    lines << rowText(header, lengths) << delimiterRow(lengths);
    for (const auto& row : rows)
        lines << rowText(row, lengths);
    return lines.join(u'\n');
}

// Escapes the text and writes it only where a cell exists; otherwise the copy comes back
// unchanged. storeCell differs in both respects.
MarkdownTable MarkdownTable::settingCell(qint64 row, qint64 column, const QString& text) const
{
    assertMainActor("MarkdownTable::settingCell");
    MarkdownTable copy = *this;
    auto* cells = copy.rowCells(row);
    if (cells == nullptr || column < 0 || column >= static_cast<qint64>(cells->size()))
        return copy;
    (*cells)[static_cast<std::size_t>(column)] = {cellMarkdown(text), NotFoundRange};
    return copy;
}

// Stores the text as given, so callers must pass it in cell form, from cellMarkdown or from
// another cell. The column must be one of the table's.
void MarkdownTable::storeCell(const QString& text, qint64 row, qint64 column)
{
    assertMainActor("MarkdownTable::storeCell");
    auto* cells = rowCells(row);
    if (cells == nullptr || column < 0 || column >= columnCount())
        return;
    // A short row grows just far enough: storing at column 3 in a row of 2 cells adds two, of
    // which the first stays blank.
    if (static_cast<qint64>(cells->size()) < column + 1)
        cells->resize(static_cast<std::size_t>(column + 1), Cell{QString(), NotFoundRange});
    (*cells)[static_cast<std::size_t>(column)] = {text, NotFoundRange};
}

// Empties the texts but keeps the rows and columns. Short rows are lengthened with blanks up to
// the range's right edge.
MarkdownTable MarkdownTable::clearingRange(CellPosition from, CellPosition to) const
{
    MarkdownTable copy = *this;
    const qint64 top = std::max<qint64>(std::min(from.row, to.row), 0);
    const qint64 bottom = std::min<qint64>(std::max(from.row, to.row), bodyRowCount());
    const qint64 left = std::max<qint64>(std::min(from.column, to.column), 0);
    const qint64 right = std::min<qint64>(std::max(from.column, to.column), columnCount() - 1);
    for (qint64 r = top; r <= bottom; ++r) {
        for (qint64 c = left; c <= right; ++c)
            copy.storeCell(QString(), r, c);
    }
    return copy;
}

// A range of one row takes its content from the row above, a taller one from its top row.
MarkdownTable MarkdownTable::fillDown(CellPosition from, CellPosition to) const
{
    MarkdownTable copy = *this;
    const qint64 r1 = std::min(from.row, to.row);
    const qint64 r2 = std::max(from.row, to.row);
    const qint64 left = std::max<qint64>(std::min(from.column, to.column), 0);
    const qint64 right = std::min<qint64>(std::max(from.column, to.column), columnCount() - 1);
    const qint64 source = r1 == r2 ? r1 - 1 : r1;
    if (source < 0)
        return copy;
    for (qint64 r = std::max<qint64>(r1, 0); r <= std::min(r2, bodyRowCount()); ++r) {
        if (r == source)
            continue;
        for (qint64 c = left; c <= right; ++c) {
            // Read from this table rather than the copy. The text is already in cell form, and a
            // cell the source lacks counts as empty.
            const auto cell = cellText(source, c);
            copy.storeCell(cell ? cell->text : QString(), r, c);
        }
    }
    return copy;
}

// As fillDown, but across: a range of one column copies the column to its left, a wider one its
// first column.
MarkdownTable MarkdownTable::fillRight(CellPosition from, CellPosition to) const
{
    MarkdownTable copy = *this;
    const qint64 top = std::max<qint64>(std::min(from.row, to.row), 0);
    const qint64 bottom = std::min<qint64>(std::max(from.row, to.row), bodyRowCount());
    const qint64 c1 = std::min(from.column, to.column);
    const qint64 c2 = std::max(from.column, to.column);
    const qint64 source = c1 == c2 ? c1 - 1 : c1;
    // A single selected first column has nothing to its left to copy.
    if (source < 0)
        return copy;
    for (qint64 r = top; r <= bottom; ++r) {
        const auto cell = cellText(r, source);
        for (qint64 c = std::max<qint64>(c1, 0); c <= std::min(c2, columnCount() - 1); ++c) {
            if (c != source)
                copy.storeCell(cell ? cell->text : QString(), r, c);
        }
    }
    return copy;
}

// Adds columns and blank rows as needed, then stores the texts in cell form. Pasting at row 0
// replaces the header.
MarkdownTable MarkdownTable::paste(const std::vector<std::vector<QString>>& block, qint64 row, qint64 column) const
{
    MarkdownTable copy = *this;
    std::size_t longest = 0;
    for (const auto& line : block)
        longest = std::max(longest, line.size());
    if (row < 0 || column < 0 || longest == 0)
        return copy;
    while (copy.columnCount() < column + static_cast<qint64>(longest))
        copy = copy.insertColumn(copy.columnCount());
    // One line may go to the header, so two lines pasted at row 0 need one body row.
    while (copy.bodyRowCount() < row + static_cast<qint64>(block.size()) - 1)
        copy.rows.emplace_back(static_cast<std::size_t>(copy.columnCount()), Cell{QString(), NotFoundRange});
    for (std::size_t i = 0; i < block.size(); ++i) {
        for (std::size_t j = 0; j < block[i].size(); ++j)
            copy.storeCell(cellMarkdown(block[i][j]), row + static_cast<qint64>(i), column + static_cast<qint64>(j));
    }
    return copy;
}

// The index is limited to the table, and columnCount() appends.
MarkdownTable MarkdownTable::insertColumn(qint64 index) const
{
    assertMainActor("MarkdownTable::insertColumn");
    MarkdownTable copy = *this;
    index = std::clamp<qint64>(index, 0, columnCount());
    copy.columns.insert(copy.columns.begin() + index, Column{Alignment::natural, 5});
    auto insertInto = [index](std::vector<Cell>& cells) {
        // A row that ends before the index gets its blank cell at its own end.
        const auto at = std::min<qint64>(index, static_cast<qint64>(cells.size()));
        cells.insert(cells.begin() + at, Cell{QString(), NotFoundRange});
    };
    insertInto(copy.header);
    for (auto& r : copy.rows)
        insertInto(r);
    return copy;
}

MarkdownTable MarkdownTable::deleteColumn(qint64 index) const
{
    assertMainActor("MarkdownTable::deleteColumn");
    MarkdownTable copy = *this;
    if (index < 0 || index >= columnCount())
        return copy;
    copy.columns.erase(copy.columns.begin() + index);
    auto eraseFrom = [index](std::vector<Cell>& cells) {
        // A row too short to reach the column has nothing to remove.
        if (index < static_cast<qint64>(cells.size()))
            cells.erase(cells.begin() + index);
    };
    eraseFrom(copy.header);
    for (auto& r : copy.rows)
        eraseFrom(r);
    return copy;
}

// to is the index the row has afterwards, counted without the row itself: moving row 0 to 2 in A,
// B, C gives B, C, A.
MarkdownTable MarkdownTable::moveRow(qint64 from, qint64 to) const
{
    assertMainActor("MarkdownTable::moveRow");
    MarkdownTable copy = *this;
    if (from < 0 || from >= bodyRowCount())
        return copy;
    auto moved = std::move(copy.rows[static_cast<std::size_t>(from)]);
    copy.rows.erase(copy.rows.begin() + from);
    // Clamped after the removal, when one row fewer is left; the largest value puts the row at the
    // end.
    to = std::clamp<qint64>(to, 0, copy.bodyRowCount());
    copy.rows.insert(copy.rows.begin() + to, std::move(moved));
    return copy;
}

// Gives the old body index for each new place and changes no rows, so FormulaTable::sort can move
// its formulas along. The texts "10", empty, "b" and "2" give 3, 0, 2, 1 ascending and 2, 0, 3, 1
// descending. An unknown column keeps the present order.
std::vector<qint64> MarkdownTable::sortOrder(qint64 column, bool ascending) const
{
    assertMainActor("MarkdownTable::sortOrder");
    std::vector<qint64> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (column < 0 || column >= columnCount())
        return order;
    // Computed once per row, so the comparisons do not parse numbers again and again.
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        const QString text = column < static_cast<qint64>(row.size()) ? row[static_cast<std::size_t>(column)].text : QString();
        const QString trimmed = TextScan::trimmedBlanks(text).toString();
        SortKey key;
        if (trimmed.isEmpty()) {
            key.kind = SortKey::Kind::empty;
        } else if (const auto number = numericValue(trimmed)) {
            key.kind = SortKey::Kind::number;
            key.number = *number;
        } else {
            key.kind = SortKey::Kind::text;
            key.text = trimmed;
        }
        keys.push_back(std::move(key));
    }
    // The sort is stable, so rows with equal keys keep their order.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        const auto& ka = keys[static_cast<std::size_t>(a)];
        const auto& kb = keys[static_cast<std::size_t>(b)];
        const bool emptyA = ka.kind == SortKey::Kind::empty;
        const bool emptyB = kb.kind == SortKey::Kind::empty;
        // Handled before the direction is looked at, which puts empty cells last both ways.
        if (emptyA || emptyB)
            return !emptyA && emptyB;
        const int r = compareKeys(ka, kb);
        // Descending turns the comparison round instead of reversing the finished order, which
        // would also reverse equal rows and bring the empty ones to the front.
        return ascending ? r < 0 : r > 0;
    });
    return order;
}

MarkdownTable MarkdownTable::sorted(qint64 column, bool ascending) const
{
    MarkdownTable copy = *this;
    if (column < 0 || column >= columnCount())
        return copy;
    const auto order = sortOrder(column, ascending);
    copy.rows.clear();
    for (const qint64 index : order)
        copy.rows.push_back(rows[static_cast<std::size_t>(index)]);
    return copy;
}

// The longest text plus one space on either side, but no less than the delimiter needs. A centred
// column whose longest text has one character gets 5. Length is counted in QString units, not as
// width on screen.
qint64 MarkdownTable::columnTextWidth(qint64 column) const
{
    qint64 longest = 0;
    auto consider = [&](const std::vector<Cell>& cells) {
        if (column >= 0 && column < static_cast<qint64>(cells.size()))
            longest = std::max<qint64>(longest, cells[static_cast<std::size_t>(column)].text.size());
    };
    consider(header);
    for (const auto& row : rows)
        consider(row);
    const Alignment alignment = column >= 0 && column < columnCount()
        ? columns[static_cast<std::size_t>(column)].alignment
        : Alignment::natural;
    return std::max(longest + 2, minimumTextWidth(alignment));
}

std::vector<qint64> MarkdownTable::measuredWidths() const
{
    std::vector<qint64> widths;
    for (qint64 i = 0; i < columnCount(); ++i)
        widths.push_back(columnTextWidth(i));
    return widths;
}

// The columns' shares of the table's width, or nullopt when the delimiter row expresses no
// proportions: with fewer than two columns or with equal widths. Widths of 3 and 9 give 0.25 and
// 0.75.
std::optional<std::vector<double>> MarkdownTable::columnWeights() const
{
    if (columns.size() < 2)
        return std::nullopt;
    std::vector<double> widths;
    double sum = 0;
    bool allEqual = true;
    for (const auto& column : columns) {
        const double w = static_cast<double>(std::max<qint64>(column.width, 3));
        if (!widths.empty() && w != widths.front())
            allEqual = false;
        widths.push_back(w);
        sum += w;
    }
    if (allEqual || !(sum > 0))
        return std::nullopt;
    for (auto& w : widths)
        w /= sum;
    return widths;
}

// Unequal stored widths are proportions to preserve, so they are written back even when the texts
// have other lengths. Widths 3 and 9 with the second column centred give lengths 3 and 11.
// Otherwise the columns follow their texts.
std::vector<qint64> MarkdownTable::delimiterWidths() const
{
    if (columnWeights()) {
        std::vector<qint64> lengths;
        for (const auto& column : columns)
            lengths.push_back(std::max<qint64>(column.width, 3) + alignmentAllowance(column.alignment));
        return lengths;
    }
    return measuredWidths();
}

// Takes lengths as delimiterWidths gives them, colons included, and stores dashes: 11 for a
// centred column becomes 9. Surplus widths are ignored, but with too few the table stays as it
// was.
MarkdownTable MarkdownTable::settingWidths(const std::vector<qint64>& widths) const
{
    MarkdownTable copy = *this;
    if (widths.size() < columns.size())
        return copy;
    for (std::size_t i = 0; i < copy.columns.size(); ++i) {
        auto& column = copy.columns[i];
        const qint64 allowance = alignmentAllowance(column.alignment);
        // Compared first, because subtracting from a value near the lower limit would overflow.
        column.width = widths[i] < std::numeric_limits<qint64>::min() + allowance
            ? 3
            : std::max<qint64>(widths[i] - allowance, 3);
    }
    return copy;
}

// Turns measured column sizes, in whatever unit, into dash counts of the same proportions. The
// table keeps the total length its texts need, except where the minimum of 3 per column makes it
// longer.
MarkdownTable MarkdownTable::scaledWidths(const std::vector<double>& measured) const
{
    if (columns.empty() || measured.size() != columns.size())
        return *this;
    std::vector<double> widths;
    double sum = 0;
    for (const double m : measured) {
        // Negative, infinite and undefined sizes count as 0, so such a column ends at the minimum.
        const double w = std::isfinite(m) && m > 0 ? m : 0;
        widths.push_back(w);
        sum += w;
    }
    // Without a positive finite sum there are no proportions to compute, and the division below
    // would fail.
    if (!(sum > 0) || !std::isfinite(sum))
        return *this;
    qint64 total = 0;
    for (const qint64 w : measuredWidths())
        total += w;
    const std::size_t n = columns.size();
    std::vector<double> exact(n);
    std::vector<qint64> lengths(n);
    qint64 assigned = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Sizes 100 and 200 with a total of 10 give 3.33 and 6.67, rounded down to 3 and 6.
        exact[i] = widths[i] * static_cast<double>(total) / sum;
        lengths[i] = std::max<qint64>(static_cast<qint64>(std::floor(exact[i])), 3);
        assigned += lengths[i];
    }
    const qint64 remainder = total - assigned;
    // What rounding down left over is handed out one by one. In that example the single character
    // goes to the second column, which has the larger fraction, for 3 and 7. If the minimum
    // already used up the total, nothing is taken back.
    if (remainder >= 1) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        // Equal fractions keep the column order, so the same sizes give the same widths again.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return exact[a] - std::floor(exact[a]) > exact[b] - std::floor(exact[b]);
        });
        for (qint64 k = 0; k < remainder; ++k)
            ++lengths[order[static_cast<std::size_t>(k % static_cast<qint64>(n))]];
    }
    // The lengths include the colons, which settingWidths takes off before storing.
    return settingWidths(lengths);
}

} // namespace zav
