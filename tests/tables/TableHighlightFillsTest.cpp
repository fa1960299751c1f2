/*
 * Parses highlight rules from text, runs them through fills() over small tables and checks which
 * cells get a fill and which one. The helpers build a one-column table and reduce the returned map
 * to row numbers, so a condition is tested by a list of values and a set of rows. Positions count
 * from 0 with the header as row 0, so A2 in a rule is row 1 here.
 */
#include "tables/TableHighlightFills.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::TableHighlight;

namespace {

using Cells = std::vector<std::vector<QString>>;

// Body cells of one column under a header.
Cells column(const std::vector<QString>& values)
{
    // The header takes row 0, so values[0] lands in row 1.
    Cells cells{{"h"}};
    for (const QString& value : values)
        cells.push_back({value});
    return cells;
}

// Only the row of a position is kept, which loses nothing while the table has one column.
std::set<qint64> matchedRows(const QString& rule, const Cells& cells, const std::vector<FormulaSheet>& others = {})
{
    const std::optional<Rule> parsed = Rule::parse(rule);
    EXPECT_TRUE(parsed) << rule.toStdString();
    std::set<qint64> rows;
    for (const auto& [position, fill] : fills({*parsed}, std::nullopt, cells, {}, {}, others))
        rows.insert(position.row);
    return rows;
}

} // namespace

TEST(TableHighlightFills, EveryConditionKind)
{
    struct Case {
        QString rule;
        std::vector<QString> values;
        std::set<qint64> rows;
    };
    // Between takes its bounds in either order and includes both, so 10 and 1 match 1, 5 and 10.
    // Top 2 over 10, 9, 9, 8 gives three rows, since ties with the last place count. Averages are
    // compared strictly, so 2, 2 has nothing above its average. A quoted operand is text and does
    // not equal a cell that reads as the number 5. Blank and error cells do not match <>.
    const std::vector<Case> cases{
        {"highlight A2:A > 5 : red", {"a", "b", "7"}, {3}},
        {"highlight A2:A <> 5 : red", {"a", "5", "6", "", "#N/A"}, {1, 3}},
        {"highlight A2:A = abc : red", {"abc", "ABC", "abd"}, {1, 2}},
        {"highlight A2:A = \"5\" : red", {"5"}, {}},
        {"highlight A2:A between 10 and 1 : red", {"0", "1", "5", "10", "11"}, {2, 3, 4}},
        {"highlight A2:A between a and 1 : red", {"0", "1"}, {}},
        {"highlight A2:A top 2 : red", {"10", "9", "9", "8"}, {1, 2, 3}},
        {"highlight A2:A top 5 : red", {"1", "x", "2", "3"}, {1, 3, 4}},
        {"highlight A2:A bottom 1 : red", {"3", "1", "1"}, {2, 3}},
        {"highlight A2:A above average : red", {"1", "2", "3"}, {3}},
        {"highlight A2:A below average : red", {"1", "2", "3"}, {1}},
        {"highlight A2:A above average : red", {"2", "2"}, {}},
        {"highlight A2:A duplicates : red", {"Apple", "apple", "1", "1.00", "", ""}, {1, 2, 3, 4}},
        {"highlight A2:A unique : red", {"Apple", "pear", "1", "1.00", ""}, {1, 2}},
        {"highlight A2:A text contains , : red", {"1,200", "1200"}, {1}},
        {"highlight A2:A text contains \"\" : red", {"a", "b"}, {}},
        {"highlight A2:A text begins with \"\" : red", {"a", "", "#N/A", "3"}, {1, 4}},
        {"highlight A2:A text ends with \"X\" : red", {"abx", "ab"}, {1}},
        {"highlight A2:A empty : red", {"", "  ", "x"}, {1, 2}},
        {"highlight A2:A not empty : red", {"", "#DIV/0!", "x", "1"}, {2, 3, 4}},
        {"highlight A2:A = a | b : red", {"a \\| b"}, {1}},
        {"highlight A2:A9 = x : red", {"x", "y"}, {1}},
        {"highlight A5:A9 = x : red", {"x", "y"}, {}},
        {"highlight A2:A when =A2 > 1 : red", {"1", "2", "3"}, {2, 3}},
        {"highlight A2:A when =A2 : red", {"1", "0", "x", "#N/A", "-2"}, {1, 5}},
        {"highlight A2:A when =A2 > AVERAGE($A$2:$A$4) : red", {"1", "2", "6"}, {3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchedRows(c.rule, column(c.values)), c.rows) << c.rule.toStdString();
}

TEST(TableHighlightFills, ScalesBlendAlongTheNumbers)
{
    const Cells cells = column({"1", "2", "3", "text"});
    const auto two = fills({*Rule::parse("scale A2:A : red .. green")}, std::nullopt, cells, {}, {}, {});
    EXPECT_EQ(two.at({1, 0}), Fill(Fill::Blend{Color::red, Color::green, 0}));
    // The lowest number is 1 and the highest 3, so 2 lies at (2 - 1) / (3 - 1) = 0.5.
    EXPECT_EQ(two.at({2, 0}), Fill(Fill::Blend{Color::red, Color::green, 0.5}));
    EXPECT_EQ(two.at({3, 0}), Fill(Fill::Blend{Color::red, Color::green, 1}));
    EXPECT_EQ(two.count({4, 0}), 0u);

    const auto three = fills({*Rule::parse("scale A2:A : red .. yellow .. green")}, std::nullopt, cells, {}, {}, {});
    EXPECT_EQ(three.at({1, 0}), Fill(Fill::Blend{Color::red, Color::yellow, 0}));
    // The middle value ends the first segment with t 1 instead of starting the second with t 0.
    EXPECT_EQ(three.at({2, 0}), Fill(Fill::Blend{Color::red, Color::yellow, 1}));
    EXPECT_EQ(three.at({3, 0}), Fill(Fill::Blend{Color::yellow, Color::green, 1}));

    // Equal numbers leave no range to divide by, so t stays 0 and the first colour is used.
    const auto equal = fills({*Rule::parse("scale A2:A : red .. green")}, std::nullopt, column({"4", "4"}), {}, {}, {});
    EXPECT_EQ(equal.at({2, 0}), Fill(Fill::Blend{Color::red, Color::green, 0}));
}

TEST(TableHighlightFills, LaterRulesWinAndOtherTablesAreRead)
{
    const Cells cells = column({"1", "2"});
    // Both rules match row 2, where the second one replaces the fill of the first.
    const auto result = fills({*Rule::parse("highlight A2:A not empty : red"), *Rule::parse("highlight A3 not empty : blue")},
        std::nullopt, cells, {}, {}, {});
    EXPECT_EQ(result.at({1, 0}), Fill(Fill::Solid{Color::red}));
    EXPECT_EQ(result.at({2, 0}), Fill(Fill::Solid{Color::blue}));
    EXPECT_TRUE(fills({}, std::nullopt, cells, {}, {}, {}).empty());

    FormulaSheet limits;
    limits.name = "Limits";
    limits.cells = {{"max"}, {"1.5"}};
    // Against the limit of 1.5 the value 1 fails and 2 passes.
    EXPECT_EQ(matchedRows("highlight A2:A when =A2 > Limits!$A$2 : red", cells, {limits}), (std::set<qint64>{2}));
    // A reference to a table that is not in the list matches nothing.
    EXPECT_EQ(matchedRows("highlight A2:A when =A2 > Nowhere!$A$2 : red", cells, {limits}), (std::set<qint64>{}));
}

TEST(TableHighlightFills, KeysAndOperandValues)
{
    EXPECT_EQ(duplicateKey(FormulaValue::number(1)), duplicateKey(FormulaValue::number(1.0)));
    // The two zeros compare equal as doubles, yet their keys differ.
    EXPECT_NE(duplicateKey(FormulaValue::number(0)), duplicateKey(FormulaValue::number(-0.0)));
    EXPECT_EQ(duplicateKey(FormulaValue::text("AB")), duplicateKey(FormulaValue::text("ab")));
    // Without a key, blank cells cannot count as duplicates of one another.
    EXPECT_EQ(duplicateKey(FormulaValue::empty()), std::nullopt);
    EXPECT_EQ(ruleValue(u"\"5\""), FormulaValue::text("5"));
    EXPECT_EQ(ruleValue(u" 5 "), FormulaValue::number(5));
    EXPECT_EQ(ruleValue(u"\"a\"\"b\""), FormulaValue::text("a\"b"));
}
