/*
 * Checks how a pipe table is read out of a longer text at a given location, how it is written
 * back, and how cells, rows, columns and widths are edited. Most tests parse a small literal,
 * apply one call and compare either plain cell texts or the whole table by equality. Edits here
 * return a new table and leave the source as it was, so one parsed table can serve many checks;
 * storeCell alone changes its object in place. A request that cannot be met is expected to return
 * an equal table rather than fail.
 */
#include "tables/MarkdownTable.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <limits>

using namespace zav;

namespace zav {
// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// CellPosition; in the unnamed namespace below it would not be found for that type.
void PrintTo(const CellPosition& p, std::ostream* os)
{
    *os << "(" << p.row << ", " << p.column << ")";
}
} // namespace zav

namespace {

using Texts = std::vector<std::vector<QString>>;
using Align = MarkdownTable::Alignment;

// Parses at location 0, so the text must begin with the table. A failed parse is recorded but does
// not stop the test: the caller goes on with an empty table, and should therefore assert sizes
// before it indexes rows or columns.
MarkdownTable table(const QString& text)
{
    auto t = MarkdownTable::parse(text, 0);
    EXPECT_TRUE(t.has_value()) << text.toStdString();
    return t.value_or(MarkdownTable{});
}

// Drops the source ranges, so that parsed cells and edited cells compare equal when only their
// texts match.
std::vector<QString> rowTexts(const std::vector<MarkdownTable::Cell>& cells)
{
    std::vector<QString> out;
    for (const auto& c : cells)
        out.push_back(c.text);
    return out;
}

// Keeps each row at its own length, so a row with missing cells shows up as a shorter list and not
// as one padded with empty texts.
Texts bodyTexts(const MarkdownTable& t)
{
    Texts out;
    for (const auto& r : t.rows)
        out.push_back(rowTexts(r));
    return out;
}

} // namespace

TEST(MarkdownTable, FindsTheTableAroundALocation)
{
    // Offsets in this text: the header starts at 7, the delimiter row at 17 and the body row at
    // 27. The table's range is therefore 7 with length 29, which ends before the line break at 36.
    const QString text = "intro\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nafter | x\n";
    const qsizetype header = text.indexOf("| a");
    const qsizetype delimiter = text.indexOf("|---");
    const qsizetype body = text.indexOf("| 1");
    // One location on each line of the table: its first character, one inside the delimiter row,
    // and the closing pipe of the last row. All three must give the same table.
    for (qsizetype location : {header, delimiter + 3, body + 8}) {
        const auto t = MarkdownTable::parse(text, location);
        ASSERT_TRUE(t) << location;
        EXPECT_EQ(t->range, (TextRange{header, body + 9 - header}));
        EXPECT_EQ(rowTexts(t->header), (std::vector<QString>{"a", "b"}));
        // A cell's range covers the trimmed text alone: b is the seventh character of the header
        // line, so its range starts at header + 6 with length 1.
        EXPECT_EQ(t->header[1].range, (TextRange{header + 6, 1}));
        EXPECT_EQ(bodyTexts(*t), (Texts{{"1", "2"}}));
        EXPECT_EQ(t->columns[1].alignment, Align::center);
    }
    // The first paragraph and the line after the blank line are outside the table, even though the
    // latter has a pipe. Locations before 0 or beyond the text's size give no table.
    EXPECT_FALSE(MarkdownTable::parse(text, 0));
    EXPECT_FALSE(MarkdownTable::parse(text, text.indexOf("after")));
    EXPECT_FALSE(MarkdownTable::parse(text, -1));
    EXPECT_FALSE(MarkdownTable::parse(text, text.size() + 1));
}

TEST(MarkdownTable, RejectsWhatIsNoTable)
{
    const QString cases[] = {
        "| a | b |\n|---|\n| 1 | 2 |",      // delimiter cell count differs
        "|---|---|\n|---|---|",             // header is itself a delimiter row
        "| a |\n| x |",                     // no delimiter row
        "| a |",                            // one line
        "| a |\n|:|",                       // lone colon
        "| a |\n|::|",                      // two colons
        "| a |\n|-:-|",                     // colon between dashes
        "| a |\n| |",                       // empty delimiter cell
    };
    for (const auto& text : cases)
        EXPECT_FALSE(MarkdownTable::parse(text, 0)) << text.toStdString();
}

// The header is the line right above the delimiter row, as GFM (cmark-gfm) reads it: lines above
// it stay a paragraph, pipes or not, and a header or delimiter row may lack pipes of its own. A
// line inside a table's rows starts no table; a heading or a setext underline is no table's.
TEST(MarkdownTable, FindsTheHeaderGfmFindsAboveTheDelimiterRow)
{
    // The location is given as a piece of text and looked up with indexOf, so it must first occur
    // at the line that is meant. Cells are listed with the header as the first row.
    const struct {
        QString text;
        QString at;     // the line whose start is the location
        QString header; // the table's first line, empty for no table
        Texts cells;    // header and body rows
    } cases[] = {
        {"| stray text\n| Name | Value |\n|---|---|\n| a | 1 |", "| Name", "| Name", {{"Name", "Value"}, {"a", "1"}}},
        {"| stray text\n| Name | Value |\n|---|---|\n| a | 1 |", "| a", "| Name", {{"Name", "Value"}, {"a", "1"}}},
        {"| stray text\n| Name | Value |\n|---|---|\n| a | 1 |", "| stray", "", {}},
        {"x | y\n| a |\n|---|\n| 1 |", "|---|", "| a |", {{"a"}, {"1"}}},
        {"one | two\nmore\n| a | b |\n|---|---|", "| a", "| a", {{"a", "b"}}},
        {"Fruit\n------|\nApple\n", "Fruit", "Fruit", {{"Fruit"}, {"Apple"}}},
        {"Fruit\n------|\nApple\n", "Apple", "Fruit", {{"Fruit"}, {"Apple"}}},
        {"Intro\nFruit\n------|\n| Apple |\n", "------", "Fruit", {{"Fruit"}, {"Apple"}}},
        {"Intro\nFruit\n------|\n| Apple |\n", "Intro", "", {}},
        {"| a |\n:-:\n| b |", "| b", "| a", {{"a"}, {"b"}}},
        {"a\n:--\nb", "b", "a", {{"a"}, {"b"}}},
        {"| x |\n|---|\n| a |\n|---|\n| c |", "| c", "| x", {{"x"}, {"a"}, {"---"}, {"c"}}},
        {"| a |\n---\n", "| a", "", {}},          // a heading's underline
        {"Fruit\n------\nApple\n", "Apple", "", {}}, // the same
        {"# T | x\n---|---\n", "---", "", {}},      // a heading is no header
        {"- a | b\n--|--\n", "--", "", {}},         // nor a list item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " at " + c.at.toStdString());
        const qsizetype at = c.text.indexOf(c.at);
        // Guards against a location text that does not occur, which would turn into location -1
        // and make a case that expects no table pass for the wrong reason.
        ASSERT_GE(at, 0);
        const std::optional<MarkdownTable> t = MarkdownTable::parse(c.text, at);
        if (c.header.isEmpty()) {
            // The message is evaluated only when the expectation fails, that is when t holds a
            // table, so reading through it here is valid.
            EXPECT_FALSE(t) << "found a table at " << t->range.location;
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->range.location, c.text.indexOf(c.header));
        // Row 0 is the header and body rows count from 1, and both corners are included, so
        // bodyRowCount() is the index of the last row and columnCount() - 1 that of the last
        // column.
        EXPECT_EQ(t->texts({0, 0}, {t->bodyRowCount(), t->columnCount() - 1}), c.cells);
        // Every line of the table finds the same table.
        for (qsizetype i = t->range.location; i <= t->range.end(); ++i)
            EXPECT_EQ(MarkdownTable::parse(c.text, i), t) << i;
    }
}

TEST(MarkdownTable, ReadsDelimiterCellsAndPrefixes)
{
    // The quote marker before each line is kept as the line prefix and is not part of a cell.
    // Column widths count dashes without colons and are at least 3: the cells here have 1, 2, 3
    // and 1 dashes, and all four read as 3.
    const auto t = table("> | a | b | c | d |\n> |:-|--:|:---:|-|\n> | 1 |");
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_EQ(t.columns[0], (MarkdownTable::Column{Align::left, 3}));
    EXPECT_EQ(t.columns[1], (MarkdownTable::Column{Align::right, 3}));
    EXPECT_EQ(t.columns[2], (MarkdownTable::Column{Align::center, 3}));
    EXPECT_EQ(t.columns[3], (MarkdownTable::Column{Align::natural, 3}));
    EXPECT_EQ(t.linePrefix, "> ");
    // Outer pipes may be missing on all the lines, and five dashes give width 5. A header and a
    // delimiter row alone already make a table.
    EXPECT_EQ(table("a | b\n---|-----\nx").columns[1].width, 5);
    EXPECT_TRUE(table("| a |\n|---|").rows.empty());
}

TEST(MarkdownTable, SplitsRowsWithEscapes)
{
    struct Case {
        QString row;
        std::vector<QString> cells;
    };
    // In the text itself a pipe after one backslash is part of the cell, and the backslash is
    // kept. After two backslashes the pipe is a separator again, because the first one escapes the
    // second. Backticks do not protect a pipe. A lone pipe gives one empty cell.
    const Case cases[] = {
        {"| a | b |", {"a", "b"}},
        {"a | b", {"a", "b"}},
        {"|", {""}},
        {"| a \\| b | c |", {"a \\| b", "c"}},
        {"| a | b \\|", {"a", "b \\|"}},
        {"| a | b \\\\|", {"a", "b \\\\"}},
        {"| `x|y` |", {"`x", "y`"}},
        {"| a |  |", {"a", ""}},
        {"| a | b | c |", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // The table has one column, so the cases with two or three cells also show that a row
        // keeps cells beyond the column count.
        const auto t = table("| h |\n|---|\n" + c.row);
        ASSERT_EQ(t.rows.size(), 1u) << c.row.toStdString();
        EXPECT_EQ(rowTexts(t.rows[0]), c.cells) << c.row.toStdString();
    }
}

TEST(MarkdownTable, CellPositionUnderLocation)
{
    // Each line is 9 characters plus a line break, so the rows start at 0, 10 and 20 and the
    // text's size is 29.
    const QString text = "| a | b |\n|---|---|\n| 1 | 2 |";
    const auto t = table(text);
    struct Case {
        qsizetype location;
        std::optional<CellPosition> expected;
    };
    // Locations 12 and 16 lie in the delimiter row, which has no row index of its own and maps to
    // the header cell above. The end of the text still belongs to the last cell, while one further
    // has no position.
    const Case cases[] = {
        {0, CellPosition{0, 0}},  {6, CellPosition{0, 1}},  {12, CellPosition{0, 0}},
        {16, CellPosition{0, 1}}, {22, CellPosition{1, 0}}, {26, CellPosition{1, 1}},
        {text.size(), CellPosition{1, 1}}, {text.size() + 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.cellPosition(c.location, text), c.expected) << c.location;
    // The text passed in may be shorter than the one the table was parsed from; a location beyond
    // its end gives no position.
    EXPECT_FALSE(t.cellPosition(25, "| a"));
}

TEST(MarkdownTable, WritesAlignedRowsAndRoundTrips)
{
    // Column 0 is 5 wide because of apple, plus a space on each side, so its delimiter has 7
    // characters with the colon included. The short row is filled up with a blank cell. The third
    // cell of the last row has no column, so it is written without one and does not widen
    // anything.
    const auto t = table("|Name|Qty|\n|:-|-:|\n|apple|1|\n|pear|\n|a|b|extra|");
    const QString expected = "| Name  | Qty |\n"
                             "|:------|----:|\n"
                             "| apple |   1 |\n"
                             "| pear  |     |\n"
                             "| a     |   b | extra |";
    EXPECT_EQ(t.markdown(), expected);
    // Written text is a fixed point: parsing and writing it once more changes nothing, so repeated
    // saves do not alter the table.
    EXPECT_EQ(table(expected).markdown(), expected);
    // A centred column needs two colons and at least three dashes, 5 characters in all. That
    // leaves 3 for the text between the two outer spaces, so the single letter gets one more space
    // on each side.
    EXPECT_EQ(table("| a | b |\n|:---:|---|\n| x | y |").markdown(), "|  a  | b |\n|:---:|---|\n|  x  | y |");
}

TEST(MarkdownTable, StoredWidthsSurviveAWrite)
{
    // The first delimiter cell is a colon and 7 dashes. Its width is 7, but it takes 8 characters
    // when written, which is why storedWidths and delimiterWidths differ for this column.
    const QString text = "| a | b |\n|:-------|----|\n| 1 | 2 |";
    EXPECT_EQ(MarkdownTable::storedWidths(text, 0), (std::vector<qint64>{7, 4}));
    EXPECT_FALSE(MarkdownTable::storedWidths("no table", 0));
    const auto t = table(text);
    const auto weights = t.columnWeights();
    ASSERT_TRUE(weights);
    // A weight is the column's share of all dashes: 7 out of 7 + 4.
    EXPECT_DOUBLE_EQ((*weights)[0], 7.0 / 11);
    EXPECT_EQ(t.delimiterWidths(), (std::vector<qint64>{8, 4}));
    // The cells need only 3 characters, yet writing keeps the wider dashes, so widths held in the
    // delimiter row are not lost.
    EXPECT_EQ(MarkdownTable::storedWidths(t.markdown(), 0), (std::vector<qint64>{7, 4}));
    // Equal widths carry no proportions, and neither does a single column, so no weights are
    // returned however many dashes there are.
    EXPECT_FALSE(table("| a | b |\n|----|----|").columnWeights());
    EXPECT_FALSE(table("| a |\n|-----|").columnWeights());
    // The widths passed in count the colon, as delimiterWidths does: 10 for the left-aligned
    // column leaves 9 dashes, and 2 is raised to the minimum of 3. A list whose length is not the
    // column count changes nothing.
    EXPECT_EQ(t.settingWidths({10, 2}).columns[0].width, 9);
    EXPECT_EQ(t.settingWidths({10, 2}).columns[1].width, 3);
    EXPECT_EQ(t.settingWidths({10}), t);
}

TEST(MarkdownTable, ScaledWidthsShareTheNaturalLength)
{
    const auto t = table("| aaaa | b |\n|---|---|\n| 1 | 2 |");
    // A measured width is the longest text plus two spaces: 4 + 2 for the first column and 1 + 2
    // for the second.
    EXPECT_EQ(t.measuredWidths(), (std::vector<qint64>{6, 3}));
    // The sum of the measured widths, 9, is shared out in the ratio of the arguments: 200 to 100
    // gives 6 and 3. Only the ratio matters, so any unit will do.
    const auto scaled = t.scaledWidths({200, 100});
    EXPECT_EQ(scaled.columns[0].width, 6);
    EXPECT_EQ(scaled.columns[1].width, 3);
    // With no positive width to share by, or with too few widths, the table stays as it is.
    EXPECT_EQ(t.scaledWidths({0, 0}), t);
    EXPECT_EQ(t.scaledWidths({std::nan(""), 0}), t);
    EXPECT_EQ(t.scaledWidths({100}), t);
    // An infinite width gets no share: its column falls to the minimum of 3, and the finite one
    // receives the full 9. The division must not be allowed to spread a NaN to the other column.
    const auto inf = t.scaledWidths({std::numeric_limits<double>::infinity(), 10});
    EXPECT_EQ(inf.columns[0].width, 3);
    EXPECT_EQ(inf.columns[1].width, 9);
}

TEST(MarkdownTable, CellMarkdownMakesOneSafeLine)
{
    // A cell must fit on one line, so the carriage return and the line feed each become a space;
    // that is why the pair leaves two. A pipe that is already escaped is not escaped again.
    // Trimming also takes tabs and no-break spaces.
    const std::pair<QString, QString> cases[] = {
        {"a\nb | c", "a b \\| c"},
        {"x \\| y", "x \\| y"},
        {"|", "\\|"},
        {"  a\r\nb  ", "a  b"},
        {"\tpad\u00a0", "pad"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(MarkdownTable::cellMarkdown(input), expected) << input.toStdString();
}

TEST(MarkdownTable, CellEdits)
{
    // The first body row lacks its second cell, which is what the calls below treat differently.
    const auto t = table("| a | b |\n|---|---|\n| 1 |\n| 3 | 4 |");
    // Row 2 here is rows[1], since row 0 is the header. The new text is escaped, and its range is
    // NotFoundRange because it has no place in the source text. A missing cell is not created: the
    // call on row 1, column 1 changes nothing.
    const auto set = t.settingCell(2, 1, "x|y");
    EXPECT_EQ(set.rows[1][1], (MarkdownTable::Cell{"x\\|y", NotFoundRange}));
    EXPECT_EQ(t.settingCell(1, 1, "no cell"), t);
    EXPECT_EQ(t.settingCell(9, 0, "no row"), t);

    auto stored = t;
    // Takes the row before the column and stores the text as given, with the pipe unescaped.
    // Unlike settingCell it adds the missing cell, but only within the table's columns and rows:
    // column 2 and row 3 do not exist, so the next two calls do nothing.
    stored.storeCell("x|y", 1, 1);
    EXPECT_EQ(bodyTexts(stored), (Texts{{"1", "x|y"}, {"3", "4"}}));
    stored.storeCell("z", 1, 2);
    stored.storeCell("z", 3, 0);
    EXPECT_EQ(bodyTexts(stored), (Texts{{"1", "x|y"}, {"3", "4"}}));

    // The corners may come in any order, and a column beyond the last is cut back to it. Clearing
    // a short row also gives it the cells it lacked within the range.
    EXPECT_EQ(bodyTexts(t.clearingRange({1, 1}, {0, 0})), (Texts{{"", ""}, {"3", "4"}}));
    EXPECT_EQ(rowTexts(t.clearingRange({0, 0}, {0, 9}).header), (std::vector<QString>{"", ""}));
    // A missing cell reads as an empty text, so the block is rectangular. A range wholly below the
    // table gives no rows at all.
    EXPECT_EQ(t.texts({0, 0}, {2, 1}), (Texts{{"a", "b"}, {"1", ""}, {"3", "4"}}));
    EXPECT_EQ(t.texts({5, 0}, {9, 1}), Texts{});
}

TEST(MarkdownTable, FillDownAndRight)
{
    const auto t = table("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n| 7 |");
    // The top row of the range is copied into the rows below it, and the short last row grows to
    // take the value in column 1.
    EXPECT_EQ(bodyTexts(t.fillDown({1, 0}, {3, 1})), (Texts{{"1", "2", "3"}, {"1", "2", "6"}, {"1", "2"}}));
    // A range of one row has no source inside it, so it takes the value from the row above: 3
    // moves down over 6. The header has nothing above it and stays.
    EXPECT_EQ(bodyTexts(t.fillDown({2, 2}, {2, 2})), (Texts{{"1", "2", "3"}, {"4", "5", "3"}, {"7"}}));
    EXPECT_EQ(t.fillDown({0, 0}, {0, 0}), t);
    // Sideways it works alike: the first column of the range is the source, and a single column
    // copies from its left neighbour. In the last row that adds a second 7. Column 0 has no
    // neighbour and stays.
    EXPECT_EQ(bodyTexts(t.fillRight({1, 0}, {2, 2})), (Texts{{"1", "1", "1"}, {"4", "4", "4"}, {"7"}}));
    EXPECT_EQ(bodyTexts(t.fillRight({3, 1}, {3, 1})), (Texts{{"1", "2", "3"}, {"4", "5", "6"}, {"7", "7"}}));
    EXPECT_EQ(t.fillRight({1, 0}, {1, 0}), t);
}

TEST(MarkdownTable, PasteGrowsTheTable)
{
    const auto t = table("| a |\n|---|\n| 1 |");
    // A 2 by 2 block is put on a table of one row and one column, so a row and a column are added.
    // The short second row of the block is filled with an empty text, pipes are escaped, and the
    // new column gets an empty header and no alignment.
    const auto pasted = t.paste({{"x", "y|z"}, {"w"}}, 1, 0);
    EXPECT_EQ(bodyTexts(pasted), (Texts{{"x", "y\\|z"}, {"w", ""}}));
    EXPECT_EQ(pasted.columns[1], (MarkdownTable::Column{Align::natural, 5}));
    EXPECT_EQ(rowTexts(pasted.header), (std::vector<QString>{"a", ""}));
    // A negative row, a block of empty rows and an empty block leave the table unchanged.
    EXPECT_EQ(t.paste({{"x"}}, -1, 0), t);
    EXPECT_EQ(t.paste({{}, {}}, 1, 0), t);
    EXPECT_EQ(t.paste({}, 1, 0), t);
}

TEST(MarkdownTable, ColumnAndRowStructure)
{
    const auto t = table("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 |\n| 5 | 6 |");
    // Positions outside the table are moved to its nearer edge: 9 appends and -3 inserts in front.
    // A short row gets its new cell at its own end, so the row with 3 has two cells and not three.
    const auto inserted = t.insertColumn(9);
    EXPECT_EQ(inserted.columns.size(), 3u);
    EXPECT_EQ(bodyTexts(inserted), (Texts{{"1", "2", ""}, {"3", ""}, {"5", "6", ""}}));
    EXPECT_EQ(bodyTexts(t.insertColumn(-3)), (Texts{{"", "1", "2"}, {"", "3"}, {"", "5", "6"}}));
    // A row that lacks the deleted column keeps its cells. Deleting needs a column that exists;
    // its index is not moved to the edge as it is for an insertion.
    EXPECT_EQ(bodyTexts(t.deleteColumn(1)), (Texts{{"1"}, {"3"}, {"5"}}));
    EXPECT_EQ(t.deleteColumn(2), t);
    // Rows are counted from the first body row here, not from the header as in settingCell. The
    // target is limited to the last row, but a source row that does not exist means no move.
    EXPECT_EQ(bodyTexts(t.moveRow(0, 99)), (Texts{{"3"}, {"5", "6"}, {"1", "2"}}));
    EXPECT_EQ(bodyTexts(t.moveRow(2, 0)), (Texts{{"5", "6"}, {"1", "2"}, {"3"}}));
    EXPECT_EQ(t.moveRow(3, 0), t);
}

TEST(MarkdownTable, SortsNumbersThenTextsWithEmptiesLast)
{
    const auto t = table("| v |\n|---|\n| 10 |\n| apple |\n|  |\n| 9 |\n| Banana |");
    // The order lists body row indices, from 0. Descending order turns numbers and texts round but
    // still leaves the empty cell, row 2, at the end, so it is not the ascending list reversed.
    EXPECT_EQ(t.sortOrder(0, true), (std::vector<qint64>{3, 0, 1, 4, 2}));
    EXPECT_EQ(t.sortOrder(0, false), (std::vector<qint64>{4, 1, 0, 3, 2}));
    EXPECT_EQ(bodyTexts(t.sorted(0, true)), (Texts{{"9"}, {"10"}, {"apple"}, {"Banana"}, {""}}));
    // Without such a column the rows keep their order.
    EXPECT_EQ(t.sortOrder(3, true), (std::vector<qint64>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.sorted(3, true), t);
    // Equal keys keep their order; text compares without regard to case and digits by value.
    const auto ties = table("| v | n |\n|---|---|\n| b | 1 |\n| a2 | 2 |\n| B | 3 |\n| a10 | 4 |");
    // a2 comes before a10 because 2 is less than 10, and b stays before B because they compare
    // equal and row 0 came first.
    EXPECT_EQ(ties.sortOrder(0, true), (std::vector<qint64>{1, 3, 0, 2}));
}

TEST(MarkdownTable, NumericValueOfCellTexts)
{
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // A percent sign divides by 100, the sign may stand before or after the currency symbol, and
    // commas and outer white space are ignored. The whole text must be a finite number: an
    // overflow, the words nan and inf, trailing letters, inner spaces and digits outside ASCII
    // give no value.
    const Case cases[] = {
        {"12%", 0.12},          {"\u2212$1,200.50", -1200.5}, {"$-5", -5}, {" 42\t", 42},
        {"+3e2", 300},          {"1 2", std::nullopt},        {"%", std::nullopt}, {"", std::nullopt},
        {"1e999", std::nullopt}, {"nan", std::nullopt},       {"inf", std::nullopt}, {"12abc", std::nullopt},
        {"\u20ac7", 7},         {"\u0661", std::nullopt},     {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = MarkdownTable::numericValue(c.text);
        // Stops unless both sides agree on having a value, so that the expected value can be read
        // below.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text.toStdString();
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text.toStdString();
        }
    }
}

TEST(MarkdownTable, CellRangeContainsCornersInAnyOrder)
{
    // The first corner is below and to the right of the second. The range still covers rows 1 to 3
    // and columns 0 to 2, edges included.
    const MarkdownTable::CellRange range{{3, 2}, {1, 0}};
    EXPECT_TRUE(range.contains(1, 0));
    EXPECT_TRUE(range.contains(3, 2));
    EXPECT_TRUE(range.contains(2, 1));
    EXPECT_FALSE(range.contains(0, 1));
    EXPECT_FALSE(range.contains(2, 3));
}

TEST(MarkdownTable, ReadsWindowsLineEndings)
{
    const QString text = "| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n\r\nnext";
    const auto t = MarkdownTable::parse(text, text.indexOf("2"));
    ASSERT_TRUE(t);
    EXPECT_EQ(bodyTexts(*t), (Texts{{"1", "2"}}));
    // The range ends after the last pipe and leaves out the carriage return, which belongs to the
    // line ending and not to the last row.
    EXPECT_EQ(t->range, (TextRange{0, text.indexOf("2 |") + 3}));
    EXPECT_EQ(t->cellPosition(text.indexOf("2"), text), (CellPosition{1, 1}));
    // On the LF of a CR LF pair the location still belongs to the line the pair ends.
    EXPECT_TRUE(MarkdownTable::parse(text, text.indexOf("\n")));
}

// GFM keeps a line without pipes after a table's rows as one more row, unless it is blank or
// starts another block; the table then goes on through pipe lines below it. Each such row is
// found from any of the table's lines, and a table is found from the row.
TEST(MarkdownTable, ALineWithoutPipesAfterTheRowsIsARow)
{
    // The opening paragraph gives a location above the table, where the loop checks that nothing
    // is found.
    const QString head = QStringLiteral("Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const struct {
        QString after; // the lines after the table's first body row
        Texts rows;    // the body rows found
    } cases[] = {
        {"last\n", {{"1", "2"}, {"last"}}},
        {"last\n| 3 | 4 |\n\nEnd.\n", {{"1", "2"}, {"last"}, {"3", "4"}}},
        {"one\n   two\n#nohead\n-x\n<b>bold</b>\n=== x\n", {{"1", "2"}, {"one"}, {"two"}, {"#nohead"}, {"-x"}, {"<b>bold</b>"}, {"=== x"}}},
        {"\nlast\n", {{"1", "2"}}},
        {" \t \nlast\n", {{"1", "2"}}},
        {"# Heading\n", {{"1", "2"}}},
        {"> quote\n", {{"1", "2"}}},
        {"- item\n", {{"1", "2"}}},
        {"-\n", {{"1", "2"}}},
        {"+ item\n", {{"1", "2"}}},
        {"* item\n", {{"1", "2"}}},
        {"12) item\n", {{"1", "2"}}},
        {"```\ncode\n```\n", {{"1", "2"}}},
        {"~~~\n", {{"1", "2"}}},
        {"***\n", {{"1", "2"}}},
        {"- - -\n", {{"1", "2"}}},
        {"    indented code\n", {{"1", "2"}}},
        {"<!-- zav:table\nname: T\n-->\n", {{"1", "2"}}},
        {"<div>\n", {{"1", "2"}}},
        {"</DIV>\n", {{"1", "2"}}},
        {"<pre>\n", {{"1", "2"}}},
        {"<?php\n", {{"1", "2"}}},
    };
    for (const auto& c : cases) {
        const QString text = head + c.after;
        SCOPED_TRACE(text.toStdString());
        const qsizetype start = text.indexOf(QStringLiteral("| a"));
        const auto t = MarkdownTable::parse(text, start);
        ASSERT_TRUE(t);
        EXPECT_EQ(bodyTexts(*t), c.rows);
        // Every line of the table finds it, a line after it does not.
        qsizetype end = start;
        // Steps over the header, the delimiter row and the body rows to the start of the next
        // line. With one body row it goes from 7 to 17, 27 and 37. Every line stepped over must
        // end in a line break, or indexOf returns -1 and the count starts again at 0.
        for (qsizetype i = 0; i < static_cast<qsizetype>(c.rows.size()) + 2; ++i)
            end = text.indexOf(u'\n', end) + 1;
        EXPECT_EQ(t->range, (TextRange{start, end - 1 - start}));
        for (qsizetype at = start; at < end; ++at) {
            const auto found = MarkdownTable::parse(text, at);
            ASSERT_TRUE(found) << at;
            EXPECT_EQ(found->range, t->range) << at;
        }
        // When the table's last line ends the text, there is no following line to try.
        if (end < text.size()) {
            EXPECT_FALSE(MarkdownTable::parse(text, end)) << "the line after the table";
        }
        EXPECT_FALSE(MarkdownTable::parse(text, 0)) << "the paragraph before it";
    }
    // The row's cell maps to its line; a line without pipes is one cell.
    const QString text = head + QStringLiteral("last\n");
    const auto t = MarkdownTable::parse(text, text.indexOf(QStringLiteral("last")));
    ASSERT_TRUE(t);
    // The range covers just the four letters, and position 2 counts the header as row 0, so it is
    // rows[1].
    EXPECT_EQ(t->rows[1][0].range, (TextRange{text.indexOf(QStringLiteral("last")), 4}));
    EXPECT_EQ(t->cellPosition(text.indexOf(QStringLiteral("last")) + 2, text), (CellPosition{2, 0}));
    // In a block quote the row shares the table's quote markers; a line outside the quote ends it.
    EXPECT_EQ(bodyTexts(table(QStringLiteral("> | a |\n> |---|\n> | 1 |\n> last\nout\n"))), (Texts{{"1"}, {"last"}}));
    // A paragraph without a table above it is no table.
    EXPECT_FALSE(MarkdownTable::parse(QStringLiteral("one\ntwo\nthree\n"), 9));
}
