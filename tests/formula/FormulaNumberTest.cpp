/*
 * Checks how numbers are read from text, how the style of that text is detected, and how values
 * are written back, either in a given style or as general text. Each test is a table of direct
 * calls, with no book or sheet involved.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zav;
using Style = FormulaNumber::Style;

TEST(FormulaNumber, ParseAcceptsParenthesesForNegatives)
{
    const std::pair<QString, std::optional<double>> cases[] = {
        {"(5)", -5}, {"( 5 )", -5}, {"()", std::nullopt}, {"(x)", std::nullopt}, {"12.5%", 0.125},
        {"(1,000)", -1000}, {"7", 7},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormulaNumber::parse(text), expected) << text.toStdString();
    // Parentheses negate even zero. Since -0.0 equals 0.0 in a comparison, only the sign bit can
    // show it.
    EXPECT_TRUE(std::signbit(*FormulaNumber::parse(u"(0)")));
}

TEST(FormulaNumber, DetectsStyles)
{
    const std::pair<QString, std::optional<Style>> cases[] = {
        {"42", Style{}},
        {"-7", Style{}},
        {"5.0", Style{"", 1, false, false}},
        {"$5", Style{"$", 0, false, false}},
        {"12%", Style{"", 0, false, true}},
        {"1,000", Style{"", 0, true, false}},
        {"(1,000)", Style{"", 0, true, false}},
        {"12.5%", Style{"", 1, false, true}},
        {"-$1,234.50", Style{"$", 2, true, false}},
        {"abc", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormulaNumber::parseStyled(text), expected) << text.toStdString();
}

TEST(FormulaNumber, FormatsInAStyle)
{
    const Style money{"$", 2, true, false};
    struct Case {
        double value;
        Style style;
        QString expected;
    };
    // Rounding comes before grouping, so 999.995 carries into 1,000.00, and a value that rounds to
    // zero loses its minus sign. Without a fixed number of decimals, the thousands separators are
    // left out too.
    const Case cases[] = {
        {1234.5, money, "$1,234.50"},
        {-1234.5, money, "-$1,234.50"},
        {0.125, Style{"", 1, false, true}, "12.5%"},
        {-0.001, Style{"", 2, false, false}, "0.00"},
        {0.5, Style{"", 0, false, false}, "1"},
        {2.5, Style{"", 0, false, false}, "3"},
        {1234567.891, Style{"", std::nullopt, true, false}, "1234567.891"},
        {0.5, Style{"", std::nullopt, false, true}, "50%"},
        {1.005, Style{"", 2, false, false}, "1.01"},
        {999.995, Style{"", 2, true, false}, "1,000.00"},
        {7, Style{}, "7"},
        {std::numeric_limits<double>::infinity(), money, "$#NUM!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaNumber::format(c.value, c.style), c.expected) << c.value;
}

TEST(FormulaNumber, GeneralText)
{
    // Fractions are cut to ten significant digits, which hides the binary noise of 0.1 + 0.2.
    // Whole numbers keep all their digits up to 15, and 1e15 switches to exponent form. Negative
    // zero shows no sign.
    const std::pair<double, QString> cases[] = {
        {3, "3"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.3333333333"},
        {123456789012345, "123456789012345"},
        {1e15, "1e+15"},
        {0.00001, "1e-05"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
        {std::nan(""), "#NUM!"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(FormulaNumber::generalText(value), expected) << value;
}
