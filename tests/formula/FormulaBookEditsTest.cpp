/*
 * Checks that a FormulaBook edited step by step gives the same results as one built from scratch.
 * The first test pins down, on one small sheet, which stored results an edit drops and which it
 * keeps. The second makes two random sheets from a seed and applies each edit both to the book and
 * to a plain copy, the mirror; at intervals a fresh book is built from the mirror and every cell
 * compared. Both sides must get the same edit in the same step, or the comparison means nothing.
 */
#include "FormulaBookSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace zav;
using namespace zav::test;

namespace {

using Key = FormulaBook::Key;

// Sorting by sheet, row and column lets the tests compare lists of forgotten keys without
// depending on the order in which the book returns them.
bool keyLess(const Key& a, const Key& b)
{
    return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
}

// Turns zero-based indexes into a reference: (6, 2) gives "C7". There is one letter only, so the
// column must stay below 26.
QString cellName(qint64 row, qint64 column)
{
    return QString(QChar(static_cast<char16_t>(u'A' + column))) + QString::number(row + 1);
}

// Random formulas that read only rows above their own, and from the second sheet only the first
// sheet, so no edit makes a cycle (whose results depend on where evaluation enters it).
class RandomDocument {
public:
    // The anchor at E8, the blocks over columns A to C and their last row of at most 11 have to
    // fit into these bounds.
    static constexpr int rows = 12;
    static constexpr int columns = 5;

    explicit RandomDocument(unsigned seed) : random_(seed) {}

    // The default branch takes two of the six picks, so plain numbers are the most frequent. Few
    // distinct words and small numbers make matches in lookups likely.
    QString plainText()
    {
        switch (pick(6)) {
        case 0: return {};
        case 1: return QString("$%1.50").arg(pick(40));
        case 2: return QString("%1%").arg(pick(90));
        case 3: return QString("w%1").arg(pick(4));
        default: return QString::number(pick(20));
        }
    }

    // The sheet is the number in the name (S0 or S1), not the index in the book. The row must be
    // at least 1: in row 0 there is nothing above, and pick(0) would return the formula's own row.
    QString formulaText(int sheet, int row)
    {
        const auto above = [&] { return cellName(pick(row), pick(columns)); };
        const auto first = [&] { return "S0!" + cellName(pick(rows), pick(columns)); };
        const QString ref = sheet == 1 && pick(2) == 0 ? first() : above();
        const QString other = sheet == 1 && pick(2) == 0 ? first() : above();
        const int top = pick(row);
        // The last row of a local block is at most the one above the formula. For row 5 (shown as
        // 6) and top 2 the block starts at A3 and ends in row 3, 4 or 5.
        const QString block = sheet == 1 && pick(2) == 0
            ? QString("S0!A%1:C%2").arg(pick(4) + 1).arg(pick(6) + 6)
            : QString("A%1:C%2").arg(top + 1).arg(pick(row - top) + top + 1);
        switch (pick(9)) {
        case 0: return "=" + ref + "+" + other + "*2";
        case 1: return "=SUM(" + block + ")";
        case 2: return "=IF(" + ref + ">5, " + other + ", \"small\")";
        case 3: return "=COUNTIF(" + block + ", \">3\")";
        case 4: return "=IFERROR(VLOOKUP(" + ref + ", " + block + ", 2, FALSE), -1)";
        case 5: return "=IFERROR(MATCH(" + ref + ", " + block + ", 0), 0)";
        case 6: return "=" + ref + "&\"x\"";
        // A whole column of its own sheet would include the formula's row and those below it, so
        // only S1 reads one, and from S0.
        case 7: return sheet == 1 ? QString("=SUM(S0!B:B)") : "=AVERAGE(" + block + ")";
        default: return "=SUMIF(" + block + ", \"<10\")";
        }
    }

    // The reading sheet comes first in the book, so formulas read a sheet after their own.
    static int role(int sheetIndex) { return 1 - sheetIndex; }

    std::vector<FormulaSheet> sheets()
    {
        std::vector<FormulaSheet> result;
        // Counting down puts S1 at index 0 and S0 at index 1, which is the order role() undoes.
        for (int s = 1; s >= 0; --s) {
            Cells cells(rows, std::vector<QString>(columns));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    cells[r][c] = r > 0 && pick(3) == 0 ? formulaText(s, r) : plainText();
            // A spilling anchor whose area other formulas and texts may block or read.
            if (s == 1)
                cells[7][4] = "=SORT(S0!A2:A5)";
            result.push_back(makeSheet(cells, QString("S%1").arg(s)));
        }
        return result;
    }

    // An empty range gives 0 and draws no random number. Adding or removing a pick shifts all
    // later ones, so a seed then stands for another document.
    int pick(int below) { return below <= 0 ? 0 : std::uniform_int_distribution<int>(0, below - 1)(random_); }

private:
    std::mt19937 random_;
};

// Evaluating every cell also fills the incremental book, so the next edits have many stored
// results to drop. A failed ASSERT leaves only this function; the caller has to check for it.
void expectSameAsFresh(FormulaBook& incremental, const std::vector<FormulaSheet>& mirror, int step)
{
    FormulaBook fresh(mirror);
    for (qint64 s = 0; s < static_cast<qint64>(mirror.size()); ++s)
        for (qint64 r = 0; r < RandomDocument::rows; ++r)
            for (qint64 c = 0; c < RandomDocument::columns; ++c)
                ASSERT_EQ(incremental.evaluateCell(s, r, c), fresh.evaluateCell(s, r, c))
                    << "step " << step << " sheet " << s << " " << cellName(r, c).toStdString();
}

} // namespace

TEST(FormulaBookEdits, AnEditForgetsOnlyWhatReadsIt)
{
    FormulaBook book({makeSheet({{"1", "=A1+1", "=B1*2", "=7", "=SUM(A1:A3)"}, {"2"}, {"3"}})});
    EXPECT_EQ(book.evaluateCell(0, 0, 2).value, num(4));
    EXPECT_EQ(book.evaluateCell(0, 0, 4).value, num(6));
    // D1 reads no cell. It is evaluated here so that there is a stored result which the edit of A1
    // must leave alone.
    book.evaluateCell(0, 0, 3);

    std::vector<Key> forgotten = book.setCellText(0, {0, 0}, "10");
    std::sort(forgotten.begin(), forgotten.end(), keyLess);
    // B1 reads A1 directly, C1 through B1 and E1 through its range. Then C1 is (10+1)*2 = 22 and
    // E1 is 10+2+3 = 15.
    EXPECT_EQ(forgotten, (std::vector<Key>{{0, 0, 1}, {0, 0, 2}, {0, 0, 4}}));
    EXPECT_TRUE(book.results.contains(Key{0, 0, 3}));
    EXPECT_EQ(book.evaluateCell(0, 0, 2).value, num(22));
    EXPECT_EQ(book.evaluateCell(0, 0, 4).value, num(15));

    // A new formula is read by what read the cell before.
    forgotten = book.setFormula(0, {2, 0}, FormulaParser::parse(u"=D1*10"), false);
    std::sort(forgotten.begin(), forgotten.end(), keyLess);
    // The edited cell A3 is listed too, though it had no formula before. It becomes 7*10 = 70, so
    // E1 is 10+2+70 = 82.
    EXPECT_EQ(forgotten, (std::vector<Key>{{0, 0, 4}, {0, 2, 0}}));
    EXPECT_EQ(book.evaluateCell(0, 0, 4).value, num(82));

    // A text typed past the sheet's width changes what ranges cover: everything is evaluated anew.
    EXPECT_TRUE(book.setCellText(0, {0, 6}, "x").empty());
    // An empty list together with empty results means that everything was dropped, not that
    // nothing was affected.
    EXPECT_TRUE(book.results.empty());
    EXPECT_EQ(book.evaluateCell(0, 0, 4).value, num(82));
}

TEST(FormulaBookEdits, IncrementalResultsEqualAFreshEvaluationAfterRandomEdits)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RandomDocument document(seed);
        std::vector<FormulaSheet> mirror = document.sheets();
        FormulaBook book(mirror);
        expectSameAsFresh(book, mirror, 0);
        for (int step = 1; step <= 60; ++step) {
            const int s = document.pick(2);
            const CellPosition position{document.pick(RandomDocument::rows), document.pick(RandomDocument::columns)};
            FormulaSheet& sheet = mirror[static_cast<std::size_t>(s)];
            // One kind in seven replaces the sheet, two set a formula and four set a text. A
            // formula drawn for row 0 becomes a text instead, and outside a replacement an anchor
            // is left as it is.
            const int kind = document.pick(7);
            if (kind == 0) {
                // A whole new version of the sheet, as the table editor hands it over.
                FormulaSheet replacement = sheet;
                for (int k = 0; k < 3; ++k) {
                    const CellPosition p{document.pick(RandomDocument::rows), document.pick(RandomDocument::columns)};
                    if (!replacement.formulas.contains(p))
                        replacement.cells[static_cast<std::size_t>(p.row)][static_cast<std::size_t>(p.column)] =
                            document.plainText();
                }
                sheet = replacement;
                book.replaceSheet(s, replacement);
            } else if (kind <= 2 && position.row > 0 && !sheet.anchors.contains(position)) {
                const auto formula =
                    FormulaParser::parse(document.formulaText(RandomDocument::role(s), static_cast<int>(position.row)));
                sheet.formulas[position] = formula;
                book.setFormula(s, position, formula, false);
            } else if (!sheet.anchors.contains(position)) {
                const QString text = document.plainText();
                // The old formula has to go on both sides, as a new text alone would not remove it
                // from the formulas map.
                sheet.formulas.erase(position);
                sheet.cells[static_cast<std::size_t>(position.row)][static_cast<std::size_t>(position.column)] = text;
                book.setFormula(s, position, std::nullopt, false);
                book.setCellText(s, position, text);
            }
            // Read a few cells between edits, so that some results are stored and some are not.
            for (int k = 0; k < 4; ++k)
                book.evaluateCell(document.pick(2), document.pick(RandomDocument::rows), document.pick(RandomDocument::columns));
            // Comparing after every step would keep the book fully evaluated, and edits on partly
            // stored results would go untested.
            if (step % 5 == 0)
                expectSameAsFresh(book, mirror, step);
            if (HasFatalFailure())
                return;
        }
    }
}
