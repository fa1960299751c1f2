/*
 * Converts blocks of table cells to and from tab-separated text, HTML and pipe-table text, and
 * exchanges them with the pasteboard. write() stores one block in all three forms; read() tries
 * the forms one after another and returns the first block it gets, with plain text split at tabs
 * as the last resort. Cells arrive with "\|" escapes, which the tab-separated and HTML writers
 * undo, while the pipe-table form is built through MarkdownTable. No block is kept between calls,
 * and only write() and read() assert the main thread.
 */
#include "tables/TableClipboard.h"

#include "platform/MainActor.h"
#include "platform/Pasteboard.h"
#include "tables/MarkdownTable.h"

#include <QRegularExpression>

namespace zav {

namespace {

QString unescapedPipes(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("\\|"), QLatin1String("|"));
    return result;
}

// Quotes a field only when it holds a character that would upset the row layout, and doubles the
// quotes inside: a "b" is written as "a ""b""". readTabSeparated() reverses both steps.
QString tabSeparatedField(const QString& cell)
{
    QString text = unescapedPipes(cell);
    // A carriage return is quoted too: pasted elsewhere it would otherwise end the row.
    if (text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QString htmlEscaped(const QString& cell)
{
    QString text = unescapedPipes(cell);
    // The ampersand has to go first: replaced after "<", it would turn the new "&lt;" into
    // "&amp;lt;".
    text.replace(QLatin1String("&"), QLatin1String("&amp;"));
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));
    return text;
}

QString htmlCellText(const QString& html)
{
    QString text = html;
    // Line breaks become spaces before the remaining tags are dropped, otherwise the words on
    // either side would run together.
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>"),
                     QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QStringLiteral(" "));
    text.remove(QRegularExpression(QStringLiteral("<[^>]+>"), QRegularExpression::UseUnicodePropertiesOption));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Decoded last so that nothing is decoded twice: "&amp;lt;" ends as the literal text "&lt;"
    // and not as "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Collapses runs of whitespace, line breaks in the source included, so a cell comes out as a
    // single line.
    return text.simplified();
}

} // namespace

const QString& TableClipboard::tabSeparatedType()
{
    static const QString type = Pasteboard::tabSeparatedType;
    return type;
}

QString TableClipboard::tabSeparatedText(const Block& block)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(block.size()));
    for (const auto& row : block) {
        QStringList fields;
        fields.reserve(static_cast<qsizetype>(row.size()));
        for (const QString& cell : row)
            fields.append(tabSeparatedField(cell));
        lines.append(fields.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

TableClipboard::Block TableClipboard::readTabSeparated(const QString& source)
{
    QString text = source;
    // The loop below ends a row at either character, so an unreplaced "\r\n" would yield an extra
    // row.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Block result;
    std::vector<QString> row;
    QString field;
    bool inQuotes = false;
    bool atFieldStart = true;
    // Set once the current row has consumed a character other than its line end. It tells a last
    // row without a line break, which must still be flushed, from a final line break, which must
    // not add an empty row.
    bool rowPending = false;
    const auto endField = [&] {
        row.push_back(field);
        field.clear();
        inQuotes = false;
        atFieldStart = true;
    };
    const auto endRow = [&] {
        endField();
        result.push_back(std::move(row));
        // A moved-from vector has an unspecified value, so it is cleared before the next row uses
        // it.
        row.clear();
        rowPending = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            rowPending = true;
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one literal quote, and the extra ++i
                // skips its second half. A single quote ends the quoting but not the field, so
                // "a"b reads as ab.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endRow();
            continue;
        }
        rowPending = true;
        // A quote opens quoting only as the first character of a field; in 5" it is ordinary text.
        if (c == QLatin1Char('"') && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
        } else if (c == QLatin1Char('\t')) {
            endField();
        } else {
            field += c;
            atFieldStart = false;
        }
    }
    // For "a\tb" this adds the only row; for "a\t" it also adds the empty second cell. An unclosed
    // quote ends here too, with the rest of the text in its field.
    if (rowPending)
        endRow();
    // Empty input gives one row with one empty cell, so callers can rely on a first cell.
    if (result.empty())
        result.push_back({QString()});
    return result;
}

QString TableClipboard::htmlText(const Block& block)
{
    QString html = QStringLiteral("<table>");
    for (const auto& row : block) {
        html += QLatin1String("<tr>");
        for (const QString& cell : row)
            html += QLatin1String("<td>") + htmlEscaped(cell) + QLatin1String("</td>");
        html += QLatin1String("</tr>");
    }
    html += QLatin1String("</table>");
    return html;
}

std::optional<TableClipboard::Block> TableClipboard::readHTMLTable(const QString& html)
{
    if (!html.contains(QLatin1String("<table"), Qt::CaseInsensitive))
        return std::nullopt;
    // Compiled per read: pastes are rare and the patterns are cheap to build.
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
        | QRegularExpression::UseUnicodePropertiesOption;
    // The lazy group stops at the first closing tag, and "\b" keeps the cell pattern below from
    // taking "<thead" for a "<th" cell.
    const QRegularExpression rowPattern(QStringLiteral("<tr\\b[^>]*>(.*?)</tr>"), options);
    const QRegularExpression cellPattern(QStringLiteral("<t[dh]\\b[^>]*>(.*?)</t[dh]>"), options);
    Block rows;
    for (auto rowMatches = rowPattern.globalMatch(html); rowMatches.hasNext();) {
        const QString rowHtml = rowMatches.next().captured(1);
        std::vector<QString> cells;
        for (auto cellMatches = cellPattern.globalMatch(rowHtml); cellMatches.hasNext();)
            cells.push_back(htmlCellText(cellMatches.next().captured(1)));
        if (!cells.empty())
            rows.push_back(std::move(cells));
    }
    // Having no rows counts as a failed read, which lets read() go on to the plain text.
    if (rows.empty())
        return std::nullopt;
    return rows;
}

std::optional<TableClipboard::Block> TableClipboard::readMarkdownTable(const QString& text)
{
    const QString trimmed = text.trimmed();
    const std::optional<MarkdownTable> table = MarkdownTable::parse(trimmed, 0);
    if (!table)
        return std::nullopt;
    Block rows;
    rows.reserve(table->rows.size() + 1);
    const auto texts = [](const std::vector<MarkdownTable::Cell>& cells) {
        std::vector<QString> result;
        result.reserve(cells.size());
        for (const MarkdownTable::Cell& cell : cells)
            result.push_back(cell.text);
        return result;
    };
    // The header becomes row 0 of the block, the same place markdownTable() takes it from.
    rows.push_back(texts(table->header));
    for (const auto& row : table->rows)
        rows.push_back(texts(row));
    return rows;
}

QString TableClipboard::markdownTable(const std::vector<std::vector<QString>>& rows)
{
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.size());
    // Covers both an empty grid and one whose rows are all empty; past this point rows.front()
    // exists.
    if (width == 0)
        return {};
    MarkdownTable table;
    table.columns.assign(width, MarkdownTable::Column{MarkdownTable::Alignment::natural, 3});
    table.range = TextRange{0, 0};
    // The first row is pasted at row 0, the header, and the others from row 1. The columns were
    // sized to the longest row beforehand.
    table = table.paste({rows.front()}, 0, 0);
    if (rows.size() > 1)
        table = table.paste(Block(rows.begin() + 1, rows.end()), 1, 0);
    // Widths are measured only now, when the cells hold their final texts.
    table = table.settingWidths(table.measuredWidths());
    return table.markdown();
}

void TableClipboard::write(const Block& block, Pasteboard& pasteboard)
{
    assertMainActor("TableClipboard::write");
    pasteboard.clearContents();
    pasteboard.declareTypes({tabSeparatedType(), Pasteboard::htmlType, Pasteboard::stringType});
    pasteboard.setString(tabSeparatedText(block), tabSeparatedType());
    pasteboard.setString(htmlText(block), Pasteboard::htmlType);
    // A single cell is offered as its bare text, so pasting it into ordinary text does not insert
    // a whole pipe table.
    const bool oneCell = block.size() == 1 && block.front().size() == 1;
    pasteboard.setString(oneCell ? unescapedPipes(block.front().front()) : markdownTable(block), Pasteboard::stringType);
}

std::optional<TableClipboard::Block> TableClipboard::read(Pasteboard& pasteboard)
{
    assertMainActor("TableClipboard::read");
    // Once this type is present its result is final, even for an empty string. HTML without a
    // readable table, by contrast, falls through to the plain text.
    if (const std::optional<QString> tsv = pasteboard.string(tabSeparatedType()))
        return readTabSeparated(*tsv);
    if (const std::optional<QString> html = pasteboard.string(Pasteboard::htmlType))
        if (std::optional<Block> rows = readHTMLTable(*html))
            return rows;
    const std::optional<QString> plain = pasteboard.string(Pasteboard::stringType);
    if (!plain || plain->isEmpty())
        return std::nullopt;
    // A pipe table has to be tried first, since readTabSeparated() accepts any text: a plain word
    // becomes a block of one cell.
    if (std::optional<Block> rows = readMarkdownTable(*plain))
        return rows;
    return readTabSeparated(*plain);
}

} // namespace zav
