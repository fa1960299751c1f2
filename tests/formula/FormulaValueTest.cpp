/*
 * Checks the values formulas compute with: error texts, reading typed text, coercion between
 * kinds, ordering, and the grids and arguments that carry several values. Coercions report failure
 * by throwing a FormulaError, whereas typed text that is no number or error is simply kept as
 * text.
 */
#include "FormulaTestSupport.h"

#include "formula/FormulaArgument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zav;

TEST(FormulaError, TextsAndReadingBack)
{
    // The order has to match FormulaError::allCases, as the loop pairs the two by index.
    const char* texts[] = {"#DIV/0!", "#REF!", "#NAME?", "#VALUE!", "#N/A", "#CYCLE!", "#NUM!", "#ERROR!", "#SPILL!", "#CALC!"};
    for (std::size_t i = 0; i < FormulaError::allCases.size(); ++i) {
        const FormulaError e = FormulaError::allCases[i];
        EXPECT_EQ(e.text(), QString::fromLatin1(texts[i]));
        EXPECT_EQ(FormulaError::fromText(e.text()), e);
    }
    // Reading back is exact: neither lower case nor surrounding space is accepted.
    EXPECT_FALSE(FormulaError::fromText(u"#n/a"));
    EXPECT_FALSE(FormulaError::fromText(u" #N/A"));
}

TEST(FormulaValue, LiteralOfTypedText)
{
    // Space is trimmed before the text is read, and space alone gives a blank. Parentheses mean a
    // negative amount, so (5) is -5. TRUE stays text here; it turns into a boolean only when
    // asBool asks for one.
    const std::pair<QString, FormulaValue> cases[] = {
        {" 42 ", num(42)},        {"(5)", num(-5)},           {"12%", num(0.12)},
        {"$1,234.50", num(1234.5)}, {"#N/A", err(FormulaError::notAvailable)}, {"#n/a", txt("#n/a")},
        {"TRUE", txt("TRUE")},    {"  ", blank()},            {"\tabc ", txt("abc")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormulaValue::literal(text), expected) << text.toStdString();
}

TEST(FormulaValue, Coercions)
{
    EXPECT_TRUE(txt("TRUE").asBool());
    EXPECT_FALSE(txt("false").asBool());
    // Coercion to boolean ignores case but, unlike reading typed text, does not trim.
    EXPECT_THROW(txt(" TRUE").asBool(), FormulaError);
    // The word TRUE is no number, although the boolean true counts as 1 below.
    EXPECT_THROW(txt("TRUE").asNumber(), FormulaError);
    EXPECT_FALSE(num(-0.0).asBool());
    EXPECT_TRUE(num(0.5).asBool());
    // Only zero, of either sign, is false, so NaN counts as true.
    EXPECT_TRUE(num(std::nan("")).asBool());
    EXPECT_EQ(num(3).asText(), "3");
    EXPECT_EQ(num(0.1).asText(), "0.1");
    EXPECT_EQ(boolean(true).asText(), "TRUE");
    EXPECT_EQ(blank().asText(), "");
    EXPECT_EQ(blank().asNumber(), 0);
    EXPECT_EQ(boolean(true).asNumber(), 1);
    EXPECT_EQ(txt("(3)").asNumber(), -3);
    try {
        err(FormulaError::cycle).asNumber();
        // Without this the test would pass when nothing is thrown. An error value must throw
        // itself, not a general #VALUE!.
        FAIL();
    } catch (const FormulaError& e) {
        EXPECT_EQ(e, FormulaError::cycle);
    }
}

// Kinds rank as number, text, boolean, error, whatever they contain, so 5 comes before the text
// "1". A blank takes the neutral value of the other side's kind: it equals 0, empty text and
// false, and therefore comes after -1. All errors tie.
TEST(FormulaValue, CompareOrdersKinds)
{
    // NaN is placed after the other numbers and ties with itself, since a sort needs a consistent
    // order, which the built-in comparison of doubles cannot give for NaN.
    const double nan = std::nan("");
    struct Case {
        FormulaValue a, b;
        int expected;
    };
    const Case cases[] = {
        {txt("abc"), txt("ABC"), 0},
        {num(5), txt("1"), -1},
        {txt("z"), boolean(true), -1},
        {err(FormulaError::divisionByZero), num(1e300), 1},
        {err(FormulaError::divisionByZero), err(FormulaError::name), 0},
        {blank(), num(0), 0},
        {blank(), txt(""), 0},
        {blank(), boolean(false), 0},
        {blank(), boolean(true), -1},
        {blank(), num(-1), 1},
        {txt("a"), blank(), 1},
        {boolean(true), boolean(false), 1},
        {num(nan), num(1), 1},
        {num(1), num(nan), -1},
        {num(nan), num(nan), 0},
        {num(nan), txt("a"), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormulaValue::compare(c.a, c.b), c.expected);
        // Swapping the sides must flip the sign, or the result of a sort would depend on the input
        // order.
        EXPECT_EQ(FormulaValue::compare(c.b, c.a), -c.expected);
    }
    // Equality is a separate matter from ordering: there NaN still differs from itself.
    EXPECT_NE(num(nan), num(nan));
}

TEST(FormulaArgument, ScalarValuesAndGrids)
{
    FormulaGrid one;
    one.values = {{num(7)}};
    // A grid of one cell stands for its value, while a larger one has no single value and throws.
    EXPECT_EQ(FormulaArgument(one).scalar(), num(7));
    FormulaGrid two;
    two.values = {{num(1), num(2)}};
    EXPECT_THROW(FormulaArgument(two).scalar(), FormulaError);
    // Values come out row by row, and a single value in turn becomes a grid of one row and one
    // column.
    EXPECT_EQ(FormulaArgument(two).values(), (std::vector<FormulaValue>{num(1), num(2)}));
    EXPECT_EQ(FormulaArgument(num(3)).grid().values, (std::vector<std::vector<FormulaValue>>{{num(3)}}));

    FormulaGrid column;
    column.values = {{num(1)}, {num(2)}, {num(3)}};
    EXPECT_EQ(column.vector(), (std::vector<FormulaValue>{num(1), num(2), num(3)}));
    FormulaGrid square;
    square.values = {{num(1), num(2)}, {num(3), num(4)}};
    // Only a grid with a single line has a vector. A square has none, and neither does an empty
    // grid, which gives no result instead of an empty list.
    EXPECT_FALSE(square.vector());
    EXPECT_FALSE(FormulaGrid().vector());
}

TEST(FormulaGrid, LinesRoundTripByRowAndColumn)
{
    FormulaGrid grid;
    grid.values = {{num(1), num(2)}, {num(3), num(4)}, {num(5), num(6)}};
    // Only the first cell has a style, so the style rows are shorter than the value rows and the
    // missing ones must read as general.
    grid.styles = {{FormulaNumber::Style{"$", 2, false, false}}};
    // True takes the grid by columns, so the second line is 2, 4, 6. fromLines needs the same flag
    // to turn the lines back.
    const auto columns = grid.lines(true);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].values, (std::vector<FormulaValue>{num(2), num(4), num(6)}));
    EXPECT_EQ(columns[0].styles[0].prefix, "$");
    EXPECT_TRUE(columns[0].styles[1].isGeneral());
    const auto back = FormulaGrid::fromLines(columns, true);
    EXPECT_EQ(back.values, grid.values);
    EXPECT_EQ(FormulaGrid::fromLines(grid.lines(false), false).values, grid.values);
    EXPECT_TRUE(FormulaGrid().lines(true).empty());
}
