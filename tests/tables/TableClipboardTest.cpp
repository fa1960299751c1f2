/*
 * Checks the exchange of cell blocks with the pasteboard: a block is written as tab-separated
 * text, HTML and plain text at once, and read back from the first of these that yields cells. The
 * separate readers and writers are tested by themselves, then together through the board. All the
 * board tests use the one general pasteboard, so each must clear it or write to it before reading.
 */
#include "platform/Pasteboard.h"
#include "tables/TableClipboard.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using Block = TableClipboard::Block;

namespace {

// The board is shared by the whole process, so contents left by an earlier test would otherwise
// reach the next one.
Pasteboard& freshPasteboard()
{
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    return board;
}

// The types are declared together before any text is set. A new declaration also drops the earlier
// contents, which the preference test relies on when it leaves a type out, so declaring inside the
// loop would keep only the last text.
void put(Pasteboard& board, const std::vector<std::pair<QString, QString>>& strings)
{
    QStringList types;
    for (const auto& [type, text] : strings)
        types.append(type);
    board.declareTypes(types);
    for (const auto& [type, text] : strings)
        board.setString(text, type);
}

} // namespace

TEST(TableClipboard, WritesAllThreeFormsWithPipesUnescaped)
{
    Pasteboard& board = freshPasteboard();
    // The cell holds an escaped pipe, and all three forms show it bare. For a single cell the
    // plain text is just its text, so that it can be pasted into running text; a larger block
    // becomes a Markdown table there.
    TableClipboard::write({{"a\\|b"}}, board);
    EXPECT_EQ(board.string(TableClipboard::tabSeparatedType()), QString("a|b"));
    EXPECT_EQ(board.string(Pasteboard::htmlType), QString("<table><tr><td>a|b</td></tr></table>"));
    EXPECT_EQ(board.string(Pasteboard::stringType), QString("a|b"));

    TableClipboard::write({{"x", "y"}, {"1", "2"}}, board);
    EXPECT_EQ(board.string(Pasteboard::stringType), TableClipboard::markdownTable({{"x", "y"}, {"1", "2"}}));
    EXPECT_EQ(board.string(Pasteboard::stringType), QString("| x | y |\n|---|---|\n| 1 | 2 |"));
}

TEST(TableClipboard, TabSeparatedWriterQuotesCellsThatWouldSplit)
{
    struct Case {
        QString cell;
        QString written;
    };
    // A cell is quoted when it holds a tab, a quote or a line break, and inner quotes are doubled.
    // The escape before a pipe is removed without quoting.
    const std::vector<Case> cases{
        {"plain", "plain"},
        {"a\tb", "\"a\tb\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ronly", "\"cr\ronly\""}, // a lone carriage return would end the row on paste
        {"pipe \\| kept", "pipe | kept"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TableClipboard::tabSeparatedText({{c.cell}}), c.written) << c.cell.toStdString();
        // Whatever is written reads back as the same single cell.
        QString expected = c.cell;
        // Reading does not put the escape back, so the expected cell has the bare pipe.
        expected.replace("\\|", "|");
        EXPECT_EQ(TableClipboard::readTabSeparated(c.written), (Block{{expected}})) << c.cell.toStdString();
    }
    // Rows are not padded to equal length, and no line break follows the last one.
    EXPECT_EQ(TableClipboard::tabSeparatedText({{"a", "b"}, {"c"}}), QString("a\tb\nc"));
}

TEST(TableClipboard, ReadsTabSeparatedText)
{
    struct Case {
        QString text;
        Block rows;
    };
    // A final line break ends the last row and starts no new one, but a blank line in between is a
    // row with one empty cell. A quote has a meaning only at the start of a cell; text after the
    // closing quote is added to the cell, and an unclosed quote runs to the end.
    const std::vector<Case> cases{
        {"a\tb\n", {{"a", "b"}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        {"", {{""}}},
        {"a\t", {{"a", ""}}},
        {"a\r\nb", {{"a"}, {"b"}}},
        {"\"x\"\"y\"", {{"x\"y"}}},
        {"ab\"cd", {{"ab\"cd"}}},
        {"\"quoted\"tail\tz", {{"quotedtail", "z"}}},
        {"\"multi\nline\"\tz", {{"multi\nline", "z"}}},
        {"\"open", {{"open"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableClipboard::readTabSeparated(c.text), c.rows) << c.text.toStdString();
}

TEST(TableClipboard, HtmlRoundTripAndReading)
{
    EXPECT_EQ(TableClipboard::htmlText({{"a & b", "<x>"}}),
        QString("<table><tr><td>a &amp; b</td><td>&lt;x&gt;</td></tr></table>"));
    // Goes through the reader to show that entities are decoded and that uneven rows stay uneven.
    EXPECT_EQ(TableClipboard::readHTMLTable(TableClipboard::htmlText({{"a & b", "<x>", "\"q\""}, {"2"}})),
        (Block{{"a & b", "<x>", "\"q\""}, {"2"}}));

    struct Case {
        QString html;
        std::optional<Block> rows;
    };
    // Rows outside a table do not count, nor does a table without cells. Tag names match in either
    // case and may have attributes. Inner tags are dropped, a line break tag becomes a space, and
    // runs of white space shrink to one. Entities are decoded once, so a doubly escaped less-than
    // sign stays an entity.
    const std::vector<Case> cases{
        {"<tr><td>a</td></tr>", std::nullopt},
        {"<TABLE><tr></tr><tr> </tr></TABLE>", std::nullopt},
        {"<table><tr><td>a<br/>b</td><td>&amp;lt;</td></tr></table>", Block{{"a b", "&lt;"}}},
        {"<table><TR class=x><TH>h</TH><td>  many \n  spaces </td></TR></table>", Block{{"h", "many spaces"}}},
        {"<table><tr><td><b>bold</b>&nbsp;x</td></tr></table>", Block{{"bold x"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableClipboard::readHTMLTable(c.html), c.rows) << c.html.toStdString();
}

TEST(TableClipboard, ReadPrefersTabSeparatedThenHtmlThenText)
{
    Pasteboard& board = freshPasteboard();
    put(board, {{TableClipboard::tabSeparatedType(), "t1\tt2"}, {Pasteboard::htmlType, "<table><tr><td>h</td></tr></table>"},
                   {Pasteboard::stringType, "s"}});
    EXPECT_EQ(TableClipboard::read(board), (Block{{"t1", "t2"}}));

    put(board, {{Pasteboard::htmlType, "<table><tr><td>h</td></tr></table>"}, {Pasteboard::stringType, "s"}});
    EXPECT_EQ(TableClipboard::read(board), (Block{{"h"}}));

    // HTML without cells is passed over, and the plain text is read instead. As a Markdown table
    // it loses its delimiter row but keeps the escape in its cells.
    put(board, {{Pasteboard::htmlType, "<table></table>"}, {Pasteboard::stringType, "| a | b |\n|---|---|\n| 1 \\| 2 | 3 |\n"}});
    EXPECT_EQ(TableClipboard::read(board), (Block{{"a", "b"}, {"1 \\| 2", "3"}}));

    // Plain text that is no Markdown table is read as tab-separated text.
    put(board, {{Pasteboard::stringType, "x\ty"}});
    EXPECT_EQ(TableClipboard::read(board), (Block{{"x", "y"}}));

    // An empty string on the board gives no block, although readTabSeparated alone turns it into
    // one empty cell.
    put(board, {{Pasteboard::stringType, ""}});
    EXPECT_EQ(TableClipboard::read(board), std::nullopt);
    freshPasteboard();
    EXPECT_EQ(TableClipboard::read(board), std::nullopt);
}

TEST(TableClipboard, WrittenBlocksReadBackUnchanged)
{
    Pasteboard& board = freshPasteboard();
    // None of these cells has a pipe, since an escaped one would come back bare. The second block
    // needs quoting for its tab, quote and line break.
    const std::vector<Block> blocks{
        {{"a", "b"}, {"c", "d"}},
        {{"tab\there", "quote\"d"}, {"line\nbreak", ""}},
        {{"only"}},
    };
    for (const Block& block : blocks) {
        TableClipboard::write(block, board);
        EXPECT_EQ(TableClipboard::read(board), block);
    }
}

TEST(TableClipboard, MarkdownTableOfAGrid)
{
    // A grid without any cell has no header to write, so the result is empty.
    EXPECT_EQ(TableClipboard::markdownTable({}), QString());
    EXPECT_EQ(TableClipboard::markdownTable({{}, {}}), QString());
    // The longest row decides the column count; short rows are padded; pipes and line
    // breaks are made safe.
    EXPECT_EQ(TableClipboard::markdownTable({{"Name"}, {"a|b", "two\nlines"}}),
        QString("| Name |           |\n|------|-----------|\n| a\\|b | two lines |"));
    // The result reads back as the same grid.
    const Block grid{{"h1", "h2"}, {"x", "y"}};
    // The delimiter row is left out when reading, and the padding is trimmed away.
    EXPECT_EQ(TableClipboard::readMarkdownTable(TableClipboard::markdownTable(grid)), grid);
}
