/*
 * Pins down what formulas evaluate to, mostly as the text a cell shows. The table tests pass each
 * formula through check() to show(), which puts it into a shared table, builds a new FormulaBook
 * and formats the result, so no case affects the next. The other tests build their own books to
 * see what the text can't tell: stored results, cells under evaluation, spill grids, and the
 * current cell and style used outside a cell.
 */
#include "FormulaBookSupport.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

// A small table; each case puts its formula into the cell below it (A8) and reads what it shows.
const Cells data = {
    {"Name", "Price", "Rate", "Flag"},
    {"1", "$5", "7%", "TRUE"},
    {"2", "x", "", "#DIV/0!"},
    {"3", "$2.50", "(4)", ""},
    {"a", "A", "12.50", "10"},
    {"", "  ", "1,000", "b"},
    {"abc", "ABC", "0", "1e3"},
};

// The position (7, 0) follows from the seven rows of data, so a row added there moves the formula.
// Its own row has a single cell. The table is sheet 0 and has no name; the others come after it
// and are reached by name.
QString show(const QString& formula, const std::vector<FormulaSheet>& others = {})
{
    Cells cells = data;
    cells.push_back({formula});
    std::vector<FormulaSheet> sheets{makeSheet(cells)};
    sheets.insert(sheets.end(), others.begin(), others.end());
    FormulaBook book(std::move(sheets));
    return shown(book.evaluateCell(0, 7, 0));
}

struct Case {
    QString formula;
    QString expected;
};

void check(const std::vector<Case>& cases, const std::vector<FormulaSheet>& others = {})
{
    for (const auto& c : cases)
        EXPECT_EQ(show(c.formula, others), c.expected) << c.formula.toStdString();
}

} // namespace

TEST(FormulaBook, OperatorsAndCoercions)
{
    // Minus binds tighter than a power, so -2^2 is (-2)^2 = 4, and powers group from the left:
    // (2^3)^2 = 64. The empty C3 equals both 0 and "". Across types, numbers sort before texts and
    // texts before booleans. An error text in a cell, as in D3, acts as that error.
    check({
        {"=1+2*3", "7"},
        {"=1/0", "#DIV/0!"},
        {"=(-8)^(1/3)", "#NUM!"},
        {"=2^1024", "#NUM!"},
        {"=1E308*10", "#NUM!"},
        {"=-2^2", "4"},
        {"=2^3^2", "64"},
        {"=\"a\"&1.5", "a1.5"},
        {"=TRUE&\"\"", "TRUE"},
        {"=#N/A&\"x\"", "#N/A"},
        {"=\"10\"+5", "15"},
        {"=\"abc\"+1", "#VALUE!"},
        {"=TRUE+TRUE", "2"},
        {"=C3+1", "1"},
        {"=D3=1", "#DIV/0!"},
        {"=\"a\"=\"A\"", "TRUE"},
        {"=1<\"a\"", "TRUE"},
        {"=\"z\"<TRUE", "TRUE"},
        {"=C3=0", "TRUE"},
        {"=C3=\"\"", "TRUE"},
        {"=-C3", "0"},
        {"=50%%", "0.005"},
        {"=A4%", "0.03"},
        {"=0.1+0.2", "0.3"},
        {"=Total", "#NAME?"},
        {"=SUM", "#NAME?"},
        {"=1+", "#ERROR!"},
        {"=#N/A", "#N/A"},
    });
}

TEST(FormulaBook, ReferencesAndRanges)
{
    // A range may run past the last row but not past the last column. A:A contains the formula
    // itself: COUNT skips the resulting error, SUM passes it on. Arrays combine only if their
    // shapes match or one is a single cell: A2:A4+A2:A2 adds 1 to each, giving 2+3+4 = 9. The
    // -1193% is 1*7% + 2*0 + 3*(-4) = -11.93 in the percent style of C2.
    check({
        {"=A2:A4", "#VALUE!"},
        {"=A2:A2", "1"},
        {"=A2:B3+1", "#VALUE!"},
        {"=A100", "#REF!"},
        {"=E1", "#REF!"},
        {"=COUNT(A1:A100)", "3"},
        {"=SUM(A1:Z1)", "#REF!"},
        {"=SUM(A2:A4)", "6"},
        {"=COUNT(A:A)", "3"},
        {"=SUM(A:A)", "#CYCLE!"},
        {"=B6", ""},
        {"=C", ""},
        {"=E", "#NAME?"},
        {"=D7", "1000"},
        {"=A4:A2", "#VALUE!"},
        {"=SUM(A4:A2)", "6"},
        {"=SUM(A2:A4+1)", "9"},
        {"=SUM(A2:A4*C2:D4)", "#VALUE!"},
        {"=SUM(A2:A4*C2:C4)", "-1193%"},
        {"=SUM(A2:A4+A2:A3)", "#VALUE!"},
        {"=SUM(A2:A4+A2:A2)", "9"},
        {"=IFERROR(SUM(D2:D3+1), \"e\")", "e"},
        {"=COUNT(A2:A4/0)", "0"},
        {"=COUNTA(D2:D3+1)", "2"},
    });
}

TEST(FormulaBook, TablesByName)
{
    const auto prices = makeSheet({{"Item", "Cost"}, {"tea", "$3"}, {"cake", "$4.50"}}, QString("Prices"));
    // The whole column sums to 7.5 and shows as $8, because the style comes from "$3", which has
    // no decimals; B3 alone brings its own two. The heading is text and adds nothing.
    check({{"=Prices!B2*2", "$6"},
           {"=PRICES!B3", "$4.50"},
           {"=SUM(Prices!B:B)", "$8"},
           {"=SUM(Prices!B3:B3)", "$4.50"},
           {"=Missing!B2", "#REF!"},
           {"=Prices!B10", "#REF!"}},
          {prices});
}

TEST(FormulaBook, BareColumnsReadTheCurrentRow)
{
    FormulaBook book({makeSheet({{"a", "b", "c"}, {"1", "2", "=A+B"}, {"5", "6", "=A*Prices!B"}}),
                      makeSheet({{"x", "y"}, {"0", "10"}, {"0", "20"}}, QString("Prices"))});
    EXPECT_EQ(shown(book.evaluateCell(0, 1, 2)), "3");
    // The formula stands in the third row, so Prices!B also means the third row of that sheet:
    // 5*20 = 100.
    EXPECT_EQ(shown(book.evaluateCell(0, 2, 2)), "100");
    const auto results = book.evaluateSheet(0);
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(CellPosition{1, 2}).value, num(3));
}

TEST(FormulaBook, NumberStylesTravelWithValues)
{
    // The first operand with a style decides: 5 + 0.07 shows as $5 one way round and as 507% the
    // other. The value keeps its precision, only the display is rounded. Parentheses around a
    // negative number do not carry over, and LEN(C5) measures 12.5, not the typed 12.50.
    check({
        {"=B2*2", "$10"},
        {"=B2&\"\"", "5"},
        {"=COUNT(B2)", "1"},
        {"=B2+C2", "$5"},
        {"=C2+B2", "507%"},
        {"=SUM(B2:B4)", "$8"},
        {"=SUM(B4, B2)", "$7.50"},
        {"=COUNT(B2:B4)", "2"},
        {"=C4*2", "-8"},
        {"=C7+1", "1"},
        {"=A2+D7", "1001"},
        {"=A2+C6", "1,001"},
        {"=LEN(C5)", "4"},
        {"=ROUND(B4, 0)", "$3.00"},
    });
}

TEST(FormulaBook, CyclesAreErrorsNotCrashes)
{
    // A1 and B1 read each other. C1 is outside the loop but inherits its error, while D1 reads
    // itself and catches the error with IFERROR.
    FormulaBook book({makeSheet({{"=B1", "=A1", "=A1+1", "=IFERROR(D1, 5)"}})});
    EXPECT_EQ(shown(book.evaluateCell(0, 0, 0)), "#CYCLE!");
    EXPECT_EQ(shown(book.evaluateCell(0, 0, 1)), "#CYCLE!");
    EXPECT_EQ(shown(book.evaluateCell(0, 0, 2)), "#CYCLE!");
    EXPECT_EQ(shown(book.evaluateCell(0, 0, 3)), "5");
    EXPECT_TRUE(book.evaluating.empty());
}

TEST(FormulaBook, LongChainsEvaluateWithoutExhaustingTheStack)
{
    const int length = 100000;
    Cells cells(length, std::vector<QString>(1));
    // Each cell reads the one below, so nothing is stored when A1 is asked for and the whole chain
    // has to be worked through: 99999 additions onto the last cell's 1, whose $ style travels up.
    for (int r = 0; r < length - 1; ++r)
        cells[r][0] = QString("=A%1+1").arg(r + 2);
    cells[length - 1][0] = "$1";
    FormulaBook book({makeSheet(cells)});
    const auto top = book.evaluateCell(0, 0, 0);
    EXPECT_EQ(top.value, num(length));
    EXPECT_EQ(shown(top), "$100000");
    // The last cell is a plain text and gets no stored result, hence one less than the length.
    EXPECT_EQ(book.results.size(), static_cast<std::size_t>(length - 1));
    EXPECT_TRUE(book.evaluating.empty());

    // A chain that closes on itself reports the cycle, however long.
    Cells loop(5000, std::vector<QString>(1));
    // The modulo sends the last row back to A1. Starting in the middle of the loop must report the
    // cycle as well.
    for (int r = 0; r < 5000; ++r)
        loop[r][0] = QString("=A%1+1").arg((r + 1) % 5000 + 1);
    FormulaBook loopBook({makeSheet(loop)});
    EXPECT_EQ(shown(loopBook.evaluateCell(0, 0, 0)), "#CYCLE!");
    EXPECT_EQ(shown(loopBook.evaluateCell(0, 2500, 0)), "#CYCLE!");
}

TEST(FormulaBook, DeeplyNestedFormulaIsAnError)
{
    // Nesting is bounded by the parser, so this many parentheses give a parse error, while 500
    // additions in a row and 300 nested IFs still work.
    const QString deep = "=" + QString(100000, u'(') + "1" + QString(100000, u')');
    EXPECT_EQ(show(deep), "#ERROR!");
    QString sum = "=1";
    for (int i = 0; i < 500; ++i)
        sum += "+1";
    EXPECT_EQ(show(sum), "501");
    QString ifs;
    for (int i = 0; i < 300; ++i)
        ifs += "IF(A2=1, ";
    EXPECT_EQ(show("=" + ifs + "7" + QString(300, u')')), "7");

    // Deep formulas at the end of a long chain of cells.
    const int length = 2000;
    Cells cells(length, std::vector<QString>(1));
    for (int r = 0; r < length - 1; ++r)
        cells[r][0] = QString("=A%1+1").arg(r + 2);
    cells[length - 1][0] = "=" + QString(400, u'(') + "1" + QString(400, u')') + QString("+0").repeated(100);
    FormulaBook book({makeSheet(cells)});
    // The last cell is worth 1 despite its 400 parentheses, and the 1999 cells above it add 1
    // each.
    EXPECT_EQ(book.evaluateCell(0, 0, 0).value, num(length));

    // A tree built outside the parser, deeper than evaluation goes, fails with #VALUE! instead
    // of exhausting the stack; one level less than the bound still evaluates.
    auto nested = [](int levels) {
        FormulaExpression tree = FormulaExpression::number(1);
        for (int i = 0; i < levels; ++i)
            tree = FormulaExpression::negate(tree);
        return tree;
    };
    FormulaSheet trees = makeSheet({{"a", "b"}});
    trees.formulas[{0, 0}] = nested(3000);
    // The expected 1 needs an even number of negations, so an odd maxDepth would turn it into -1.
    // The 3000 above must stay beyond the bound.
    trees.formulas[{0, 1}] = nested(FormulaBook::maxDepth - 10);
    FormulaBook treeBook({trees});
    EXPECT_EQ(treeBook.evaluateCell(0, 0, 0).value, err(FormulaError::value));
    EXPECT_EQ(treeBook.evaluateCell(0, 0, 1).value, num(1));
}

TEST(FormulaBook, SpillsPlaceBlocksAndDetectBlocking)
{
    const Cells cells = {
        {"v", "out", ""},
        {"3", "=SORT(A2:A4)", ""},
        {"1", "", ""},
        {"2", "", ""},
        {"", "=B3*10", ""},
    };
    // The sorted values 1, 2, 3 fill B2:B4, and B5 reads the spilled B3: 2*10 = 20.
    FormulaBook book({makeSheet(cells)});
    EXPECT_EQ(shown(book.evaluateCell(0, 1, 1)), "1");
    EXPECT_EQ(shown(book.evaluateCell(0, 2, 1)), "2");
    EXPECT_EQ(shown(book.evaluateCell(0, 3, 1)), "3");
    EXPECT_EQ(shown(book.evaluateCell(0, 4, 1)), "20");
    const auto grids = book.spillGrids(0);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids.at(CellPosition{1, 1}).values.size(), 3u);

    Cells blocked = cells;
    // One occupied cell stops the whole spill: the anchor shows the error, no grid is kept and the
    // typed text stays.
    blocked[3][1] = "typed";
    FormulaBook blockedBook({makeSheet(blocked)});
    EXPECT_EQ(shown(blockedBook.evaluateCell(0, 1, 1)), "#SPILL!");
    EXPECT_EQ(shown(blockedBook.evaluateCell(0, 3, 1)), "typed");
    EXPECT_TRUE(blockedBook.spillGrids(0).empty());

    Cells spaces = cells;
    // A text of spaces only counts as free.
    spaces[3][1] = "  ";
    FormulaBook spacesBook({makeSheet(spaces)});
    EXPECT_EQ(shown(spacesBook.evaluateCell(0, 1, 1)), "1");

    // Text inside the area spilled last time is the spill's own output.
    auto previous = makeSheet(blocked);
    // Maps the anchor B2 to the last cell of its former area, B4. The text "typed" there no longer
    // blocks and gives way to the 3.
    previous.spilled[CellPosition{1, 1}] = CellPosition{3, 1};
    FormulaBook previousBook({previous});
    EXPECT_EQ(shown(previousBook.evaluateCell(0, 3, 1)), "3");

    Cells ontoFormula = cells;
    ontoFormula[2][1] = "=1";
    FormulaBook formulaBook({makeSheet(ontoFormula)});
    EXPECT_EQ(shown(formulaBook.evaluateCell(0, 1, 1)), "#SPILL!");
}

TEST(FormulaBook, AnEmptyArrayResultShowsAsAnEmptyAnchor)
{
    // No value exceeds 5, so both filters are empty. Shown directly that is a blank, but using the
    // empty array in an operation is an error.
    FormulaBook book({makeSheet({{"v", "=FILTER(A2:A3, A2:A3>5)", "=FILTER(A2:A3, A2:A3>5) & \"\""}, {"1"}, {"2"}})});
    EXPECT_EQ(book.evaluateCell(0, 0, 1).value, blank());
    EXPECT_EQ(shown(book.evaluateCell(0, 0, 2)), "#CALC!");
}

TEST(FormulaBook, EvaluateInAnotherCellContext)
{
    FormulaBook book({makeSheet({{"a", "b"}, {"1", "$2"}, {"3", "4"}})});
    // Holds sheet, row and column. Bare columns take their row from here, so A+B is 3+4.
    book.current = {0, 2, 0};
    EXPECT_EQ(book.evaluate(FormulaParser::parse(u"=A+B")).value(), num(7));
    book.current = {0, 1, 0};
    // Cleared first, so that the $ found afterwards can only come from B2 in this evaluation.
    book.style = std::nullopt;
    EXPECT_EQ(book.evaluateScalar(FormulaParser::parse(u"=B*2")), num(4));
    ASSERT_TRUE(book.style);
    EXPECT_EQ(book.style->prefix, "$");
    // Errors are thrown here, whereas evaluateCell() returns them as values.
    EXPECT_THROW(book.evaluateScalar(FormulaParser::parse(u"=1/0")), FormulaError);
}
