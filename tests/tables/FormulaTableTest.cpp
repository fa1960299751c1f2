/*
 * Follows a FormulaTable from Markdown text through edits and recalculation back to Markdown.
 * read() joins the table at a position with its zav:table comment. The edits return a changed
 * copy, and recalculated() then fills the cells with results, growing or shrinking the table for
 * spills. Edits also record referenceEdits, which recalculateDependents() uses to correct and
 * recompute the other tables of the text. Row 0 is the header in cell positions, whereas
 * insertRow, deleteRow and moveRow count from the first body row.
 */
#include "formula/FormulaParser.h"
#include "tables/FormulaTable.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Comparing parsed expressions makes spacing irrelevant: "=C2*2" and "C2 * 2" are equal.
FormulaExpression parsedFormula(const QString& text)
{
    return FormulaParser::parse(text);
}

FormulaTable readAt(const QString& text, const QString& needle)
{
    // An empty range at the first occurrence of the needle is enough to find the table around it.
    // The check does not end the test; an empty table is returned on failure.
    const std::optional<FormulaTable> table = FormulaTable::read(text, {text.indexOf(needle), 0});
    EXPECT_TRUE(table) << needle.toStdString();
    return table.value_or(FormulaTable{});
}

// Two body rows whose totals, 6 and 20, already match the formulas. The final line break lies
// outside the range of the table and its comment.
const QString sales = "| Item | Qty | Price | Total |\n"
                      "|---|---|---|---|\n"
                      "| a | 2 | 3 | 6 |\n"
                      "| b | 4 | 5 | 20 |\n"
                      "<!-- zav:table\n"
                      "name: Sales\n"
                      "D2:D = B * C\n"
                      "-->\n";

} // namespace

TEST(FormulaTable, LocatesItsComment)
{
    const QString table = "| a | b |\n|---|---|\n| 1 | 2 |\n";
    struct Case {
        QString after;
        bool hasComment;
    };
    // One line may stand between the table and its comment if it is blank or holds just a quote
    // mark; two blank lines or a heading break the link. The comment also has to be closed and its
    // marker in lower case.
    const std::vector<Case> cases{
        {"<!-- zav:table\nname: T\n-->", true},
        {"\n<!-- zav:table\nname: T\n-->", true},
        {">\n<!-- zav:table\nname: T\n-->", true},
        {"<!--zav:table name: T -->", true},
        {"<!--   zav:table\n-->", true},
        {"\n\n<!-- zav:table\nname: T\n-->", false},
        {"# text\n<!-- zav:table\nname: T\n-->", false},
        // A line without pipes right after the rows is one more row of the table (GFM).
        {"text\n<!-- zav:table\nname: T\n-->", true},
        {"<!-- zav:table\nname: T", false},
        {"<!-- ZAV:TABLE\n-->", false},
    };
    for (const Case& c : cases) {
        const QString text = table + c.after;
        const auto parsed = MarkdownTable::parse(text, 0);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(FormulaTable::commentRange(*parsed, text).has_value(), c.hasComment) << c.after.toStdString();
    }
    // The comment runs to the end of the line holding "-->", carriage return included.
    const QString crlf = table + "<!-- zav:table -->\r\nafter";
    const auto range = FormulaTable::commentRange(*MarkdownTable::parse(crlf, 0), crlf);
    ASSERT_TRUE(range);
    EXPECT_EQ(crlf.mid(range->location, range->length), QString("<!-- zav:table -->\r"));
}

TEST(FormulaTable, ThreeDifferentTestsForAFollowingComment)
{
    // Two spaces: the editor's locating rule and the renderers' window find it, the document
    // scan (exactly one space) does not.
    const QString text = "| a |\n|---|\n| 1 |\n\n<!--  zav:table\nname: Spaced\n-->\n";
    const auto table = MarkdownTable::parse(text, 0);
    EXPECT_TRUE(FormulaTable::commentRange(*table, text));
    EXPECT_TRUE(FormulaTable::markerFollows(*table, text));
    EXPECT_TRUE(FormulaTable::all(text).empty());
    // read() follows the locating rule, so it opens the block that all() passes over.
    EXPECT_EQ(readAt(text, "| 1").block.name, QString("Spaced"));

    // Far after the table: only the window test sees nothing.
    const QString far = "| a |\n|---|\n| 1 |\n" + QString(70, ' ') + "zav:table";
    EXPECT_FALSE(FormulaTable::markerFollows(*MarkdownTable::parse(far, 0), far));
}

TEST(FormulaTable, ReadsTheTableWithItsBlock)
{
    const QString text = "Intro\n\n" + sales + "\nAfter\n";
    const FormulaTable table = readAt(text, "| b");
    EXPECT_EQ(table.block.name, QString("Sales"));
    // D2:D is stored as one formula per body row, hence two.
    EXPECT_EQ(table.block.formulas.size(), 2u);
    EXPECT_EQ(table.gap, QString("\n"));
    // The range runs from the table over the gap to the closing arrow, so replacing it with
    // markdown() swaps both parts at once. The line break after the arrow stays in the text.
    EXPECT_EQ(text.mid(table.range.location, table.range.length), sales.chopped(1));
    EXPECT_TRUE(table.original);
    EXPECT_EQ(table.markdown(), table.table.markdown() + "\n<!-- zav:table\nname: Sales\nD2:D = B * C\n-->");

    // Text after "-->" makes the comment unreadable: the table then has none.
    const QString broken = "| a |\n|---|\n| 1 |\n<!-- zav:table\nname: X\n--> tail\n";
    const FormulaTable plain = readAt(broken, "| 1");
    EXPECT_TRUE(plain.block.isEmpty());
    // Without a readable comment the range covers the table alone, so writing the table back
    // leaves the broken comment where it is. The gap is still one line break, ready for a new
    // comment.
    EXPECT_EQ(plain.range, plain.table.range);
    EXPECT_EQ(plain.gap, QString("\n"));

    // Naming a table without a comment writes the table, a line break and a new comment.
    FormulaTable named = plain;
    named.block.name = "New";
    EXPECT_EQ(named.markdown(), plain.table.markdown() + "\n<!-- zav:table\nname: New\n-->");
}

TEST(FormulaTable, KeepsAnUnchangedCommentAsWritten)
{
    const QString text = "> | a | b |\n> |---|---|\n> | 1 | 2 |\n>\n> <!-- zav:table\n> NAME:   Quoted\n>\n> B2 =   A2*2\n> -->";
    const FormulaTable table = readAt(text, "| 1");
    EXPECT_EQ(table.gap, QString("\n>\n"));
    EXPECT_EQ(table.block.name, QString("Quoted"));
    // As the block has not changed, its comment is copied from the source with its spacing, its
    // capitals and its empty quoted line.
    const QString markdown = table.markdown();
    EXPECT_TRUE(markdown.endsWith("> <!-- zav:table\n> NAME:   Quoted\n>\n> B2 =   A2*2\n> -->")) << markdown.toStdString();

    FormulaTable renamed = table;
    renamed.block.name = "Other";
    // A changed block is written anew in standard form: the key is in lower case, the formula is
    // respaced and the empty line goes. The quote prefix is put before each line.
    EXPECT_TRUE(renamed.markdown().endsWith("> <!-- zav:table\n> name: Other\n> B2 = A2 * 2\n> -->"));

    FormulaTable emptied = table;
    emptied.block = FormulaBlock{};
    // An empty block leaves neither a comment nor a gap behind.
    EXPECT_EQ(emptied.markdown(), table.table.markdown());
}

TEST(FormulaTable, ListsTablesAndGathersSheetsTransitively)
{
    const QString text = "| x |\n|---|\n| 1 |\n<!-- zav:table\nname: A\nA2 = B!A2\n-->\n\n"
                         "| y |\n|---|\n| 2 |\n<!-- zav:table\nname: B\nA2 = C!A2\n-->\n\n"
                         "| z |\n|---|\n| 3 |\n\n<!-- zav:table\nname: c\n-->\n\n"
                         "| w |\n|---|\n| 4 |\n<!-- zav:table\nname: C\n-->\n\n"
                         "| v |\n|---|\n| 5 |\n";
    const std::vector<FormulaTable> tables = FormulaTable::all(text);
    // Four of the five tables are listed, as the last has no comment. Names that differ only in
    // case both stay in the list.
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[2].block.name, QString("c"));

    // Asking for b brings in B, and B's formula brings in C, which matches both c and C because
    // case is ignored. A reads B but nothing asked for reads A, so it is left out.
    const std::vector<FormulaSheet> sheets = FormulaTable::sheets(text, {"b"});
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, QString("B"));
    EXPECT_EQ(sheets[1].name, QString("c"));
    EXPECT_EQ(sheets[2].name, QString("C"));
    // The header is the first row of the cells, which makes A2 the first body row here as well.
    EXPECT_EQ(sheets[0].cells, (std::vector<std::vector<QString>>{{"y"}, {"2"}}));
    EXPECT_TRUE(FormulaTable::sheets(text, {}).empty());
}

TEST(FormulaTable, EqualityIgnoresEditsAndOriginal)
{
    const FormulaTable table = readAt(sales, "| a");
    const FormulaTable there = table.insertColumn(1);
    const FormulaTable back = there.deleteColumn(1);
    EXPECT_FALSE(there == table);
    // The two edits cancel out in the table but both stay recorded, since dependents must have
    // their references taken through each of them.
    EXPECT_EQ(back.referenceEdits.size(), 2u);
    EXPECT_TRUE(back == table);
}

TEST(FormulaTableEdits, InsertingRowsContinuesFormulaColumns)
{
    const FormulaTable table = readAt(sales, "| a");
    // The new row lands between the two body rows, at index 2. It takes the formula of the row
    // above, moved to its own row, and the old second row becomes row 4 with B4 * C4.
    const FormulaTable between = table.insertRow(1);
    EXPECT_EQ(between.block.formulas.at({2, 3}), parsedFormula("B3 * C3"));
    EXPECT_EQ(between.block.formulas.at({3, 3}), parsedFormula("B4 * C4"));
    const FormulaTable atEnd = table.insertRow(2);
    EXPECT_EQ(atEnd.block.formulas.at({3, 3}), parsedFormula("B4 * C4"));
    // Above the first body row there is just the header, so no formula continues into the new row;
    // the ones below still move down.
    const FormulaTable atTop = table.insertRow(0);
    EXPECT_EQ(atTop.block.formulas.count({1, 3}), 0u);
    EXPECT_EQ(atTop.block.formulas.at({2, 3}), parsedFormula("B3 * C3"));
    EXPECT_EQ(atTop.referenceEdits.size(), 1u);

    // An absolute-only formula continues only when it forms a column.
    FormulaTable fixed = table;
    // One cell with $B$2 + 1 gives no sign that it belongs to a column, as nothing in it changes
    // from row to row. Two equal ones below each other do form a column, and the new row gets a
    // third.
    fixed.block.formulas = {{{1, 3}, parsedFormula("$B$2 + 1")}};
    EXPECT_EQ(fixed.insertRow(1).block.formulas.count({2, 3}), 0u);
    fixed.block.formulas = {{{1, 3}, parsedFormula("$B$2 + 1")}, {{2, 3}, parsedFormula("$B$2 + 1")}};
    EXPECT_EQ(fixed.insertRow(2).block.formulas.at({3, 3}), parsedFormula("$B$2 + 1"));
}

TEST(FormulaTableEdits, CommitPasteAndEditingText)
{
    const FormulaTable table = readAt(sales, "| a");
    const FormulaTable committed = table.commit({1, 1}, "=C2*2");
    EXPECT_EQ(committed.block.formulas.at({1, 1}), parsedFormula("C2 * 2"));
    // A committed formula empties its cell; the result appears with the next recalculated(). Until
    // then editingText() shows the formula as printed from the parsed expression.
    EXPECT_EQ(committed.table.cellText(1, 1)->text, QString());
    EXPECT_EQ(committed.editingText({1, 1}), QString("=C2 * 2"));
    const FormulaTable plain = committed.commit({1, 1}, "a|b");
    EXPECT_EQ(plain.block.formulas.count({1, 1}), 0u);
    // Plain text removes the formula and is stored with its pipe escaped, since a bare one would
    // split the cell.
    EXPECT_EQ(plain.table.cellText(1, 1)->text, QString("a\\|b"));
    EXPECT_EQ(plain.editingText({1, 1}), QString("a\\|b"));
    EXPECT_EQ(table.commit({1, 1}, "=").table.cellText(1, 1)->text, QString("="));
    EXPECT_EQ(table.editingText({9, 9}), std::nullopt);
    // A position outside the table leaves it unchanged instead of enlarging it; paste() below does
    // enlarge it.
    EXPECT_TRUE(table.commit({9, 9}, "=1") == table);

    // The anchor {2, 4} is one column right of D. Two columns from there make six, and three rows
    // from index 2 reach index 4, so four body rows. "=A" lands in row 3 and becomes A3. The last
    // pasted row is shorter than the others, which is allowed.
    const FormulaTable pasted = table.paste({{"x", "=A"}, {"y", "z"}, {"w"}}, 2, 4);
    EXPECT_EQ(pasted.columnCount(), 6);
    EXPECT_EQ(pasted.bodyRowCount(), 4);
    EXPECT_EQ(pasted.block.formulas.at({2, 5}), parsedFormula("A3"));
    EXPECT_EQ(pasted.block.formulas.at({3, 3}), parsedFormula("B4 * C4")); // continued into the grown row
    EXPECT_EQ(pasted.table.cellText(4, 4)->text, QString("w"));
    // A negative anchor or rows without cells change nothing.
    EXPECT_TRUE(table.paste({{"x"}}, -1, 0) == table);
    EXPECT_TRUE(table.paste({{}, {}}, 0, 0) == table);
}

// Text from another program that merely starts with "=" stays text when pasted; a typed cell
// keeps the formula rule, so a typing mistake shows as an error the user can see.
TEST(FormulaTableEdits, PastedTextThatIsNoFormulaStaysText)
{
    const FormulaTable table = readAt(sales, "| a");
    const struct {
        QString text;
        bool formula;
    } cases[] = {{"=", false}, {"=== Notes ===", false}, {"=== x", false}, {"=1+1", true}, {"=B2*C2", true}};
    for (const auto& c : cases) {
        const FormulaTable pasted = table.paste({{c.text}}, 1, 0);
        EXPECT_EQ(pasted.block.formulas.count({1, 0}), c.formula ? 1u : 0u) << c.text.toStdString();
        // A recognised formula leaves the cell empty until recalculation; other text goes in as
        // cellMarkdown() writes it.
        EXPECT_EQ(pasted.table.cellText(1, 0)->text, c.formula ? QString() : MarkdownTable::cellMarkdown(c.text))
            << c.text.toStdString();
    }
    EXPECT_EQ(table.commit({1, 0}, "=== x").block.formulas.count({1, 0}), 1u);
}

TEST(FormulaTableEdits, FillsSortsMovesClearsAndResizes)
{
    // The two added rows continue the formulas of column D, so these are erased to give fillDown()
    // empty cells to fill.
    FormulaTable table = readAt(sales, "| a").insertRow(2).insertRow(3);
    table.block.formulas.erase({3, 3});
    table.block.formulas.erase({4, 3});
    const FormulaTable filled = table.fillDown({{1, 3}, {4, 3}});
    EXPECT_EQ(filled.block.formulas.at({4, 3}), parsedFormula("B5 * C5"));
    // With a single row selected the source is the row above, so row 4 takes "b" from row 3. A
    // selection in the header has no row above it and changes nothing.
    const FormulaTable oneRow = table.fillDown({{3, 0}, {3, 0}});
    EXPECT_EQ(oneRow.table.cellText(3, 0)->text, QString("b"));
    EXPECT_TRUE(table.fillDown({{0, 0}, {0, 1}}) == table);
    const FormulaTable right = table.fillRight({{1, 3}, {1, 4}});
    EXPECT_TRUE(right == table); // no column right of D

    // Descending by Qty puts b, with 4, above a, with 2. The formulas still refer to their own
    // rows afterwards, so D2 holds B2 * C2.
    const FormulaTable sorted = readAt(sales, "| a").sort(1, false);
    EXPECT_EQ(sorted.table.cellText(1, 0)->text, QString("b"));
    EXPECT_EQ(sorted.block.formulas.at({1, 3}), parsedFormula("B2 * C2"));
    EXPECT_TRUE(readAt(sales, "| a").sort(9, true) == readAt(sales, "| a"));

    // A target past the end is taken as the last row, while a source row that does not exist makes
    // the move do nothing.
    const FormulaTable moved = readAt(sales, "| a").moveRow(0, 9);
    EXPECT_EQ(moved.table.cellText(2, 0)->text, QString("a"));
    EXPECT_EQ(moved.block.formulas.at({2, 3}), parsedFormula("B3 * C3"));
    EXPECT_TRUE(readAt(sales, "| a").moveRow(5, 0) == readAt(sales, "| a"));

    // The corners may come in either order. The range covers C2:D3, so both formulas of column D
    // go along with the prices.
    const FormulaTable cleared = readAt(sales, "| a").clearRange({{2, 3}, {1, 2}});
    EXPECT_EQ(cleared.block.formulas.size(), 0u);
    EXPECT_EQ(cleared.table.cellText(1, 2)->text, QString());

    // The size is given as body rows, then columns. The header stays and one column is the least a
    // table can have, so zero by zero leaves a single header cell.
    const FormulaTable small = readAt(sales, "| a").resize(0, 0);
    EXPECT_EQ(small.columnCount(), 1);
    EXPECT_EQ(small.bodyRowCount(), 0);
    EXPECT_TRUE(small.block.formulas.empty());
    EXPECT_EQ(readAt(sales, "| a").resize(3, 5).bodyRowCount(), 3);
}

TEST(FormulaTableRecalculation, WritesDisplayTexts)
{
    // In "C2 = A2 = 1" the first equals sign ends the key and the second compares, so C2 shows
    // TRUE because A2 is 1.
    const QString text = "| a | b | c |\n|---|---|---|\n| 1 | x | |\n<!-- zav:table\n"
                         "B2 = 1/0\nC2 = A2 = 1\n-->";
    const FormulaTable table = readAt(text, "| 1");
    const FormulaTable fresh = table.recalculated({});
    EXPECT_EQ(fresh.table.cellText(1, 1)->text, QString("#DIV/0!"));
    EXPECT_EQ(fresh.table.cellText(1, 2)->text, QString("TRUE"));
    // A cell is stale when its text differs from what its formula gives now: B2 still holds "x"
    // and C2 is empty.
    EXPECT_EQ(table.staleCells({}), (std::set<CellPosition>{{1, 1}, {1, 2}}));
    EXPECT_TRUE(fresh.staleCells({}).empty());

    struct Case {
        FormulaValue value;
        QString text;
    };
    // An infinite number has no display form and becomes #NUM!. The pipe comes back unescaped, so
    // escaping is left to whatever writes the cell.
    const std::vector<Case> cases{
        {FormulaValue::number(INFINITY), "#NUM!"},
        {FormulaValue::text("a|b"), "a|b"},
        {FormulaValue::boolean(false), "FALSE"},
        {FormulaValue::empty(), ""},
        {FormulaValue::number(2.5), "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormulaTable::displayText(c.value, {}), c.text);

    const QString plain = "| a |\n|---|\n| =1 |\n";
    // Formulas live in the comment, so "=1" in a cell of a table without one is ordinary text.
    EXPECT_TRUE(readAt(plain, "| =1").recalculated({}) == readAt(plain, "| =1"));
}

TEST(FormulaTableRecalculation, SpillsGrowShrinkAndWidenTheTable)
{
    // A sorted block anchored on the second body row needs a third row: the table grows.
    const QString text = "| n | s |\n|---|---|\n| 3 | |\n| 1 | |\n<!-- zav:table\nB3 = SORT(A2:A3)\n-->";
    const FormulaTable grown = readAt(text, "| 3").recalculated({});
    EXPECT_EQ(grown.bodyRowCount(), 3);
    EXPECT_EQ(grown.columnCount(), 2);
    EXPECT_EQ(grown.table.cellText(2, 1)->text, QString("1"));
    EXPECT_EQ(grown.table.cellText(3, 1)->text, QString("3"));
    // The spilled entry maps the anchor to the last cell written, both included. The next
    // recalculation needs it to know which cells hold old results.
    EXPECT_EQ(grown.block.spilled.at({2, 1}), (CellPosition{3, 1}));
    EXPECT_EQ(grown.spillRanges({}), (std::vector<MarkdownTable::CellRange>{{{2, 1}, {3, 1}}}));

    // A filter that now keeps one value gives the added row back.
    FormulaTable filtering = grown;
    filtering.block.formulas[{2, 1}] = parsedFormula("FILTER(A2:A3, A2:A3 > 2)");
    const FormulaTable shrunk = filtering.recalculated({});
    EXPECT_EQ(shrunk.bodyRowCount(), 2);
    EXPECT_EQ(shrunk.table.cellText(2, 1)->text, QString("3"));
    // A spill of a single value is still recorded, with the anchor as its own end.
    EXPECT_EQ(shrunk.block.spilled.at({2, 1}), (CellPosition{2, 1}));

    // Sorting two columns into the third column needs a fourth: the table widens.
    const QString wide = "| n | m | s |\n|---|---|---|\n| 3 | c | |\n| 1 | a | |\n<!-- zav:table\nC2 = SORT(A2:B3)\n-->";
    const FormulaTable widened = readAt(wide, "| 3").recalculated({});
    // SORT(A2:B3) gives two rows by two columns from C2, so D2:D3 must exist. Both rows already
    // do, and the body stays at two.
    EXPECT_EQ(widened.columnCount(), 4);
    EXPECT_EQ(widened.bodyRowCount(), 2);
    EXPECT_EQ(widened.table.cellText(1, 2)->text, QString("1"));
    EXPECT_EQ(widened.table.cellText(1, 3)->text, QString("a"));
    EXPECT_EQ(widened.table.cellText(2, 2)->text, QString("3"));
    EXPECT_EQ(widened.table.cellText(2, 3)->text, QString("c"));
    EXPECT_EQ(widened.block.spilled.at({1, 2}), (CellPosition{2, 3}));

    // Without spilling formulas any more, old spill cells are emptied and the size stays.
    FormulaTable stopped = grown;
    stopped.block.formulas[{2, 1}] = parsedFormula("1");
    const FormulaTable after = stopped.recalculated({});
    EXPECT_EQ(after.bodyRowCount(), 3);
    EXPECT_EQ(after.table.cellText(3, 1)->text, QString());
    EXPECT_TRUE(after.block.spilled.empty());
}

TEST(FormulaTableRecalculation, DependentsFollowEditsAndRecalculate)
{
    const QString text = "| v |\n|---|\n| 1 |\n| 2 |\n| 3 |\n| 4 |\n<!-- zav:table\nname: Sales\n-->\n\n"
                         "| r | s |\n|---|---|\n| 4 | 3 |\n<!-- zav:table\nname: Report\nA2 = Sales!A5\nB2 = Sales!A4\n-->\n\n"
                         "| t |\n|---|\n| 4 |\n<!-- zav:table\nA2 = Report!A2\n-->\n\n"
                         "| u |\n|---|\n| 0 |\n<!-- zav:table\nname: sales\nA2 = Sales!A2\n-->\n";
    // Body row 2 is row 4, which holds 3. Sales!A5 must therefore become Sales!A4 and still show
    // 4, while Sales!A4 has lost its cell and becomes #REF!.
    const FormulaTable edited = readAt(text, "| 1").deleteRow(2);
    QString after = text;
    // The edited table goes into the text first, because recalculateDependents() reads the new
    // values from there.
    after.replace(edited.range.location, edited.range.length, edited.markdown());
    const std::vector<FormulaTable::Replacement> replacements
        = FormulaTable::recalculateDependents(edited.block.name, after, edited.referenceEdits);
    for (const auto& replacement : replacements)
        after.replace(replacement.range.location, replacement.range.length, replacement.text);
    EXPECT_TRUE(after.contains("A2 = Sales!A4\nB2 = #REF!")) << after.toStdString();
    EXPECT_TRUE(after.contains("| 4 | #REF! |")) << after.toStdString();
    // Its name equals the edited table's apart from case, so Sales!A2 is no reference to another
    // table and the 0 stays.
    EXPECT_TRUE(after.contains("| 0 |\n<!-- zav:table\nname: sales")); // same name: untouched
    // Other tables can refer to a table only by its name, so an edit to an unnamed one has no
    // dependents.
    EXPECT_TRUE(FormulaTable::recalculateDependents(std::nullopt, after, edited.referenceEdits).empty());
}
