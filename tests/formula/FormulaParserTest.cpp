/*
 * Covers A1-style references, building formula trees from text, printing trees back to text, and
 * querying them. Expected trees are spelled out with the small builders below and compared by
 * equality, so a wrong grouping shows even where the printed text would look right. A failed parse
 * comes back as an ordinary expression holding an error, which lets failures be compared in the
 * same way. The printing tests close the loop: text is parsed, printed and parsed again, and both
 * trees must be equal.
 */
#include "FormulaTestSupport.h"

#include "formula/FormulaParser.h"

#include <gtest/gtest.h>

using namespace zav;
using E = FormulaExpression;
using Op = FormulaOperator;

namespace {

E n(double v) { return E::number(v); }
// Row comes before column and both count from zero, the reverse of the written order: B10 is
// cellAt(9, 1). The nullopt stands for no table name and the two false flags for no `$` anchors.
E cellAt(qint64 row, qint64 column) { return E::cell(CellReference{std::nullopt, row, column, false, false}); }
E bin(Op op, E l, E r) { return E::binary(op, std::move(l), std::move(r)); }
E parseError() { return E::invalid(FormulaError::parse); }

} // namespace

// Column letters have no zero digit, so AA follows Z directly: ZZ is 26 * 26 + 26 - 1 = 701 and
// AAA is 702.
TEST(CellReference, ColumnLettersAndIndex)
{
    const std::pair<qint64, QString> letters[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {18277, "ZZZ"}, {-1, ""},
    };
    for (const auto& [index, text] : letters) {
        EXPECT_EQ(columnLetters(index), text);
        // A negative index gives empty text, which is no column name, so there is no way back to
        // check for it.
        if (index >= 0) {
            EXPECT_EQ(columnIndex(text), index);
        }
    }
    // Four letters lie past ZZZ, the last column, and a letter outside A to Z is refused even
    // though Unicode calls it a letter.
    for (const QString bad : {"AAAA", "A1", "", "\u00c9"})
        EXPECT_FALSE(columnIndex(bad)) << bad.toStdString();
    EXPECT_EQ(columnIndex(u"a"), 0);
    EXPECT_EQ(columnIndex(u"zz"), 701);
}

TEST(CellReference, ParsesA1Text)
{
    EXPECT_EQ(parseCellReference(u"A1"), (CellReference{std::nullopt, 0, 0, false, false}));
    EXPECT_EQ(parseCellReference(u"$B$3"), (CellReference{std::nullopt, 2, 1, true, true}));
    EXPECT_EQ(parseCellReference(u"b10"), (CellReference{std::nullopt, 9, 1, false, false}));
    // Row numbers start at 1, take ASCII digits only, and must fit the integer type; the twenty
    // nines overflow and give no reference instead of a wrapped row.
    for (const QString bad : {"A0", "A", "1", "A1B", "AAAA1", "A-1", "A\u0661", "A99999999999999999999"})
        EXPECT_FALSE(parseCellReference(bad)) << bad.toStdString();
    EXPECT_EQ((CellReference{QString("Prices"), 3, 2, true, true}).text(), "Prices!$C$4");
}

// Up to three letters read as a column unless a parenthesis follows, so `SUM` alone is column 19 *
// 676 + 21 * 26 + 13 - 1 = 13402 while `Sum()` is a call. Longer words such as `ABCD` become names
// in upper case. A row number too large for a reference still parses, but leaves a reference error
// in its place in the tree, under the minus sign if there is one.
TEST(FormulaParser, BuildsTrees)
{
    const auto a1 = cellAt(0, 0);
    // Power groups to the left, so 2^3^2 is (2^3)^2 = 64 and not 512. The minus sign binds tighter
    // than power, making -2^2 equal (-2)^2 = 4, but looser than percent, so -A1% negates the
    // percentage. A leading plus leaves no node. An omitted argument becomes empty text, so
    // `F(1,)` has two arguments while `Sum()` has none. Range ends keep the order they were typed
    // in, as in A3:A1.
    const std::pair<QString, E> cases[] = {
        {"=1+2*3", bin(Op::add, n(1), bin(Op::multiply, n(2), n(3)))},
        {"=(1+2)*3", bin(Op::multiply, bin(Op::add, n(1), n(2)), n(3))},
        {"=2^3^2", bin(Op::power, bin(Op::power, n(2), n(3)), n(2))},
        {"=-2^2", bin(Op::power, E::negate(n(2)), n(2))},
        {"=2^-1", bin(Op::power, n(2), E::negate(n(1)))},
        {"=+5", n(5)},
        {"=--5", E::negate(E::negate(n(5)))},
        {"=10%", E::percent(n(10))},
        {"=50%%", E::percent(E::percent(n(50)))},
        {"=A1%+1", bin(Op::add, E::percent(a1), n(1))},
        {"=-A1%", E::negate(E::percent(a1))},
        {"=1+1=2", bin(Op::equal, bin(Op::add, n(1), n(1)), n(2))},
        {"=5\u22123", bin(Op::subtract, n(5), n(3))},
        {"=3\u00d74", bin(Op::multiply, n(3), n(4))},
        {"=8\u00f72", bin(Op::divide, n(8), n(2))},
        {"=a<>b", bin(Op::notEqual, E::column({std::nullopt, 0, false}), E::column({std::nullopt, 1, false}))},
        {"=a<=b", bin(Op::lessOrEqual, E::column({std::nullopt, 0, false}), E::column({std::nullopt, 1, false}))},
        {"=a>=b", bin(Op::greaterOrEqual, E::column({std::nullopt, 0, false}), E::column({std::nullopt, 1, false}))},
        {"=SUM", E::column({std::nullopt, 13402, false})},
        {"=sum(a1:a3)", E::call("SUM", {E::range({std::nullopt, {0, 0, false, false}, {2, 0, false, false}})})},
        {"=Sum()", E::call("SUM", {})},
        {"=IF(A1>1;2;3)", E::call("IF", {bin(Op::greater, a1, n(1)), n(2), n(3)})},
        {"=F(,x)", E::call("F", {E::text(""), E::column({std::nullopt, 23, false})})},
        {"=F(1,)", E::call("F", {n(1), E::text("")})},
        {"=Prices!B2", E::cell({QString("Prices"), 1, 1, false, false})},
        {"=Prices!B2:C3", E::range({QString("Prices"), {1, 1, false, false}, {2, 2, false, false}})},
        {"=Prices!B:B", E::range({QString("Prices"), {std::nullopt, 1, false, false}, {std::nullopt, 1, false, false}})},
        {"=B", E::column({std::nullopt, 1, false})},
        {"=$B", E::column({std::nullopt, 1, true})},
        {"=B:D", E::range({std::nullopt, {std::nullopt, 1, false, false}, {std::nullopt, 3, false, false}})},
        {"=A1:B", E::range({std::nullopt, {0, 0, false, false}, {std::nullopt, 1, false, false}})},
        {"=A3:A1", E::range({std::nullopt, {2, 0, false, false}, {0, 0, false, false}})},
        {"=Total", E::name("TOTAL")},
        {"=ABCD", E::name("ABCD")},
        {"=true", E::boolean(true)},
        {"=\"say \"\"hi\"\"\"", E::text("say \"hi\"")},
        {"=#N/A", E::invalid(FormulaError::notAvailable)},
        {"=1e3", n(1000)},
        {"=1E-2", n(0.01)},
        {"=.5", n(0.5)},
        {"  =1 \n", n(1)},
        {"=A99999999999999999999", E::invalid(FormulaError::reference)},
        {"=-A99999999999999999999", E::negate(E::invalid(FormulaError::reference))},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormulaParser::parse(text), expected) << text.toStdString();
}

TEST(FormulaParser, EveryFailureIsAParseError)
{
    // Several of these sit next to accepted forms: `A1:B` reads but `B:D5` does not, `#N/A` reads
    // only in upper case and takes no percent sign, and one leading `=` is allowed but not two.
    // 1e999 fails because it overflows a double.
    const QString cases[] = {
        "",     "=",     "=1+",   "=(1",    "=1 2",  "='x'",    "==1",       "=#n/a",      "=#FOO",
        "=1e",  "=1.2.3", "=a< >b", "=Prices!Total", "=\"open", "=F(1 2)", "=B:D5", "=1e999", "=)",
        "=A1:", "=*2",   "=#N/A%", "=F(1,2", "=\u0661",
    };
    for (const auto& text : cases)
        EXPECT_EQ(FormulaParser::parse(text), parseError()) << text.toStdString();
}

TEST(FormulaParser, DeepNestingFailsInsteadOfOverflowing)
{
    // Enough levels to exhaust the stack if each one cost a recursive call, so the depth has to be
    // limited before that happens.
    const int levels = 100000;
    const QString nested = "=" + QString(levels, u'(') + "1" + QString(levels, u')');
    EXPECT_EQ(FormulaParser::parse(nested), parseError());
    EXPECT_EQ(FormulaParser::parse("=" + QString(levels, u'-') + "1"), parseError());
    // A flat chain also counts as deep: left grouping puts each sum inside the next, giving a tree
    // about 100000 levels high that later recursive walks would have to descend. The run of
    // percent signs nests in the same way.
    QString sum = "=1";
    for (int i = 0; i < levels; ++i)
        sum += "+1";
    EXPECT_EQ(FormulaParser::parse(sum), parseError());
    EXPECT_EQ(FormulaParser::parse("=1" + QString(levels, u'%')), parseError());
    // Moderate nesting still reads.
    EXPECT_EQ(FormulaParser::parse("=" + QString(50, u'(') + "1" + QString(50, u')')), n(1));
}

// Parentheses are not kept in the tree, so the printer has to put them back only where grouping
// needs them: (2^3)^4 loses them because power groups left, while 2^(3^4) keeps them.
TEST(FormulaPrinter, CanonicalText)
{
    const std::pair<QString, QString> cases[] = {
        {"=1+2*3", "1 + 2 * 3"},
        {"=(1+2)*3", "(1 + 2) * 3"},
        {"=1-(2-3)", "1 - (2 - 3)"},
        {"=1-2-3", "1 - 2 - 3"},
        {"=(2^3)^4", "2 ^ 3 ^ 4"},
        {"=2^(3^4)", "2 ^ (3 ^ 4)"},
        {"=-(A1+B1)", "-(A1 + B1)"},
        {"=-2^2", "-2 ^ 2"},
        {"=a1%", "A1%"},
        {"=(-A1)%", "(-A1)%"},
        {"=-(-A1)%", "-(-A1)%"},
        {"=sum(a1:a3,5)", "SUM(A1:A3, 5)"},
        {"=1234.0", "1234"},
        {"=0.5", "0.5"},
        {"=\"a\"\"b\"", "\"a\"\"b\""},
        {"=prices!$c$4", "prices!$C$4"},
        {"=Prices!$B:$D", "Prices!$B:$D"},
        {"=A1:$B", "A1:$B"},
        {"=#N/A", "#N/A"},
        {"=1+", "#ERROR!"},
        {"=1e20", "1e+20"},
        {"=F(,)", "F(\"\", \"\")"},
    };
    for (const auto& [text, printed] : cases) {
        const auto tree = FormulaParser::parse(text);
        EXPECT_EQ(tree.text(), printed) << text.toStdString();
        // The printed text has no leading `=`, so this also relies on the parser accepting
        // formulas without one.
        EXPECT_EQ(FormulaParser::parse(printed), tree) << printed.toStdString();
    }
    EXPECT_EQ(E::percent(E::negate(cellAt(0, 0))).text(), "(-A1)%");
    // Infinity has no literal that could be read back, so it prints as an error and stays out of
    // the round trip above.
    EXPECT_EQ(E::number(std::numeric_limits<double>::infinity()).text(), "#NUM!");
}

TEST(FormulaExpression, TreeQueries)
{
    const auto tree = FormulaParser::parse(u"=SUM(A3, -B2%) + C");
    std::vector<E::Kind> kinds;
    // The visit goes parent first, then children from left to right: the sum, the call, A3, the
    // negation, its percent, B2, and last the column C.
    tree.visit([&](const E& e) { kinds.push_back(e.kind()); });
    EXPECT_EQ(kinds, (std::vector<E::Kind>{E::Kind::binary, E::Kind::call, E::Kind::cell, E::Kind::negate,
                                           E::Kind::percent, E::Kind::cell, E::Kind::column}));
    // The bare column C takes the row it is evaluated for, so it makes the formula refer to any
    // row, even 99.
    EXPECT_TRUE(tree.refersToRow(99));
    const auto noColumn = FormulaParser::parse(u"=A3 + $B$3 + Prices!A3 + Prices!C");
    EXPECT_TRUE(noColumn.refersToRow(2));
    // Index 1 is row 2, which no cell here names. The column Prices!C does not count, as it
    // belongs to another table.
    EXPECT_FALSE(noColumn.refersToRow(1));
    // A fully anchored cell does not count as referring to its row, although $A$3 lies at index 2.
    EXPECT_FALSE(FormulaParser::parse(u"=$A$3").refersToRow(2));
}
