/*
 * Checks the worksheet functions by putting formulas into small in-memory books and comparing what
 * the cells show or hold. Tables of formula and expected text run through checkFunctions, which
 * builds a fresh book for each formula through showFunction, so no case can affect another. Where
 * displayed text would hide a difference, the tests compare raw numbers instead. Rounding, rate
 * solving and indexed lookups are also checked over many generated inputs against a second
 * calculation made in the test itself. Expected texts depend on the exact contents of
 * functionCells, so changing one of its cells can change results in several tests.
 */
#include "FormulaBookSupport.h"

#include "formula/FormulaCriteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

using namespace zav;
using namespace zav::test;

namespace {

// Columns: A numbers and texts, B money, C mixed, D lookup keys, E lookup values.
const Cells functionCells = {
    {"A", "B", "C", "D", "E", "F"},
    {"2", "$5.00", "1", "1", "$10", "12%"},
    {"x", "$2.50", "", "2", "$20", "apple"},
    {"y", "", "TRUE", "2", "$30", "Apple"},
    {"#DIV/0!", "", "a", "3", "$40", "app"},
    {"", "", "", "", "", "*"},
};

// The formula becomes the seventh row of the sheet, in A7, below the data in rows 1 to 6. Ranges
// in the cases stop at row 6, since one that reached A7 would make the formula refer to itself.
// The second sheet exists for references such as Rates!B2:B3.
QString showFunction(const QString& formula)
{
    Cells cells = functionCells;
    cells.push_back({formula});
    FormulaBook book({makeSheet(cells), makeSheet({{"k", "v"}, {"a", "5%"}, {"b", "7%"}}, QString("Rates"))});
    // Row and column indexes start at 0 and row 0 holds the headings, so with seven rows the
    // formula is read at row 6, column 0.
    return shown(book.evaluateCell(0, static_cast<qint64>(cells.size()) - 1, 0));
}

struct FunctionCase {
    QString formula;
    QString expected;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, and the formula is printed because the
// line number is the same for the whole table.
void checkFunctions(const std::vector<FunctionCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(showFunction(c.formula), c.expected) << c.formula.toStdString();
}

} // namespace

TEST(FormulaFunctions, NamesAndDispatch)
{
    // The count is pinned, so adding or removing a function name has to be matched here.
    EXPECT_EQ(FormulaFunctions::knownNames().size(), 60);
    for (const auto& name : FormulaFunctions::knownNames())
        EXPECT_TRUE(FormulaFunctions::isKnownName(name));
    // An unknown name is reported before its arguments matter: FOO(1/0) gives #NAME?, not #DIV/0!.
    // TRUE and FALSE are values and not functions, so calling them is also #NAME?. A known
    // function with too few arguments gives #VALUE!.
    checkFunctions({
        {"=TRUE()", "#NAME?"},
        {"=FALSE()", "#NAME?"},
        {"=FOO(1/0)", "#NAME?"},
        {"=sum(1,2)", "3"},
        {"=ABS()", "#VALUE!"},
    });
}

TEST(FormulaFunctions, AggregatesAndRounding)
{
    // Values typed as arguments are converted, while range cells are taken as they are: SUM("5",
    // TRUE, 2) is 8, but SUM(A2:A3, C3:C4) is 2 because the text, the blank and the TRUE are
    // skipped. An error in a range still comes through. Money style survives, as in (5 + 2.5) / 2
    // = $3.75. MOD takes the sign of the divisor: -3 - 2 * floor(-1.5) = 1.
    checkFunctions({
        {"=SUM(\"5\", TRUE, 2)", "8"},
        {"=SUM(A2:A3, C3:C4)", "2"},
        {"=SUM(A2:A5)", "#DIV/0!"},
        {"=SUM(\"x\")", "#VALUE!"},
        {"=SUM()", "0"},
        {"=SUM(\"(3)\")", "-3"},
        {"=SUM(\"$1,000\")", "1000"},
        {"=PRODUCT()", "0"},
        {"=PRODUCT(A3:A4)", "0"},
        {"=AVERAGE()", "#DIV/0!"},
        {"=AVERAGE(B2:B3)", "$3.75"},
        {"=MIN()", "0"},
        {"=MAX(1, 5, 3)", "5"},
        {"=MIN(4, 2, 8)", "2"},
        {"=COUNT(C2:C5, \"2\", TRUE, \"x\")", "2"},
        {"=COUNTA(C2:C4)", "2"},
        {"=COUNTA(\"\")", "1"},
        {"=COUNTBLANK(C2:C6)", "2"},
        {"=COUNTBLANK(C2, C3)", "#VALUE!"},
        {"=SUM(B2:B3)", "$7.50"},
        {"=COUNT(B2:B3)", "2"},
        {"=ROUND(2.5)", "3"},
        {"=ROUND(-2.5)", "-3"},
        {"=ROUND(1.005, 2)", "1.01"},
        {"=ROUND(1234, -2)", "1200"},
        {"=ROUNDUP(2.1)", "3"},
        {"=ROUNDUP(-2.1)", "-3"},
        {"=ROUNDDOWN(-2.7)", "-2"},
        {"=ROUND(3.14159, \"\")", "3"},
        {"=ROUND(1, 1e300)", "#NUM!"},
        {"=INT(-2.5)", "-3"},
        {"=MOD(-3, 2)", "1"},
        {"=MOD(3, -2)", "-1"},
        {"=MOD(5, 0)", "#DIV/0!"},
        {"=POWER(-8, 1/3)", "#NUM!"},
        {"=SQRT(-1)", "#NUM!"},
        {"=SQRT(0)", "0"},
        {"=ABS(-0)", "0"},
    });
}

namespace {

// Builds the call from doubles instead of formula text and returns the raw number, so neither
// parsing nor the shortened display of numbers can hide an error in the last digits. The one-cell
// sheet only gives the evaluator a book to work in.
double rounded(const char* name, double x, double digits)
{
    FormulaBook book({makeSheet({{"a"}})});
    const auto call = FormulaExpression::call(name, {FormulaExpression::number(x), FormulaExpression::number(digits)});
    return book.evaluateScalar(call).numberValue();
}

} // namespace

TEST(FormulaFunctions, RoundingWorksOnTheDecimalValue)
{
    struct Exact {
        const char* name;
        double x;
        double digits;
        double expected;
    };
    // 1.005 is stored slightly below its decimal value, so rounding the binary value would give
    // 1.00 where 1.01 is expected. With 400 digits the power of ten no longer fits a double, and
    // the input must come back unchanged. Negative digits round left of the point: 1234 at -5
    // rounds to 0, but ROUNDUP moves it to 100000.
    const std::vector<Exact> cases = {
        {"ROUND", 12345678901.234, 2, 12345678901.23},
        {"ROUNDDOWN", 1234567890.129, 2, 1234567890.12},
        {"ROUNDUP", 1234567890.121, 2, 1234567890.13},
        {"ROUND", 1.5, 400, 1.5},
        {"ROUND", 1.005, 2, 1.01},
        {"ROUND", -1.005, 2, -1.01},
        {"ROUND", 0.285, 2, 0.29},
        {"ROUND", 1234, -2, 1200},
        {"ROUND", 1234, -5, 0},
        {"ROUNDUP", 1234, -5, 100000},
        {"ROUNDUP", 0.1 + 0.2, 1, 0.4}, // the sum lies above 0.3
        {"ROUNDDOWN", 5e-324, 400, 5e-324},
        {"ROUND", 999.5, 0, 1000},
    };
    for (const Exact& c : cases)
        EXPECT_EQ(rounded(c.name, c.x, c.digits), c.expected) << c.name << " " << c.x << ", " << c.digits;

    // Amounts of 7 to 13 integer digits, with as many decimals as a double holds exactly, against
    // rounding of their decimal digits done on integers.
    std::mt19937_64 random(16);
    for (int i = 0; i < 3000; ++i) {
        // Integer digits run from 7 to 13, and the decimals are 3, or 2 at 13 integer digits, so
        // the total never exceeds 15, which a double can carry without loss.
        const int integerDigits = 7 + i % 7;
        const int decimals = std::min(3, 15 - integerDigits);
        long long scaled = 1;
        for (int k = 0; k < integerDigits - 1 + decimals; ++k)
            scaled *= 10;
        // Starts at the smallest number with the wanted digit count and adds less than nine times
        // that, so the first digit is never 0 and the count is never exceeded.
        const long long units = scaled + static_cast<long long>(random() % static_cast<unsigned long long>(9 * scaled));
        const bool negative = i % 2 == 1;
        // Reading decimal text gives the double nearest to the intended amount. Dividing units by
        // a power of ten would bring a floating-point step into the test's own reference.
        const double x = std::strtod(((negative ? "-" : "") + std::to_string(units) + "e-" + std::to_string(decimals)).c_str(), nullptr);
        for (int digits = 0; digits < decimals; ++digits) {
            long long unit = 1;
            for (int k = digits; k < decimals; ++k)
                unit *= 10;
            // Splits the amount at the rounding place. For 1234567.895 at 2 digits, units is
            // 1234567895 and unit is 10, so kept is 123456789 and rest is 5; 2 * 5 >= 10 adds one,
            // giving 1234567.90.
            const long long kept = units / unit;
            const long long rest = units % unit;
            const std::pair<const char*, long long> expectations[] = {
                {"ROUND", kept + (2 * rest >= unit ? 1 : 0)},
                {"ROUNDUP", kept + (rest > 0 ? 1 : 0)},
                {"ROUNDDOWN", kept},
            };
            // The expectations are magnitudes and the sign is put back afterwards, so halves go
            // away from zero, ROUNDUP moves away from zero and ROUNDDOWN towards it for negative
            // amounts too.
            for (const auto& [name, magnitude] : expectations) {
                const double expected =
                    std::strtod(((negative ? "-" : "") + std::to_string(magnitude) + "e-" + std::to_string(digits)).c_str(), nullptr);
                ASSERT_EQ(rounded(name, x, digits), expected) << name << "(" << units << "e-" << decimals << ", " << digits << ")";
            }
        }
    }

    // Up never goes below its input, down never above, whatever noise the binary value holds.
    for (int i = 0; i < 2000; ++i) {
        // Dividing by 7 gives values that mostly have no short decimal form. Odd rounds are
        // negative, which is why the checks below compare absolute values.
        const double x = static_cast<double>(random() % 100000000) / 7.0 * (i % 2 ? -1 : 1);
        const double digits = static_cast<double>(i % 6);
        const double up = rounded("ROUNDUP", x, digits);
        const double down = rounded("ROUNDDOWN", x, digits);
        EXPECT_GE(std::fabs(up), std::fabs(x)) << x;
        EXPECT_LE(std::fabs(down), std::fabs(x)) << x;
    }
}

TEST(FormulaFunctions, MinAndMaxSkipNotANumberInRanges)
{
    // Infinity minus infinity stores a not-a-number in a cell; wherever it stands in the range,
    // it never wins over a number.
    const QString nan = "=1E308*10-1E308*10";
    // Column A has the not-a-number first and column B has it in the middle. The first place
    // matters most: a plain running comparison that starts from it would keep it, since every
    // comparison with it is false.
    FormulaBook book({makeSheet({{"a", "b", "c", "d"},
                                 {nan, "5", "=MIN(A2:A4)", "=MIN(B2:B4)"},
                                 {"5", nan, "=MAX(A2:A4)", "=MAX(B2:B4)"},
                                 {"2", "2", "=MIN(A2)", "=MAX(A2, 7)"}})});
    EXPECT_EQ(book.evaluateCell(0, 1, 2).value, num(2));
    EXPECT_EQ(book.evaluateCell(0, 1, 3).value, num(2));
    EXPECT_EQ(book.evaluateCell(0, 2, 2).value, num(5));
    EXPECT_EQ(book.evaluateCell(0, 2, 3).value, num(5));
    // With no number to prefer, the not-a-number itself is the result. It never equals itself, so
    // it is tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(book.evaluateCell(0, 3, 2).value.numberValue()));
    EXPECT_EQ(book.evaluateCell(0, 3, 3).value, num(7));
}

TEST(FormulaFunctions, LogicAndSpecialForms)
{
    // A blank is skipped inside a range but counts as FALSE when referenced alone, so AND(C2:C3)
    // is TRUE and AND(C3) is FALSE. Ranges holding only texts leave AND nothing to judge, which is
    // #VALUE!. The 1/0 in the branch IF does not choose must not surface. IFNA replaces #N/A
    // alone, while IFERROR also catches #DIV/0!.
    checkFunctions({
        {"=AND()", "#VALUE!"},
        {"=AND(A3:A4)", "#VALUE!"},
        {"=AND(1, \"true\")", "TRUE"},
        {"=OR(0, \"yes\")", "#VALUE!"},
        {"=AND(C2:C3)", "TRUE"},
        {"=AND(C3)", "FALSE"},
        {"=OR(A2:A5)", "#DIV/0!"},
        {"=NOT(0)", "TRUE"},
        {"=NOT(\"x\")", "#VALUE!"},
        {"=IF(1, 5)", "5"},
        {"=IF(0, 5)", "FALSE"},
        {"=IF(\"maybe\", 1, 2)", "#VALUE!"},
        {"=IF(TRUE, 1, 1/0)", "1"},
        {"=IF(1)", "#VALUE!"},
        {"=IFS(FALSE, 1, TRUE, 2)", "2"},
        {"=IFS(FALSE, 1)", "#N/A"},
        {"=IFS(TRUE)", "#VALUE!"},
        {"=IFERROR(1/0, 0)", "0"},
        {"=IFNA(1/0, 0)", "#DIV/0!"},
        {"=IFNA(MATCH(9, D2:D5, 0), \"none\")", "none"},
        {"=IFERROR(C2:C3, \"block\")", "block"},
    });
}

TEST(FormulaFunctions, TextFunctions)
{
    // Lengths and positions count characters as a reader sees them, not UTF-16 units: the accented
    // e and the joined family emoji make LEN 2, and the c after an emoji is found at 2, not 3.
    // Lowercasing depends on context, as a capital sigma at the end of a word gets its final form
    // but one standing alone does not. FIND respects case and takes no wildcards; SEARCH ignores
    // case and accepts them. SUBSTITUTE goes left to right without overlaps, so "aaa" becomes
    // "ba".
    checkFunctions({
        {"=CONCAT(C2:C4)", "1TRUE"},
        {"=CONCAT(0.1+0.2, \"x\")", "0.3x"},
        {"=CONCAT(A2:A5)", "#DIV/0!"},
        {"=TEXTJOIN(\"-\", TRUE, \"a\", C3, \"b\")", "a-b"},
        {"=TEXTJOIN(\"-\", FALSE, \"a\", C3, \"b\")", "a--b"},
        {"=TEXTJOIN(\"-\", TRUE)", "#VALUE!"},
        {"=LEN(12.50)", "4"},
        {"=LEN(C3)", "0"},
        {"=LEN(\"e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\")", "2"},
        {"=TRIM(\"  a   b \")", "a b"},
        {"=TRIM(\"a\tb\")", "a\tb"},
        {"=PROPER(\"hello WORLD\")", "Hello World"},
        {"=PROPER(\"o'neil-smith 2nd\")", "O'Neil-Smith 2Nd"},
        {"=UPPER(\"stra\u00dfe\")", "STRASSE"},
        {"=LOWER(\"ABC\")", "abc"},
        {"=LOWER(\"\u03a3\u0391\u03a3\")", "\u03c3\u03b1\u03c2"},
        {"=LOWER(\"\u039f\u0394\u039f\u03a3 \u03a3\u0391\u03a3.\")", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03b1\u03c2."},
        {"=LOWER(\"\u03a3\")", "\u03c3"},
        {"=LOWER(\"\u0130\")", "i\u0307"},
        {"=LEFT(\"abc\")", "a"},
        {"=LEFT(\"abc\", 5)", "abc"},
        {"=LEFT(\"abc\", -1)", "#VALUE!"},
        {"=RIGHT(\"abc\", 2)", "bc"},
        {"=LEFT(\"abc\", \"\")", "a"},
        {"=MID(\"abcdef\", 2, 3)", "bcd"},
        {"=MID(\"abc\", 5, 2)", ""},
        {"=MID(\"abc\", 0, 2)", "#VALUE!"},
        {"=FIND(\"b\", \"abcb\")", "2"},
        {"=FIND(\"b\", \"abcb\", 3)", "4"},
        {"=FIND(\"B\", \"abc\")", "#VALUE!"},
        {"=FIND(\"a\", \"abc\", 5)", "#VALUE!"},
        {"=FIND(\"a\", \"abc\", 4)", "#VALUE!"},
        {"=SEARCH(\"B\", \"abc\")", "2"},
        {"=SEARCH(\"a?c\", \"xxabc\")", "3"},
        {"=SEARCH(\"a*c\", \"xaZZc\")", "2"},
        {"=SEARCH(\"~*\", \"a*b\")", "2"},
        {"=SEARCH(\"c\", \"\U0001F600c\")", "2"},
        {"=SEARCH(\"a?\", \"xa\nb\")", "#VALUE!"},
        {"=SUBSTITUTE(\"aaa\", \"a\", \"b\")", "bbb"},
        {"=SUBSTITUTE(\"aaa\", \"aa\", \"b\")", "ba"},
        {"=SUBSTITUTE(\"abab\", \"b\", \"x\", 2)", "abax"},
        {"=SUBSTITUTE(\"abab\", \"b\", \"x\", 3)", "abab"},
        {"=SUBSTITUTE(\"abc\", \"\", \"x\")", "abc"},
        {"=SUBSTITUTE(\"abc\", \"b\", \"x\", 0)", "#VALUE!"},
        {"=TEXT(1234.5, \"$#,##0.00\")", "$1,234.50"},
        {"=TEXT(-1234.5, \"$#,##0.00\")", "-$1,234.50"},
        {"=TEXT(0.125, \"0.0%\")", "12.5%"},
        {"=TEXT(2.5, \"0\")", "3"},
        {"=TEXT(1/3, \"\")", "0.3333333333"},
        {"=TEXT(\"12%\", \"0.00\")", "0.12"},
        {"=TEXT(5, \"yyyy-mm-dd\")", "5"},
        {"=VALUE(\"$1,200.50\")", "1200.5"},
        {"=VALUE(\"(7)\")", "-7"},
        {"=VALUE(TRUE)", "#VALUE!"},
        {"=VALUE(C3)", "#VALUE!"},
        {"=VALUE(5)", "5"},
    });
}

TEST(FormulaFunctions, WildcardSearchIsLinear)
{
    // There is no b in the text, so the match must fail, and a matcher that retried each star at
    // every position would practically never finish. The last argument asks for the whole text to
    // match instead of a part of it.
    const QString text = QString(20000, u'a');
    const QString pattern = QString("*a").repeated(200) + "b";
    EXPECT_FALSE(FormulaCriteria::wildcardPattern(pattern, text, 0, false));
    EXPECT_FALSE(FormulaCriteria::wildcardPattern(pattern, text, 0, true));
    // The star takes as much as it can, so the match runs to the second c.
    EXPECT_EQ(FormulaCriteria::wildcardPattern("a*c", "xaZZcc", 0, false), (TextRange{1, 5}));
    // A tilde at the end of the pattern has nothing to escape and does not prevent the match.
    EXPECT_EQ(FormulaCriteria::wildcardPattern("A~", "xa", 0, false), (TextRange{1, 1}));
    EXPECT_TRUE(FormulaCriteria::wildcardPattern("~~?", "~x", 0, true));
    EXPECT_FALSE(FormulaCriteria::wildcardPattern("a", "ab", 0, true));
}

TEST(FormulaFunctions, Criteria)
{
    // A comparison such as ">1" counts numbers only, while "<>1" also counts blanks and texts,
    // hence 4 of the 5 cells in C2:C6. Text patterns must cover the whole cell, so "a?p" finds app
    // but not apple. SUMIF accepts a shorter sum range and drops matches beyond it: D3 and D4
    // match, but only E3 is in E2:E3, giving $20. SUMIFS rejects unequal sizes. An error in the
    // summed cells counts only when its row matches.
    checkFunctions({
        {"=COUNTIF(C2:D5, \">1\")", "3"},
        {"=COUNTIF(D2:D5, 2)", "2"},
        {"=COUNTIF(D2:D5, \"2\")", "2"},
        {"=COUNTIF(C2:C6, \"<>1\")", "4"},
        {"=COUNTIF(F2:F6, \"apple\")", "2"},
        {"=COUNTIF(F2:F6, \"app*\")", "3"},
        {"=COUNTIF(F2:F6, \"a?p\")", "1"},
        {"=COUNTIF(F2:F6, \"~*\")", "1"},
        {"=COUNTIF(F2:F6, \"<>app*\")", "2"},
        {"=COUNTIF(C2:C6, \"\")", "2"},
        {"=COUNTIF(C2:C6, \"=\")", "2"},
        {"=COUNTIF(C2:C6, \"<>\")", "3"},
        {"=COUNTIF(A2:A6, \"*\")", "5"},
        {"=COUNTIF(C2:C6, \"true\")", "1"},
        {"=COUNTIF(C2:C6, C2:C3)", "#VALUE!"},
        {"=SUMIF(D2:D5, 2, E2:E3)", "$20"},
        {"=SUMIF(D2:D5, \">1\", E2:E5)", "$90"},
        {"=SUMIF(A2:A4, \"*\")", "2"},
        {"=SUMIF(F2:F6, \"apple\")", "0"},
        {"=AVERAGEIF(F2:F6, \"apple\")", "#DIV/0!"},
        {"=AVERAGEIF(D2:D5, 2, E2:E5)", "$25"},
        {"=SUMIF(D2:D5, 1, A2:A5)", "2"},
        {"=SUMIF(C2:C5, \"a\", A2:A5)", "#DIV/0!"},
        {"=SUMIFS(E2:E5, D2:D5, \">=2\", F2:F5, \"app*\")", "$90"},
        {"=SUMIFS(E2:E5, D2:D5, 2, F2:F4, \"a*\")", "#VALUE!"},
        {"=SUMIFS(E2:E5, D2:D5)", "#VALUE!"},
        {"=COUNTIFS(D2:D5, 2, F2:F5, \"Apple\")", "2"},
        {"=COUNTIFS(D2:D5)", "#VALUE!"},
        {"=AVERAGEIFS(E2:E5, D2:D5, \"<3\")", "$20"},
        {"=COUNTIF(Rates!B2:B3, \">0.06\")", "1"},
    });
}

TEST(FormulaFunctions, Lookups)
{
    // With the key 2 repeated, the mode decides the row: approximate VLOOKUP and MATCH take the
    // last key not above the probe (2.5 gives $30), exact ones take the first (2 gives $20), and
    // XLOOKUP with -1 as its last argument searches from the end. A blank cell does not match 0.
    // Lookup results keep their cell's style, and in a sum the left operand's style wins: $5.00 +
    // 7% shows $5.07, and swapped it shows 507%.
    checkFunctions({
        {"=VLOOKUP(2.5, D2:E5, 2)", "$30"},
        {"=VLOOKUP(0.5, D2:E5, 2)", "#N/A"},
        {"=VLOOKUP(2.5, D2:E5, 2, FALSE)", "#N/A"},
        {"=VLOOKUP(2, D2:E5, 2, FALSE)", "$20"},
        {"=VLOOKUP(\"ap*\", F2:F6, 1, FALSE)", "apple"},
        {"=VLOOKUP(2, D2:E5, 0)", "#VALUE!"},
        {"=VLOOKUP(2, D2:E5, 3)", "#REF!"},
        {"=VLOOKUP(\"b\", Rates!A2:B3, 2, FALSE)", "7%"},
        {"=B2 + VLOOKUP(\"b\", Rates!A2:B3, 2, FALSE)", "$5.07"},
        {"=VLOOKUP(\"b\", Rates!A2:B3, 2, FALSE) + B2", "507%"},
        {"=HLOOKUP(\"D\", A1:F3, 3, FALSE)", "2"},
        {"=HLOOKUP(\"D\", A1:F3, 4, FALSE)", "#REF!"},
        {"=MATCH(2, D2:D5)", "3"},
        {"=MATCH(2.5, D2:D5)", "3"},
        {"=MATCH(2, D2:D5, 0)", "2"},
        {"=MATCH(4, D2:D5, 0)", "#N/A"},
        {"=MATCH(2, D2:E3, 0)", "#N/A"},
        {"=MATCH(0, C5:C6, 0)", "#N/A"},
        {"=MATCH(2, D2:D5) + B2", "$8.00"},
        {"=INDEX(D2:E5, 2, 2)", "$20"},
        {"=INDEX(D2:E5, 0, 2)", "$10"},
        {"=INDEX(D2:F2, 3)", "12%"},
        {"=INDEX(D2:E5, 5, 1)", "#REF!"},
        {"=INDEX(D2:E5, -1, 1)", "#REF!"},
        {"=XLOOKUP(3, D2:D5, E2:E5)", "$40"},
        {"=XLOOKUP(2, D2:D5, A2:A5, , 0, -1)", "y"},
        {"=XLOOKUP(2.5, D2:D5, E2:E5, , -1)", "$20"},
        {"=XLOOKUP(2.5, D2:D5, E2:E5, , 1)", "$40"},
        {"=XLOOKUP(\"a*\", F2:F6, D2:D6, , 2)", "2"},
        {"=XLOOKUP(9, D2:D5, E2:E5, \"\")", "#N/A"},
        {"=XLOOKUP(9, D2:D5, E2:E5, \"none\")", "none"},
        {"=XLOOKUP(9, D2:D5, E2:E6)", "#VALUE!"},
    });
}

TEST(FormulaFunctions, Financial)
{
    // Money paid out is negative, so a loan of 10000 has a payment of -188.71. A rate of 0 needs
    // its own path because the general formulas divide by the rate. NPV discounts even the first
    // flow by a period: 100/1.1 + 100/1.21 = 173.55. Flows of a single sign can never balance, so
    // RATE(10, 100, 1000) is #NUM!.
    checkFunctions({
        {"=ROUND(PMT(0.05/12, 60, 10000), 2)", "-188.71"},
        {"=PMT(0, 10, 1000)", "-100"},
        {"=PMT(0.1, 0, 1000)", "#NUM!"},
        {"=ROUND(PV(0.05, 10, -100), 2)", "772.17"},
        {"=ROUND(FV(0.05, 10, -100), 2)", "1257.79"},
        {"=FV(0, 10, -100, -1000)", "2000"},
        {"=ROUND(NPV(0.1, 100, 100), 2)", "173.55"},
        {"=NPV(-1, 100)", "#DIV/0!"},
        {"=NPV(0.1)", "#VALUE!"},
        {"=ROUND(RATE(60, -188.71, 10000), 5)", "0.00417"},
        {"=ROUND(RATE(10, -100, 772.17), 4)", "0.05"},
        {"=ROUND(RATE(10, 0, -1000, 2000), 4)", "0.0718"},
        {"=RATE(10, 100, 1000)", "#NUM!"},
        // Roots Newton's iteration from the guess misses.
        {"=RATE(10, -100, -1000, 2000, 1)", "0"},
        {"=ROUND(RATE(36, -188.71, 1000, 0, 1), 5)", "0.23245"},
        {"=IRR(Rates!A1:A3)", "#NUM!"},
        {"=IRR(C5:C6)", "#NUM!"},
    });
    FormulaBook book({makeSheet({{"v"}, {"-100"}, {"60"}, {"60"}, {"=ROUND(IRR(A2:A4), 4)"}, {"=IRR(A3:A4)"}})});
    EXPECT_EQ(shown(book.evaluateCell(0, 4, 0)), "0.1307");
    EXPECT_EQ(shown(book.evaluateCell(0, 5, 0)), "#NUM!");

    // Mixed flows whose root Newton misses, and flows that start at 0, where far out the sum
    // creeps towards 0 without a root there: the real root is found in both.
    FormulaBook mixed({makeSheet({{"a", "b", "c", "d"},
                                  {"170", "-60", "0", "=ROUND(IRR(A2:A6), 5)"},
                                  {"190", "-150", "-180", "=ROUND(IRR(B2:B4), 5)"},
                                  {"180", "90", "-180", "=ROUND(IRR(C2:C5), 5)"},
                                  {"190", "", "190", "=IRR(C2:C3)"},
                                  {"-110", "", "", ""}})});
    EXPECT_EQ(shown(mixed.evaluateCell(0, 1, 3)), "-0.62487");
    // At -0.5 each period divides by 0.5, so the flows give -60 - 300 + 360 = 0.
    EXPECT_EQ(shown(mixed.evaluateCell(0, 2, 3)), "-0.5");
    EXPECT_EQ(shown(mixed.evaluateCell(0, 3, 3)), "-0.35739");
    EXPECT_EQ(shown(mixed.evaluateCell(0, 4, 3)), "#NUM!");
}

// A rate is an answer only when it balances its own equation; a root far out is still a root.
TEST(FormulaFunctions, RateAndIrrAnswerTheirEquation)
{
    // From -1 and 20000, the equation 20000 / (1 + r) = 1 gives r = 19999, and reversing both
    // signs must not change it. RATE(12, 0, -1000) leaves only -1000 * (1 + r)^12, which nears 0
    // as r nears -1 but has no root above it.
    FormulaBook book({makeSheet({{"a", "b", "c"},
                                 {"=IRR(B2:B3)", "-1", "1"},
                                 {"=IRR(C2:C3)", "20000", "-20000"},
                                 {"=RATE(12, 0, -1000)", "", ""},
                                 {"=ROUND(RATE(12, 0, -1000, 1000), 6)", "", ""}})});
    EXPECT_EQ(shown(book.evaluateCell(0, 1, 0)), "19999");
    EXPECT_EQ(shown(book.evaluateCell(0, 2, 0)), "19999");
    EXPECT_EQ(shown(book.evaluateCell(0, 3, 0)), "#NUM!");
    EXPECT_EQ(shown(book.evaluateCell(0, 4, 0)), "0");

    // Over a spread of loans and savings, every rate given back balances the equation.
    auto residual = [](double r, double nper, double pmt, double pv, double fv, double t) {
        // The balance is pv * h + pmt * (1 + r * t) * (h - 1) / r + fv = 0, with t = 1 for
        // payments at the start of a period. At r = 0 the fraction would be 0 / 0, so its limit,
        // pmt * nper, is used.
        const double h = std::pow(1 + r, nper);
        const double payments = r == 0 ? pmt * nper : pmt * (1 + r * t) * (h - 1) / r;
        const double present = r == 0 ? pv : pv * h;
        // Dividing by the size of the terms makes one tolerance fit both tiny and huge amounts;
        // when all terms are 0, the equation balances trivially.
        const double scale = std::fabs(present) + std::fabs(payments) + std::fabs(fv);
        return scale == 0 ? 0 : std::fabs(present + payments + fv) / scale;
    };
    int answered = 0;
    for (const double nper : {1.0, 2.0, 12.0, 60.0, 360.0})
        for (const double pmt : {0.0, -100.0, 100.0, -0.01})
            for (const double pv : {0.0, -1000.0, 1000.0, 5.0})
                for (const double fv : {0.0, 2000.0, -50.0})
                    for (const double t : {0.0, 1.0}) {
                        const auto r = FormulaFunctions::rate(nper, pmt, pv, fv, t, 0.1);
                        if (!r)
                            continue;
                        ++answered;
                        EXPECT_LE(residual(*r, nper, pmt, pv, fv, t), 1e-6)
                            << "RATE(" << nper << ", " << pmt << ", " << pv << ", " << fv << ", " << t << ") = " << *r;
                    }
    // Combinations without an answer are skipped above, so without this check a solver that never
    // answered would pass.
    EXPECT_GT(answered, 100);
}

TEST(FormulaFunctions, SpillingFunctions)
{
    const Cells cells = {
        {"v", "k", "f", "t"},
        {"3", "2", "1", "b"},
        {"1", "1", "0", "A"},
        {"2", "3", "TRUE", "a"},
    };
    struct SpillCase {
        QString formula;
        std::vector<std::vector<QString>> expected;
    };
    // A condition one row high selects columns instead of rows: A2:B2 > 2 holds only for A, so
    // that column is kept. The sort index is cut to a whole number, so 2.9 sorts by the second
    // column. Texts compare without case: A and a stay in sheet order when sorted, and UNIQUE
    // keeps the first of them.
    const SpillCase cases[] = {
        {"=FILTER(A2:A4, C2:C4)", {{"3"}, {"2"}}},
        {"=FILTER(A2:B4, A2:B2 > 2)", {{"3"}, {"1"}, {"2"}}},
        {"=FILTER(A2:A4, C2:C3)", {{"#VALUE!"}}},
        {"=FILTER(A2:A4, D2:D4)", {{"#VALUE!"}}},
        {"=FILTER(A2:A4, A2:A4 > 5, \"none\")", {{"none"}}},
        {"=SORT(A2:A4)", {{"1"}, {"2"}, {"3"}}},
        {"=SORT(A2:A4, 1, -1)", {{"3"}, {"2"}, {"1"}}},
        {"=SORT(D2:D4)", {{"A"}, {"a"}, {"b"}}},
        {"=SORT(A2:B4, 3)", {{"#VALUE!"}}},
        {"=SORT(A2:A4, 1, 0)", {{"#VALUE!"}}},
        {"=SORT(A2:B4, 2.9)", {{"1", "1"}, {"3", "2"}, {"2", "3"}}},
        {"=SORT(A2:C2, 1, 1, TRUE)", {{"1", "2", "3"}}},
        {"=SORTBY(A2:A4, B2:B4)", {{"1"}, {"3"}, {"2"}}},
        {"=SORTBY(A2:A4, B2:B3)", {{"#VALUE!"}}},
        {"=SORTBY(A2:A4, B2:B4, 2)", {{"#VALUE!"}}},
        {"=SORTBY(A2:A4, B2:B4, 1, A2:C2)", {{"#VALUE!"}}},
        {"=UNIQUE(D2:D4)", {{"b"}, {"A"}}},
        {"=UNIQUE(A2:C2, TRUE)", {{"3", "2", "1"}}},
    };
    for (const auto& c : cases) {
        Cells withFormula = cells;
        // Placed in column E below the data, the formula has empty cells to its right and below,
        // so nothing blocks the spill.
        withFormula.push_back({"", "", "", "", c.formula});
        FormulaBook book({makeSheet(withFormula)});
        const qint64 row = static_cast<qint64>(withFormula.size()) - 1;
        std::vector<std::vector<QString>> got;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            got.emplace_back();
            // The formula's own cell is the top left of the result. Only as many cells as expected
            // are read, so a spill that runs further goes unnoticed here.
            for (std::size_t j = 0; j < c.expected[i].size(); ++j)
                got.back().push_back(shown(book.evaluateCell(0, row + static_cast<qint64>(i), 4 + static_cast<qint64>(j))));
        }
        EXPECT_EQ(got, c.expected) << c.formula.toStdString();
    }
}

TEST(FormulaFunctions, SpillingOrderAndUniqueKeys)
{
    FormulaBook book({makeSheet({
        {"v", "w", "out", "out2", "out3"},
        {"2", "a", "=SORT(A2:A6)", "=UNIQUE(B2:B5)", "=UNIQUE(B2:B5, FALSE, TRUE)"},
        {"", "A", "", "", ""},
        {"b", "b", "", "", ""},
        {"TRUE", "a", "", "", ""},
        {"#N/A", "", "", "", ""},
        {"$3", "$1", "=SORT(A7:B7, 1, -1, TRUE)", "", ""},
    })});
    // Ascending order puts numbers first, then texts, truth values and errors, with blanks at the
    // end. The five results fill C2:C6 and stop just above the next formula in C7.
    const std::vector<QString> sorted = {"2", "b", "TRUE", "#N/A", ""};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(shown(book.evaluateCell(0, 1 + static_cast<qint64>(i), 2)), sorted[i]) << i;
    EXPECT_EQ(shown(book.evaluateCell(0, 1, 3)), "a");
    EXPECT_EQ(shown(book.evaluateCell(0, 2, 3)), "b");
    EXPECT_EQ(shown(book.evaluateCell(0, 3, 3)), "");
    // The third argument keeps only values that occur once. Among a, A, b and a that is b, because
    // a and A count as the same.
    EXPECT_EQ(shown(book.evaluateCell(0, 1, 4)), "b");
    EXPECT_EQ(shown(book.evaluateCell(0, 6, 2)), "$3");
    EXPECT_EQ(shown(book.evaluateCell(0, 6, 3)), "$1");

    // The number 1 and the text "1" look alike but are different keys, so values are compared here
    // instead of shown text.
    FormulaBook mixed({makeSheet({{"v", "u"}, {"1", "=UNIQUE(A2:A4)"}, {"=\"1\""}, {""}})});
    EXPECT_EQ(mixed.evaluateCell(0, 1, 1).value, num(1));
    EXPECT_EQ(mixed.evaluateCell(0, 2, 1).value, txt("1"));
    EXPECT_EQ(mixed.evaluateCell(0, 3, 1).value, blank());
    FormulaBook once({makeSheet({{"v", "=UNIQUE(A2:A3, FALSE, TRUE)"}, {"a"}, {"a"}})});
    EXPECT_EQ(once.evaluateCell(0, 0, 1).value, blank());
}

TEST(FormulaFunctions, IndexedLookupsAgreeWithTheScan)
{
    // A column long enough to be kept and indexed, with repeats, negative zero, truth values,
    // texts and blanks; every probe is answered through the index and compared with the scan.
    const std::vector<QString> keys = {"3", "-0", "TRUE", "x", "", "7", "3", "0", "FALSE", "7.5", "TRUE", "2"};
    Cells cells = {{"k", "v"}};
    std::vector<FormulaValue> column;
    for (int i = 0; i < 60; ++i) {
        const QString key = keys[static_cast<std::size_t>(i) % keys.size()];
        // The second column holds the zero-based position, so a lookup returning from it reports
        // directly which row it hit.
        cells.push_back({key, QString::number(i)});
        column.push_back(FormulaValue::literal(key));
    }
    const std::vector<QString> probes = {"3", "0", "-0", "TRUE", "FALSE", "7", "7.5", "99", "2"};
    for (const QString& probe : probes) {
        Cells withFormulas = cells;
        // Each formula goes into column C beside the data, outside the ranges it reads. For the
        // probe 3, found at positions 0 and 6 of every twelve keys, MATCH gives 1, the two
        // XLOOKUPs 0 and 54, SUMIF 270 and COUNTIF 10. A missing key such as 99 gives -1.
        withFormulas[1].push_back("=IFERROR(MATCH(" + probe + ", A2:A61, 0), -1)");
        withFormulas[2].push_back("=XLOOKUP(" + probe + ", A2:A61, B2:B61, -1)");
        withFormulas[3].push_back("=XLOOKUP(" + probe + ", A2:A61, B2:B61, -1, 0, -1)");
        withFormulas[4].push_back("=SUMIF(A2:A61, " + probe + ", B2:B61)");
        withFormulas[5].push_back("=COUNTIF(A2:A61, " + probe + ")");
        withFormulas[6].push_back("=IFERROR(VLOOKUP(" + probe + ", A2:B61, 2, FALSE), -1)");
        FormulaBook book({makeSheet(withFormulas)});
        // The probe is evaluated as a formula, so the scan gets the same value as the functions in
        // the sheet, including for -0 and TRUE.
        const FormulaValue value = book.evaluateScalar(FormulaParser::parse("=" + probe));
        const auto first = FormulaFunctions::xlookupPosition(value, column, 0, false);
        const auto last = FormulaFunctions::xlookupPosition(value, column, 0, true);
        const auto match = FormulaFunctions::lookupPosition(value, column, 0);
        const auto criteria = FormulaCriteria::parse(value);
        double sum = 0;
        double count = 0;
        for (std::size_t i = 0; i < column.size(); ++i) {
            if (criteria.matches(column[i])) {
                sum += static_cast<double>(i);
                ++count;
            }
        }
        const std::string label = probe.toStdString();
        // MATCH counts from 1 and the scan from 0, hence the added 1.
        EXPECT_EQ(book.evaluateCell(0, 1, 2).value, num(match ? static_cast<double>(*match + 1) : -1)) << label;
        EXPECT_EQ(book.evaluateCell(0, 2, 2).value, num(first ? static_cast<double>(*first) : -1)) << label;
        EXPECT_EQ(book.evaluateCell(0, 3, 2).value, num(last ? static_cast<double>(*last) : -1)) << label;
        EXPECT_EQ(book.evaluateCell(0, 4, 2).value, num(sum)) << label;
        EXPECT_EQ(book.evaluateCell(0, 5, 2).value, num(count)) << label;
        EXPECT_EQ(book.evaluateCell(0, 6, 2).value, num(match ? static_cast<double>(*match) : -1)) << label;
    }
}
