/*
 * Checks how HTML tables become Markdown pipe tables: alone, with merged cells and among other
 * blocks. The cases give the grid of cells that the HTML should yield, and the expected text comes
 * from running that grid through TableClipboard::markdownTable. The comparison therefore covers
 * cell content, escaping and position, while the writer's own line layout can change without
 * touching the cases. The last test takes the same writer's output and checks the prefixes and
 * blank lines put around it.
 */
#include "editor/text/paste/HTMLMarkdown.h"

#include "tables/TableClipboard.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zav;

namespace {

using Grid = std::vector<std::vector<QString>>;

// The first row of the grid is the header. Cell texts are in the form the converter hands over, so
// a|b stands here as a\|b.
struct Case {
    const char* html;
    Grid cells; // the grid the pipe-table writer receives; empty: no table, and no result
};

} // namespace

TEST(HTMLMarkdownTable, ConvertsTablesThroughThePipeTableWriter)
{
    // A literal backslash before a pipe needs both escaped: the two characters \| in the HTML
    // become \\\|, three backslashes and the pipe.
    const Case cases[] = {
        {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>", {{"A", "B"}, {"1", "2"}}},
        // Without header cells the first row still heads the table.
        {"<table><tr><td>x</td><td>y</td></tr><tr><td>1</td><td>2</td></tr></table>", {{"x", "y"}, {"1", "2"}}},
        {"<table><thead><tr><th>H</th></tr></thead><tbody><tr><td>b</td></tr></tbody>"
         "<tfoot><tr><td>f</td></tr></tfoot></table>",
         {{"H"}, {"b"}, {"f"}}},
        {"<table><tr><td>only</td></tr></table>", {{"only"}}},
        {"<table><tr></tr><tr><td colspan=\"2\">wide</td></tr><tr><td>a</td><td>b</td></tr></table>", {{"wide", ""}, {"a", "b"}}},
        {"<table><tr><th>Name</th></tr><tr><td><b>bold</b> <a href=\"https://x.org\">link</a></td></tr></table>",
         {{"Name"}, {"**bold** [link](https://x.org)"}}},
        // A pipe never splits a cell, also inside a code span or after a literal backslash.
        {"<table><tr><th>a|b</th><th><code>x|y</code></th><th>\\|</th></tr></table>", {{"a\\|b", "`x\\|y`", "\\\\\\|"}}},
        // Paragraphs, line breaks and inner tables of a cell stay apart by a space.
        {"<table><tr><th>H</th></tr><tr><td><p>one</p><p>two</p></td></tr><tr><td>a<br>b<br><br>c</td></tr>"
         "<tr><td><table><tr><td>x</td><td>y</td></tr></table></td></tr></table>",
         {{"H"}, {"one two"}, {"a b c"}, {"x y"}}},
        {"<table><tr><td> </td></tr></table>", {{""}}},
        {"<table><caption>c</caption></table><p>x</p>", {}},
    };
    for (const Case& c : cases) {
        const auto result = HTMLMarkdown::markdown(QString::fromUtf8(c.html));
        // An empty grid expects no result at all, and the loop must move on before the result is
        // dereferenced.
        if (c.cells.empty()) {
            EXPECT_FALSE(result) << c.html;
            continue;
        }
        ASSERT_TRUE(result) << c.html;
        EXPECT_EQ(result->toStdString(), TableClipboard::markdownTable(c.cells).toStdString()) << c.html;
    }
}

TEST(HTMLMarkdownTable, KeepsEveryCellUnderItsHeaderAcrossSpans)
{
    // A spanning cell keeps its text in its first slot and leaves the others empty: with "a" over
    // two rows, the second row is "", b2, c2, so b2 stays under B. A rowspan of 3 with two rows
    // left ends at the last row, 0 reaches to the last row, and "x" or "-2" counts as 1.
    const Case cases[] = {
        {"<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td rowspan=\"2\">a</td><td>b1</td><td>c1</td></tr>"
         "<tr><td>b2</td><td>c2</td></tr></table>",
         {{"A", "B", "C"}, {"a", "b1", "c1"}, {"", "b2", "c2"}}},
        {"<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td colspan=\"2\" rowspan=\"2\">ab</td><td>c1</td></tr>"
         "<tr><td>c2</td></tr><tr><td>a3</td><td>b3</td><td>c3</td></tr></table>",
         {{"A", "B", "C"}, {"ab", "", "c1"}, {"", "", "c2"}, {"a3", "b3", "c3"}}},
        {"<table><tr><th>A</th><th>B</th></tr><tr><td>a1</td><td rowspan=\"3\">b</td></tr><tr><td>a2</td></tr></table>",
         {{"A", "B"}, {"a1", "b"}, {"a2", ""}}},
        {"<table><tr><th>A</th><th>B</th></tr><tr><td rowspan=\"0\">a</td><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></table>",
         {{"A", "B"}, {"a", "1"}, {"", "2"}, {"", "3"}}},
        {"<table><tr><td colspan=\"x\">a</td><td rowspan=\"-2\">b</td></tr><tr><td>1</td><td>2</td></tr></table>",
         {{"a", "b"}, {"1", "2"}}},
    };
    for (const Case& c : cases) {
        const auto result = HTMLMarkdown::markdown(QString::fromUtf8(c.html));
        ASSERT_TRUE(result) << c.html;
        EXPECT_EQ(result->toStdString(), TableClipboard::markdownTable(c.cells).toStdString()) << c.html;
    }
    // A huge span pads no further than a readable table.
    const auto wide = HTMLMarkdown::markdown("<table><tr><td colspan=\"100000\">a</td></tr></table>");
    ASSERT_TRUE(wide);
    // Leaves room for two lines, header and delimiter, of 256 columns: with a pipe at both ends
    // each line has 257, so 514 in all.
    EXPECT_LE(wide->count(u'|'), 2 * 257);
}

TEST(HTMLMarkdownTable, PlacesTablesAmongOtherBlocks)
{
    const QString table = TableClipboard::markdownTable({{"k"}, {"v"}});
    QString indented = table;
    // Two spaces, the width of the "- " marker, keep the table lines after the first inside the
    // list item.
    indented.replace(u'\n', QLatin1String("\n  "));
    EXPECT_EQ(HTMLMarkdown::markdown("<ul><li>Data:<table><tr><th>k</th></tr><tr><td>v</td></tr></table></li></ul>"),
              "- Data:\n\n  " + indented);
    EXPECT_EQ(HTMLMarkdown::markdown("<p>Before</p><table><tr><th>k</th></tr><tr><td>v</td></tr></table><p>After</p>"),
              "Before\n\n" + table + "\n\nAfter");
    EXPECT_EQ(HTMLMarkdown::markdown("<blockquote><table><tr><th>k</th></tr><tr><td>v</td></tr></table></blockquote>"),
              "> " + table.split(u'\n').join(QLatin1String("\n> ")));
}
