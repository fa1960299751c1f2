/*
 * Checks how the text of a zav:table comment turns into a FormulaBlock and back, and how a block
 * changes when rows of its table come or go. read() takes the number of body rows and comment()
 * needs the same number to write, since an open range such as D2:D ends at the last body row. The
 * helpers build comment text and parse formulas, so the checks compare expressions, not their
 * spelling. Positions are {row, column} from zero with the header as row 0, which makes C2 {1, 2}.
 */
#include "formula/FormulaParser.h"
#include "tables/FormulaBlock.h"

#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Gives the exact layout that comment() writes, so the same helper serves as input for read() and
// as the expected output.
QString comment(const std::vector<QString>& lines)
{
    QStringList all{"<!-- zav:table"};
    for (const QString& line : lines)
        all.append(line);
    all.append("-->");
    return all.join('\n');
}

FormulaExpression formula(const QString& text)
{
    return FormulaParser::parse(text);
}

} // namespace

TEST(FormulaBlock, RecognisesTheComment)
{
    struct Case {
        QString text;
        bool isBlock;
    };
    // The marker is case-sensitive and needs no space before it. Line breaks after the closing
    // arrow do no harm, but other text there makes read() return nothing.
    const std::vector<Case> cases{
        {"<!-- zav:table -->", true},
        {"<!-- ZAV:TABLE -->", false},
        {"<!--zav:table\n-->", true},
        {"  \n<!-- zav:table\nname: X\n-->\n\n", true},
        {"<!-- zav:table\nname: X\n--> trailing", false},
        {"<!-- other\n-->", false},
        {"<!---->", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormulaBlock::read(c.text, 3).has_value(), c.isBlock) << c.text.toStdString();
    EXPECT_TRUE(FormulaBlock::read("<!-- zav:table -->", 3)->isEmpty());
    EXPECT_EQ(FormulaBlock::read("<!-- zav:table\r\nname: A\r\nC2 = 1\r\n-->", 3), FormulaBlock::read("<!-- zav:table\nname: A\nC2 = 1\n-->", 3));
    // Stray carriage returns at the end of an unread line do not wear away on every rewrite.
    const auto stray = FormulaBlock::read("<!-- zav:table\nnote\r\r\r\n-->", 3);
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->kept, (std::vector<QString>{"note"}));
    EXPECT_EQ(FormulaBlock::read(stray->comment(3), 3), stray);
}

TEST(FormulaBlock, ReadsEveryKindOfLine)
{
    // With four body rows D2:D covers rows 2 to 5, and a bare column takes the row of the cell it
    // lands in, so D5 gets B5 * C5. A reference with a row number stays as written: E2:E3 = E1 + 1
    // puts E1 + 1 in E3 too.
    const auto block = FormulaBlock::read(comment({"NAME: Sales", "D2:D = B * C", "F2 = SORT(A2:A4)", "spill F2:F4",
                                              "highlight D2:D > 100 : green", "A1 = 1", "C6:C = 2", "just a note",
                                              "highlight D2 = x", "spill B3:A9", "E2:E3 = E1 + 1", "name:"}),
        4);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->name, std::nullopt); // the last name line, empty, clears it
    EXPECT_EQ(block->formulas.at({1, 3}), formula("B2 * C2"));
    EXPECT_EQ(block->formulas.at({4, 3}), formula("B5 * C5"));
    EXPECT_EQ(block->formulas.count({5, 3}), 0u);
    EXPECT_EQ(block->formulas.at({1, 5}), formula("SORT(A2:A4)"));
    EXPECT_EQ(block->formulas.at({2, 4}), formula("E1 + 1"));
    EXPECT_EQ(block->spilled, (std::map<CellPosition, CellPosition>{{{1, 5}, {3, 5}}}));
    ASSERT_EQ(block->highlights.size(), 1u);
    // Lines that cannot be applied are kept in their order, so a rewrite does not lose them: A1 is
    // in the header, C6 lies below the last row, 5, and B3:A9 runs from column B back to A.
    EXPECT_EQ(block->kept, (std::vector<QString>{"A1 = 1", "C6:C = 2", "just a note", "highlight D2 = x", "spill B3:A9"}));
}

TEST(FormulaBlock, AbsurdKeysStayLinesInsteadOfFormulas)
{
    // Five body rows end at row 6, so the first two keys reach outside the table. C2:C$ lacks a
    // row number after the dollar sign, and C2:D spans two columns.
    const auto block = FormulaBlock::read(comment({"C2:C999999999 = A + 1", "C99 = 1", "C2:C$ = 1", "C2:D = 1", "C2:C4 = A"}), 5);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->formulas.size(), 3u);
    EXPECT_EQ(block->kept, (std::vector<QString>{"C2:C999999999 = A + 1", "C99 = 1", "C2:C$ = 1", "C2:D = 1"}));
    // The formula came last but is written first, because kept lines follow the formulas. Its run
    // stops at row 4, short of row 6, so the end row has to be written.
    EXPECT_EQ(block->comment(5), comment({"C2:C4 = A", "C2:C999999999 = A + 1", "C99 = 1", "C2:C$ = 1", "C2:D = 1"}));
}

TEST(FormulaBlock, WritesRunsAndSingleCells)
{
    struct Case {
        std::vector<std::pair<CellPosition, QString>> formulas;
        qint64 bodyRows;
        std::vector<QString> lines;
    };
    // Formulas below one another share a line when they are equal once references to their own row
    // drop the row number. A run that reaches the last body row is left open: rows 2 to 4 give
    // C2:C with three body rows, C2:C4 with four. C3 = C2 + 1 and C4 = C3 + 1 look one row up,
    // which a bare column cannot say, so they stay apart. An unescaped "-->" in a formula would
    // end the comment early.
    const std::vector<Case> cases{
        {{{{1, 2}, "A2 + B2"}, {{2, 2}, "A3 + B3"}, {{3, 2}, "A4 + B4"}}, 3, {"C2:C = A + B"}},
        {{{{1, 2}, "A2 + B2"}, {{2, 2}, "A3 + B3"}, {{3, 2}, "A4 + B4"}}, 4, {"C2:C4 = A + B"}},
        {{{{1, 2}, "A2 + B2"}}, 1, {"C2 = A2 + B2"}},
        {{{{1, 2}, "A2 * $B$1"}, {{2, 2}, "A3 * $B$1"}}, 2, {"C2:C = A * $B$1"}},
        {{{{2, 2}, "C2 + 1"}, {{3, 2}, "C3 + 1"}}, 3, {"C3 = C2 + 1", "C4 = C3 + 1"}},
        {{{{1, 0}, "1"}, {{1, 1}, "B3"}}, 2, {"A2 = 1", "B2 = B3"}},
        {{{{1, 2}, "\"a|b\" & \"-->\""}}, 1, {"C2 = \"a\\|b\" & \"--\\>\""}},
    };
    for (const Case& c : cases) {
        FormulaBlock block;
        for (const auto& [position, text] : c.formulas)
            block.formulas[position] = formula(text);
        EXPECT_EQ(block.comment(c.bodyRows), comment(c.lines)) << c.lines.front().toStdString();
        // Both calls need the same row count, or an open range would be read back over a different
        // number of rows.
        EXPECT_EQ(FormulaBlock::read(block.comment(c.bodyRows), c.bodyRows), block) << c.lines.front().toStdString();
    }
}

TEST(FormulaBlock, WritesInOrderAndRoundTrips)
{
    FormulaBlock block;
    block.name = "Odd|name-->";
    block.formulas[{1, 5}] = formula("SORT(A2:A4)");
    block.formulas[{1, 3}] = formula("B2 * C2");
    block.formulas[{2, 3}] = formula("B3 * C3");
    // The end, row 4, lies below the two body rows this block is written for, and still comes back
    // from the round trip.
    block.spilled[{1, 5}] = {3, 5};
    block.spilled[{2, 0}] = {4, 0}; // no formula at the anchor: not written
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight D2:D > 100 : green"));
    // The pipe is already escaped here. Kept lines are written as they stand, since escaping them
    // again would add a backslash on every rewrite.
    block.kept = {"first kept", "second \\| kept"};
    const QString text = block.comment(2);
    EXPECT_EQ(text, comment({"name: Odd\\|name--\\>", "D2:D = B * C", "F2 = SORT(A2:A4)", "spill F2:F4",
                        "highlight D2:D > 100 : green", "first kept", "second \\| kept"}));
    FormulaBlock expected = block;
    expected.spilled.erase({2, 0});
    EXPECT_EQ(FormulaBlock::read(text, 2), expected);
}

TEST(FormulaBlock, UnparsableFormulasAreKeptAsErrors)
{
    // A formula that does not parse still occupies its cell as an invalid expression and is
    // written as #ERROR!, not as its source. A highlight that does not parse remains a kept line
    // with its own text.
    const auto block = FormulaBlock::read(comment({"C2 = SUM(", "highlight B2 when : red"}), 2);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->formulas.at({1, 2}).kind(), FormulaExpression::Kind::invalid);
    EXPECT_EQ(block->kept, (std::vector<QString>{"highlight B2 when : red"}));
    EXPECT_EQ(block->comment(2), comment({"C2 = #ERROR!", "highlight B2 when : red"}));
}

TEST(FormulaBlock, RemapsUnderADeletedRow)
{
    FormulaBlock block;
    block.name = "T";
    for (qint64 row = 1; row <= 4; ++row)
        block.formulas[{row, 2}] = formula(QString("A%1 + A3 + SUM(A2:A5)").arg(row + 1));
    block.spilled[{1, 4}] = {2, 4};
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight B3 empty : red"));
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight B2:B5 when =B2 > $A$3 : red"));
    block.highlights.push_back(*TableHighlight::Rule::parse("scale C2:C : red .. green"));

    // Index 2 is row 3. Its own formula goes, A3 in the others becomes #REF!, and A2:A5 shrinks to
    // A2:A4. The formula of row 4 moves up to row 3 and its A4 becomes A3.
    const FormulaBlock moved = block.remap(IndexMap::deleting(2, 5), IndexMap{{0, 1, 2, 3, 4}, 5});
    EXPECT_EQ(moved.formulas.size(), 3u);
    EXPECT_EQ(moved.formulas.at({1, 2}), formula("A2 + #REF! + SUM(A2:A4)"));
    EXPECT_EQ(moved.formulas.at({2, 2}), formula("A3 + #REF! + SUM(A2:A4)"));
    EXPECT_EQ(moved.formulas.at({3, 2}), formula("A4 + #REF! + SUM(A2:A4)"));
    // A spill that loses its last row ends at the row before, here its own anchor. The highlight
    // on B3 alone has no cell left and is dropped, so two of the three rules remain.
    EXPECT_EQ(moved.spilled, (std::map<CellPosition, CellPosition>{{{1, 4}, {1, 4}}}));
    ASSERT_EQ(moved.highlights.size(), 2u);
    EXPECT_EQ(moved.highlights[0].text(), QString("highlight B2:B4 when =B2 > #REF! : red"));
    EXPECT_EQ(moved.highlights[1].text(), QString("scale C2:C : red .. green"));
}

TEST(FormulaBlock, RemapsUnderAnInsertedRow)
{
    FormulaBlock block;
    block.formulas[{1, 2}] = formula("A2");
    block.formulas[{2, 2}] = formula("A3");
    block.spilled[{2, 2}] = {3, 2};
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight B2:B3 empty : red"));
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight B2:B empty : red"));
    // The new row takes index 2, so the formula and spill from there move down by one. B2:B3 has
    // the new row inside it and grows to B2:B4, while the open B2:B needs no change.
    const FormulaBlock moved = block.remap(IndexMap::inserting(2, 4), IndexMap{{0, 1, 2}, 3});
    EXPECT_EQ(moved.formulas.at({1, 2}), formula("A2"));
    EXPECT_EQ(moved.formulas.at({3, 2}), formula("A4"));
    EXPECT_EQ(moved.spilled, (std::map<CellPosition, CellPosition>{{{3, 2}, {4, 2}}}));
    EXPECT_EQ(moved.highlights[0].text(), QString("highlight B2:B4 empty : red"));
    EXPECT_EQ(moved.highlights[1].text(), QString("highlight B2:B empty : red"));
}

TEST(FormulaBlock, ReferencedTablesAndSpillAnchors)
{
    FormulaBlock block;
    block.name = "Sales";
    block.formulas[{1, 0}] = formula("SALES!B2 + Budget!A1");
    block.highlights.push_back(*TableHighlight::Rule::parse("highlight A2 when =Costs!A:A > 1 : red"));
    // Names come back in lower case, and the conditions of highlights count as well as formulas.
    // SALES is the block's own name in another case and is left out until the name is reset.
    EXPECT_EQ(block.referencedTables(), (std::set<QString>{"budget", "costs"}));
    block.name.reset();
    EXPECT_EQ(block.referencedTables(), (std::set<QString>{"budget", "costs", "sales"}));

    FormulaBlock spills;
    spills.formulas[{1, 0}] = formula("SORT(A2:A9)");
    spills.formulas[{2, 0}] = formula("SORT(A3:A10)");
    spills.formulas[{1, 2}] = formula("UNIQUE(B2:B9)");
    spills.formulas[{1, 3}] = formula("1 + SORT(A2:A9)");
    // The SORTs in A2 and A3 are one formula shifted by a row, and each reads its own cell. In D2
    // the SORT is only part of a sum. That leaves UNIQUE in C2.
    EXPECT_EQ(spills.spillingFormulas(), (std::set<CellPosition>{{1, 2}}));
}
