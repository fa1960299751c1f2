/*
 * Checks the operations that adjust a formula's references when it is copied or when rows and
 * columns are inserted or deleted. Each case parses a formula, applies one operation to the tree,
 * and compares the printed result, so the expected strings are in the printer's canonical form.
 * References that end up nowhere must turn into #REF! without disturbing the rest of the formula.
 */
#include "FormulaTestSupport.h"

#include "formula/FormulaParser.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zav;

namespace {

QString rewrite(const QString& formula, const std::function<FormulaExpression(const FormulaExpression&)>& change)
{
    return change(FormulaParser::parse(formula)).text();
}

// Maps each index to itself. With newCount equal to the number of entries, indices past the end
// are not shifted either, so one axis can be changed while the other stays put.
IndexMap identity(qint64 count)
{
    IndexMap m;
    for (qint64 i = 0; i < count; ++i)
        m.map.emplace_back(i);
    m.newCount = count;
    return m;
}

} // namespace

// Anchored parts stay and the others move, also in references to other tables. The extreme offsets
// check overflow: A1 moved down by the largest qint64 has a valid index, but its row number, one
// higher, would not fit.
TEST(FormulaRewrite, Shift)
{
    struct Case {
        QString formula;
        qint64 rows, columns;
        QString expected;
    };
    const Case cases[] = {
        {"A1", 1, 1, "B2"},          {"$A$1", 1, 1, "$A$1"},      {"$A1", 1, 1, "$A2"},
        {"A$1", 1, 1, "B$1"},        {"A1", -1, 0, "#REF!"},      {"B:D", 5, 1, "C:E"},
        {"Prices!A1", 1, 0, "Prices!A2"}, {"C + $C", 0, 2, "E + $C"}, {"SUM(A1:B2) * -A1%", 2, 0, "SUM(A3:B4) * -A3%"},
        {"ZZZ1", 0, 1, "#REF!"},     {"A1", std::numeric_limits<qint64>::max(), 0, "#REF!"},
        {"A9223372036854775807", 1, 0, "#REF!"}, {"A1:B2", std::numeric_limits<qint64>::min(), 0, "#REF!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite(c.formula, [&](const FormulaExpression& e) { return e.shifted(c.rows, c.columns); }), c.expected)
            << c.formula.toStdString();
}

// A single cell whose row or column is deleted becomes #REF!, but a range shrinks to what is left:
// in A2:A3 without row 3 the end walks back to row 2, giving A2:A2. Anchors do not protect here,
// since $A$5 must still follow its cell.
TEST(FormulaRewrite, RemapThroughRowAndColumnMaps)
{
    const auto deleteRow3 = IndexMap::deleting(2, 10);
    const auto insertAboveRow2 = IndexMap::inserting(1, 10);
    const auto deleteColumnB = IndexMap::deleting(1, 5);
    struct Case {
        QString formula;
        IndexMap rows, columns;
        QString expected;
    };
    // A12 lies past the ten mapped rows and moves by the change in count, 9 - 10 = -1, to A11.
    // A3:B keeps its text because the old row 4 takes the place of row 3. ZZZ1 fails because the
    // inserted column pushes it beyond the last column name.
    const Case cases[] = {
        {"A5", deleteRow3, identity(5), "A4"},
        {"A3", deleteRow3, identity(5), "#REF!"},
        {"A1:A5", deleteRow3, identity(5), "A1:A4"},
        {"A3:A3", deleteRow3, identity(5), "#REF!"},
        {"A2:A3", deleteRow3, identity(5), "A2:A2"},
        {"$A$5", deleteRow3, identity(5), "$A$4"},
        {"A1:A3", insertAboveRow2, identity(5), "A1:A4"},
        {"A1 + A2", insertAboveRow2, identity(5), "A1 + A3"},
        {"C1", identity(10), deleteColumnB, "B1"},
        {"B1", identity(10), deleteColumnB, "#REF!"},
        {"A1:C1", identity(10), deleteColumnB, "A1:B1"},
        {"B:B", identity(10), deleteColumnB, "#REF!"},
        {"B:D", identity(10), deleteColumnB, "B:C"},
        {"C", identity(10), deleteColumnB, "B"},
        {"A3:A1", identity(10), identity(5), "A1:A3"},
        {"A3:B", deleteRow3, identity(5), "A3:B"},
        {"A12:B", deleteRow3, identity(5), "A11:B"},
        {"ZZZ1", identity(10), IndexMap::inserting(0, 5), "#REF!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite(c.formula, [&](const FormulaExpression& e) { return e.remapped(std::nullopt, c.rows, c.columns); }),
                  c.expected)
            << c.formula.toStdString();
}

TEST(FormulaRewrite, RemapChoosesTablesByName)
{
    const auto rows = IndexMap::inserting(0, 10);
    const auto columns = identity(5);
    auto own = [&](const std::optional<QString>& name) {
        // The name is copied so that the returned function does not depend on the argument's
        // lifetime.
        return [&, name](const FormulaExpression& e) { return e.remapped(name, rows, columns); };
    };
    // The given name says which table the formula sits in: unqualified references and those naming
    // that table, in any case, are remapped. Without a name only the unqualified ones are.
    EXPECT_EQ(rewrite("Prices!A1 + Sales!A1 + sales!A1 + A1", own(QString("Sales"))), "Prices!A1 + Sales!A2 + sales!A2 + A2");
    EXPECT_EQ(rewrite("Sales!A1 + A1", own(std::nullopt)), "Sales!A1 + A2");
    // Here the formula sits in some other table, so unqualified references stay and only those
    // that name Prices change.
    EXPECT_EQ(rewrite("Prices!A1 + PRICES!A1:A2 + A1 + Sales!A1 + prices!C",
                      [&](const FormulaExpression& e) { return e.remappedReferences("Prices", rows, columns); }),
              "Prices!A2 + PRICES!A2:A3 + A1 + Sales!A1 + prices!C");
}

TEST(FormulaRewrite, BindAndCollapseBareColumns)
{
    // Row index 3 is written as row 4. Prices!C keeps its form because it is a column of another
    // table.
    EXPECT_EQ(rewrite("C + $C + Prices!C", [](const FormulaExpression& e) { return e.resolvingColumns(3); }),
              "C4 + $C4 + Prices!C");
    // The reverse step drops a row only where it is relative and matches: C$3 is anchored, C4 is
    // another row, and Prices!C3 belongs elsewhere.
    EXPECT_EQ(rewrite("C3 + $C3 + C$3 + C4 + Prices!C3", [](const FormulaExpression& e) { return e.collapsingRow(2); }),
              "C + $C + C$3 + C4 + Prices!C3");
}
