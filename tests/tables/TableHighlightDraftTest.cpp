/*
 * Checks the editable form of a table highlight rule: its fields are turned into a rule, and an
 * existing rule is turned back into fields. Rules are mostly compared as their written text, where
 * a refused draft shows as no value. Further tests cover the list of tests offered for choice, the
 * area proposed for a selection, and the search for rules whose areas overlap.
 */
#include "tables/TableHighlightDraft.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using DraftTest = TableHighlightDraft::Test;
using TableHighlight::Color;

namespace {

// Fills the fields as a user would enter them, without any trimming or checking. The colour is red
// throughout, so the expected rule texts end in red unless the test is a scale.
TableHighlightDraft draft(const QString& area, DraftTest test, const QString& first, const QString& second = {})
{
    TableHighlightDraft d;
    d.area = area;
    d.test = test;
    d.first = first;
    d.second = second;
    d.color = Color::red;
    return d;
}

// Keeps a refused draft apart from a written rule, so one table of cases can expect either.
std::optional<QString> ruleText(const TableHighlightDraft& d)
{
    const std::optional<TableHighlight::Rule> rule = d.rule();
    if (!rule)
        return std::nullopt;
    return rule->text();
}

} // namespace

TEST(TableHighlightDraft, ValidatesAndMakesRules)
{
    struct Case {
        TableHighlightDraft draft;
        std::optional<QString> rule;
    };
    // Outer spaces are ignored, and the area is written in capitals without dollar signs. A
    // number, even with a comma, stays bare, while other text is quoted with inner quotes doubled.
    // Between needs both operands but keeps their order; top needs a whole number of at least 1. A
    // formula may omit its equals sign but must parse. An area starting in row 1, the header, is
    // refused.
    const std::vector<Case> cases{
        {draft("B2:B9", DraftTest::greater, "5"), "highlight B2:B9 > 5 : red"},
        {draft(" B2:B9 ", DraftTest::greater, "  5  "), "highlight B2:B9 > 5 : red"},
        {draft("B2:B9", DraftTest::equal, "Done"), "highlight B2:B9 = \"Done\" : red"},
        {draft("B2:B9", DraftTest::equal, "#N/A"), "highlight B2:B9 = \"#N/A\" : red"},
        {draft("B2:B9", DraftTest::equal, "1,500"), "highlight B2:B9 = 1,500 : red"},
        {draft("B2:B9", DraftTest::notEqual, "say \"x\""), "highlight B2:B9 <> \"say \"\"x\"\"\" : red"},
        {draft("B2:B9", DraftTest::between, "1"), std::nullopt},
        {draft("B2:B9", DraftTest::between, "10", "1"), "highlight B2:B9 between 10 and 1 : red"},
        {draft("B2:B9", DraftTest::top, "0"), std::nullopt},
        {draft("B2:B9", DraftTest::top, "-1"), std::nullopt},
        {draft("B2:B9", DraftTest::top, "2.5"), std::nullopt},
        {draft("B2:B9", DraftTest::top, "abc"), std::nullopt},
        {draft("B2:B9", DraftTest::top, "3"), "highlight B2:B9 top 3 : red"},
        {draft("B2:B9", DraftTest::formula, "B2>10"), "highlight B2:B9 when =B2 > 10 : red"},
        {draft("B2:B9", DraftTest::formula, "=B2>10"), "highlight B2:B9 when =B2 > 10 : red"},
        {draft("B2:B9", DraftTest::formula, "=SUM("), std::nullopt},
        {draft("B2:B9", DraftTest::empty, ""), "highlight B2:B9 empty : red"},
        {draft("B2:B9", DraftTest::contains, ""), std::nullopt},
        {draft("b2:b9", DraftTest::unique, ""), "highlight B2:B9 unique : red"},
        {draft("$B$2:$B$9", DraftTest::unique, ""), "highlight B2:B9 unique : red"},
        {draft("B1:B9", DraftTest::unique, ""), std::nullopt},
        {draft("nonsense", DraftTest::unique, ""), std::nullopt},
        // A value that would not survive being written and read back is refused.
        {draft("B2:B9", DraftTest::contains, "a\" : red"), "highlight B2:B9 text contains \"a\"\" : red\" : red"},
        {draft("B2:B9", DraftTest::beginsWith, "\"quoted\""), "highlight B2:B9 text begins with \"\"\"quoted\"\"\" : red"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ruleText(c.draft), c.rule) << c.draft.area.toStdString() << " " << TableHighlightDraft::rawValue(c.draft.test).toStdString()
                                             << " " << c.draft.first.toStdString();
}

TEST(TableHighlightDraft, ScaleUsesOnlyItsColours)
{
    // The operands and the single colour are set on purpose, to show that a scale takes nothing
    // from them. It starts with red and green as its ends, and a middle colour is written only
    // when there is one.
    TableHighlightDraft d = draft("B2:B9", DraftTest::scale, "ignored", "ignored");
    d.color = Color::blue;
    EXPECT_EQ(ruleText(d), QString("scale B2:B9 : red .. green"));
    d.middle = Color::yellow;
    EXPECT_EQ(ruleText(d), QString("scale B2:B9 : red .. yellow .. green"));
}

TEST(TableHighlightDraft, DraftsOfRulesSurviveTheWayBack)
{
    // Each line goes from text to rule to draft and back to a rule, which must equal the first.
    for (const QString& line :
        {QString("highlight B2:B9 = \"Done\" : green"), QString("highlight B2:B9 between 1 and \"x\" : red"),
            QString("highlight B2:B9 when =B2 > 10 : blue"), QString("highlight C2:C text begins with \"a\" : gray"),
            QString("highlight B2:B9 bottom 4 : purple"), QString("highlight B2:B9 >= 3 : orange"),
            QString("highlight B2 duplicates : yellow"), QString("scale B2:B9 : red .. yellow .. green"),
            // Operands the draft's own fields would write otherwise: an error value, bare text, the
            // empty text.
            QString("highlight B2:B9 = #N/A : red"), QString("highlight B2:B9 = Done : green"),
            QString("highlight B2:B9 > \"\" : blue"), QString("highlight B2:B9 between \"\" and #DIV/0! : red")}) {
        const std::optional<TableHighlight::Rule> rule = TableHighlight::Rule::parse(line);
        // The rule is dereferenced next, so a line that does not parse must stop the test here.
        ASSERT_TRUE(rule) << line.toStdString();
        const TableHighlightDraft d(*rule);
        // Equality is stricter than the fields alone could meet: bare Done and quoted Done both
        // show as Done, and the draft would write quotes. An untouched draft therefore has to give
        // back the operand it was made from.
        EXPECT_EQ(d.rule(), rule) << line.toStdString();
    }
    // The field shows the text without its quotes. The literals here are dereferenced without a
    // check, so they must be valid rules.
    const TableHighlightDraft done(*TableHighlight::Rule::parse("highlight B2:B9 = \"Done\" : green"));
    EXPECT_EQ(done.first, QString("Done"));
    EXPECT_EQ(done.test, DraftTest::equal);
    EXPECT_EQ(done.color, Color::green);
    const TableHighlightDraft formula(*TableHighlight::Rule::parse("highlight B2:B9 when B2>10 : red"));
    // The formula comes back in its normalised spelling, with the equals sign and spaces added,
    // and not as it was typed.
    EXPECT_EQ(formula.first, QString("=B2 > 10"));
    const TableHighlightDraft scale(*TableHighlight::Rule::parse("scale B2:B : blue .. gray"));
    EXPECT_EQ(scale.test, DraftTest::scale);
    EXPECT_EQ(scale.low, Color::blue);
    EXPECT_EQ(scale.high, Color::gray);
    EXPECT_EQ(scale.middle, std::nullopt);
    // An area without an end row keeps its open end.
    EXPECT_EQ(scale.area, QString("B2:B"));

    // An edited operand is written by the draft's own rule again: text in quotes.
    TableHighlightDraft edited(*TableHighlight::Rule::parse("highlight B2:B9 = #N/A : red"));
    EXPECT_EQ(edited.first, QString("#N/A"));
    edited.first = "Late";
    EXPECT_EQ(edited.rule(), TableHighlight::Rule::parse("highlight B2:B9 = \"Late\" : red"));
    // An emptied field is refused, although an empty text operand taken over from a rule survives
    // as long as it is not edited.
    edited.first = "";
    EXPECT_EQ(edited.rule(), std::nullopt);
}

TEST(TableHighlightDraft, MenuOfTests)
{
    const auto& tests = TableHighlightDraft::allTests();
    // The order of the list is the order of the menu, and the groups found below depend on it.
    EXPECT_EQ(tests.front(), DraftTest::greater);
    EXPECT_EQ(tests.back(), DraftTest::scale);
    std::vector<DraftTest> groupStarts;
    for (DraftTest test : tests) {
        EXPECT_FALSE(TableHighlightDraft::title(test).isEmpty());
        // Each test must be found again by its raw value, so two tests can never share one.
        EXPECT_EQ(TableHighlightDraft::testNamed(TableHighlightDraft::rawValue(test)), test);
        if (TableHighlightDraft::startsGroup(test))
            groupStarts.push_back(test);
    }
    // The first test, greater, is not a group start, so no group boundary comes before the first
    // entry.
    EXPECT_EQ(groupStarts, (std::vector<DraftTest>{DraftTest::contains, DraftTest::empty, DraftTest::duplicates, DraftTest::top, DraftTest::formula, DraftTest::scale}));
    EXPECT_EQ(TableHighlightDraft::title(DraftTest::greaterOrEqual), QString("Greater than or equal to"));
    EXPECT_EQ(TableHighlightDraft::comparisonOperator(DraftTest::notEqual), FormulaOperator::notEqual);
    // Tests that are not a plain comparison have no operator.
    EXPECT_EQ(TableHighlightDraft::comparisonOperator(DraftTest::between), std::nullopt);
}

TEST(TableHighlightDraft, AreaForSelectionAndOverlaps)
{
    using TableHighlight::Area;
    using Selection = std::optional<std::pair<CellPosition, CellPosition>>;
    struct Case {
        Selection selection;
        qint64 rows;
        qint64 columns;
        QString area;
    };
    // Selections count rows and columns from 0 with the header as row 0, while areas count rows
    // from 1: row 2, column 1 is B3. With 10 rows the last index is 9, and a selection of several
    // rows reaching it gets an open end, so B3:C. One on the last row alone stays B10:C10. The
    // header cell gives B2 below it, and no selection gives the whole body, with at least one
    // column.
    const std::vector<Case> cases{
        {std::nullopt, 10, 5, "A2:E"},
        {std::nullopt, 10, 0, "A2:A"},
        {Selection{{{2, 1}, {3, 2}}}, 10, 5, "B3:C4"},
        {Selection{{{9, 2}, {2, 1}}}, 10, 5, "B3:C"},
        {Selection{{{9, 1}, {9, 2}}}, 10, 5, "B10:C10"},
        {Selection{{{0, 1}, {0, 1}}}, 10, 5, "B2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Area::forSelection(c.selection, c.rows, c.columns).text(), c.area) << c.area.toStdString();

    // The first rule has no end row, the second is in another column, and the third starts at row
    // 61, one below the first area that is searched.
    const std::vector<TableHighlight::Rule> rules{*TableHighlight::Rule::parse("highlight B2:B empty : red"),
        *TableHighlight::Rule::parse("highlight C2:C9 empty : red"), *TableHighlight::Rule::parse("highlight A61:D70 empty : red")};
    // B50:B60 meets the open-ended rule only, since row 60 is just short of the third. B2:B9
    // shares rows with the second rule but not its column.
    EXPECT_EQ(TableHighlight::Rule::indicesOverlapping(rules, *Area::parse(u"B50:B60")), (std::vector<std::size_t>{0}));
    EXPECT_EQ(TableHighlight::Rule::indicesOverlapping(rules, *Area::parse(u"B2:B9")), (std::vector<std::size_t>{0}));
    // An open-ended area over all four columns meets every rule, and the indices come in the order
    // of the list.
    EXPECT_EQ(TableHighlight::Rule::indicesOverlapping(rules, *Area::parse(u"A2:D")), (std::vector<std::size_t>{0, 1, 2}));
}
