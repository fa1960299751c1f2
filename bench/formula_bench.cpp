// Evaluation of a generated document of 20 tables x 500 rows (lookups on every 25th row, or a
// lookup or SUMIF on every row), one changed cell with 500 readers evaluated again in place
// (later edits and the first one after opening) beside a full evaluation, a 64,000-row chain whose formulas hold ranges, and parse-plus-print
// of 10,000 formulas. The "cells/s" counter is formula cells evaluated per second.
#include "formula/FormulaBook.h"
#include "formula/FormulaFunctions.h"
#include "formula/FormulaParser.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>
#include <vector>

using namespace zav;

namespace {

// Times the formula engine on workbooks built in memory, setting small edits beside full
// evaluations. The generators write cell text, parse the formulas once and return plain
// FormulaSheet values, so parsing stays outside the evaluation timings. Each evaluation benchmark
// builds a FormulaBook from such sheets and asks it for whole sheets or single cells; the in-place
// edits go through setCellText, and the keys it returns are then evaluated. Positions are
// zero-based rows and columns, while formula text counts rows from 1.
constexpr int tableCount = 20;
constexpr int rowCount = 500;

// Picks the formula in column G. With every25thRow a table gets an XLOOKUP on data rows 25, 50 and
// so on up to 500, 20 in all, and a plain IF on the other 480.
enum class Lookups { every25thRow, xlookupEveryRow, sumifEveryRow };

FormulaSheet generatedTable(int t, Lookups lookups = Lookups::every25thRow)
{
    FormulaSheet sheet;
    sheet.name = QString("T%1").arg(t);
    sheet.cells.push_back({"Id", "Price", "Qty", "Total", "Row sum", "Link", "Lookup", "Big"});
    // Table 0 links back to T19, so the sheets refer to each other in a ring. No cell depends on
    // itself: links and lookups read only A, C and D of the previous table, and D needs only B and
    // C of its own row.
    const QString previous = QString("T%1").arg(t == 0 ? tableCount - 1 : t - 1);
    for (int r = 1; r <= rowCount; ++r) {
        // The heading takes row 1 of the sheet, so data row r is row r + 1 in formula text: r = 1
        // gives =B2*C2.
        const int line = r + 1;
        // For r = 123 the price is $26.30 (123 % 97 = 26, 123 % 10 = 3) and the quantity is 6. The
        // last column stays empty so that the FILTER placed in it below has room to spill.
        std::vector<QString> row = {
            QString::number(r),
            QString("$%1.%2").arg(r % 97).arg(r % 10) + "0",
            QString::number(r % 13),
            QString("=B%1*C%1").arg(line),
            QString("=SUM(A%1:D%1)").arg(line),
            QString("=%1!D%2 + D%2").arg(previous).arg(line),
            lookups == Lookups::sumifEveryRow
                ? QString("=SUMIF(%2!C2:C%3, C%1, %2!D2:D%3)").arg(line).arg(previous).arg(rowCount + 1)
            : lookups == Lookups::xlookupEveryRow || r % 25 == 0
                ? QString("=XLOOKUP(A%1, %2!A2:A%3, %2!D2:D%3)").arg(line).arg(previous).arg(rowCount + 1)
                : QString("=IF(C%1 > 6, D%1, 0)").arg(line),
            "",
        };
        sheet.cells.push_back(std::move(row));
    }
    // Quantities are r % 13, so only 11 and 12 pass the condition: 76 of the 500 rows. The 501 is
    // written out here and must follow rowCount if that changes.
    sheet.cells[1][7] = "=FILTER(A2:A501, C2:C501 > 10)";
    std::vector<QString> totals(8);
    // This row is number 502 and the ranges stop at 501, so neither total includes itself.
    totals[3] = QString("=SUM(D2:D%1)").arg(rowCount + 1);
    totals[4] = QString("=AVERAGE(E2:E%1)").arg(rowCount + 1);
    sheet.cells.push_back(std::move(totals));
    // Cell text becomes formulas only in this scan, so the FILTER and the totals row have to be in
    // place before it.
    for (std::size_t r = 0; r < sheet.cells.size(); ++r) {
        for (std::size_t c = 0; c < sheet.cells[r].size(); ++c) {
            const QString& text = sheet.cells[r][c];
            if (!text.startsWith(u'='))
                continue;
            const CellPosition position{static_cast<qint64>(r), static_cast<qint64>(c)};
            const auto formula = FormulaParser::parse(text);
            sheet.formulas[position] = formula;
            // Only the outermost expression is looked at: a spilling call nested inside another
            // expression does not make its cell an anchor.
            if (formula.kind() == FormulaExpression::Kind::call && FormulaFunctions::isSpillingName(formula.textValue()))
                sheet.anchors.insert(position);
        }
    }
    return sheet;
}

std::vector<FormulaSheet> generatedDocument(Lookups lookups, std::size_t& formulaCells)
{
    std::vector<FormulaSheet> sheets;
    formulaCells = 0;
    for (int t = 0; t < tableCount; ++t) {
        sheets.push_back(generatedTable(t, lookups));
        // Each table adds 2,003 formulas (four on each of 500 rows, one FILTER, two totals), which
        // makes 40,060 for the document.
        formulaCells += sheets.back().formulas.size();
    }
    return sheets;
}

void evaluateDocument(benchmark::State& state, Lookups lookups)
{
    std::size_t formulaCells = 0;
    const std::vector<FormulaSheet> sheets = generatedDocument(lookups, formulaCells);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = sheets;
        state.ResumeTiming();
        // Built anew in each iteration so that no result carries over. It is also destroyed while
        // the timer runs, so the teardown is part of the measured time.
        FormulaBook book(std::move(copy));
        std::size_t evaluated = 0;
        for (int t = 0; t < tableCount; ++t)
            evaluated += book.evaluateSheet(t).size();
        benchmark::DoNotOptimize(evaluated);
    }
    // The library multiplies the value by the iterations and divides by the time: 40,060 cells at
    // 20 ms an iteration would show as about 2 million per second.
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(formulaCells), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EvaluateDocument(benchmark::State& state)
{
    evaluateDocument(state, Lookups::every25thRow);
}
BENCHMARK(BM_EvaluateDocument)->Unit(benchmark::kMillisecond);

void BM_EvaluateDocumentLookupEveryRow(benchmark::State& state)
{
    evaluateDocument(state, Lookups::xlookupEveryRow);
}
BENCHMARK(BM_EvaluateDocumentLookupEveryRow)->Unit(benchmark::kMillisecond);

void BM_EvaluateDocumentSumifEveryRow(benchmark::State& state)
{
    evaluateDocument(state, Lookups::sumifEveryRow);
}
BENCHMARK(BM_EvaluateDocumentSumifEveryRow)->Unit(benchmark::kMillisecond);

// The document plus a sheet whose 500 formulas read one input cell.
std::vector<FormulaSheet> documentWithInput(std::size_t& formulaCells)
{
    // This call resets formulaCells, so it has to come before the input sheet's own formulas are
    // added to the count.
    std::vector<FormulaSheet> sheets = generatedDocument(Lookups::every25thRow, formulaCells);
    FormulaSheet input;
    input.name = QStringLiteral("Input");
    input.cells.push_back({"Rate", "Amount", "Total"});
    for (int r = 1; r <= rowCount; ++r) {
        input.cells.push_back({r == 1 ? QStringLiteral("5%") : QString(), QString::number(r), QString()});
        // The formula goes straight into the map while the cell text stays empty: r = 1 stores =B2
        // * $A$2 at {1, 2}. The absolute reference points every row at the cell {1, 0}.
        input.formulas[{r, 2}] = FormulaParser::parse(QString("=B%1 * $A$2").arg(r + 1));
    }
    formulaCells += input.formulas.size();
    sheets.push_back(std::move(input));
    return sheets;
}

// One input cell changed in a fully evaluated book: only its 500 readers are evaluated again.
void BM_OneCellChangeInPlace(benchmark::State& state)
{
    std::size_t formulaCells = 0;
    FormulaBook book(documentWithInput(formulaCells));
    // The input sheet was appended after T0 to T19, so its index equals tableCount.
    const qint64 inputSheet = tableCount;
    for (qint64 t = 0; t <= inputSheet; ++t)
        book.evaluateSheet(t);
    int step = 0;
    std::size_t reevaluated = 0;
    for (auto _ : state) {
        // Step 1 gives 2%, step 49 gives 50% and step 50 gives 1%, so each edit differs from the
        // one before. QString::arg leaves the last % alone because no digit follows it.
        const auto forgotten = book.setCellText(inputSheet, {1, 0}, QString("%1%").arg(++step % 50 + 1));
        for (const auto& key : forgotten)
            benchmark::DoNotOptimize(book.evaluateCell(key.sheet, key.row, key.column));
        reevaluated = forgotten.size();
    }
    state.counters["dependants"] = static_cast<double>(reevaluated);
}
BENCHMARK(BM_OneCellChangeInPlace)->Unit(benchmark::kMicrosecond);

// The first change after a book was opened and evaluated: the peer of the one above, which
// it should cost about the same as.
void BM_OneCellChangeFirstEdit(benchmark::State& state)
{
    std::size_t formulaCells = 0;
    const std::vector<FormulaSheet> sheets = documentWithInput(formulaCells);
    const qint64 inputSheet = tableCount;
    int step = 0;
    std::size_t reevaluated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Built from the const sheets, so an edit made in one iteration never reaches the next.
        auto book = std::make_unique<FormulaBook>(sheets);
        for (qint64 t = 0; t <= inputSheet; ++t)
            book->evaluateSheet(t);
        state.ResumeTiming();
        const auto forgotten = book->setCellText(inputSheet, {1, 0}, QString("%1%").arg(++step % 50 + 1));
        for (const auto& key : forgotten)
            benchmark::DoNotOptimize(book->evaluateCell(key.sheet, key.row, key.column));
        reevaluated = forgotten.size();
        state.PauseTiming();
        // Freed with the timer paused, since tearing down a whole book would blur a measurement in
        // microseconds.
        book.reset();
        state.ResumeTiming();
    }
    state.counters["dependants"] = static_cast<double>(reevaluated);
}
// Each iteration opens and evaluates a whole book first (untimed): a fixed count keeps the run short.
BENCHMARK(BM_OneCellChangeFirstEdit)->Iterations(20)->Unit(benchmark::kMicrosecond);

// The same change answered by a full evaluation of a new book: the peer of the one above.
void BM_OneCellChangeFullEvaluation(benchmark::State& state)
{
    std::size_t formulaCells = 0;
    std::vector<FormulaSheet> sheets = documentWithInput(formulaCells);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = sheets;
        // The input sheet is the last one, and its rate is plain text without a parsed formula, so
        // changing the text before the book is built is enough.
        copy.back().cells[1][0] = QString("%1%").arg(++step % 50 + 1);
        state.ResumeTiming();
        FormulaBook book(std::move(copy));
        for (qint64 t = 0; t <= tableCount; ++t)
            benchmark::DoNotOptimize(book.evaluateSheet(t).size());
    }
}
BENCHMARK(BM_OneCellChangeFullEvaluation)->Unit(benchmark::kMillisecond);

// B(r) = B(r+1) + SUM(C(r):D(r)) over 64,000 rows: far deeper than evaluation recurses.
void BM_ChainWithRanges(benchmark::State& state)
{
    constexpr int chainRows = 64000;
    FormulaSheet sheet;
    sheet.cells.push_back({"A", "B", "C", "D"});
    for (int r = 1; r <= chainRows; ++r) {
        sheet.cells.push_back({QString(), QString(), QString::number(r % 7), QString::number(r % 3)});
        // B2 holds =B3 + SUM(C2:D2). The last row gets no formula, so the chain ends at the empty
        // cell B64001 after 63,999 formulas.
        if (r < chainRows)
            sheet.formulas[{r, 1}] = FormulaParser::parse(QString("=B%1 + SUM(C%2:D%2)").arg(r + 2).arg(r + 1));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = sheet;
        state.ResumeTiming();
        FormulaBook book({std::move(copy)});
        // Asking for B2 alone pulls in the whole chain, since each B needs the one below it.
        benchmark::DoNotOptimize(book.evaluateCell(0, 1, 1));
    }
    state.counters["cells/s"] = benchmark::Counter(chainRows - 1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChainWithRanges)->Unit(benchmark::kMillisecond);

void BM_ParseAndPrint(benchmark::State& state)
{
    std::vector<QString> formulas;
    // QString::arg has no escape for %%, so both signs stay in the formula: i = 2 gives =-(A3 +
    // B4)%% ^ 2.
    const char* shapes[] = {
        "=SUM(A%1:B%2) * 2 + C%1",
        "=IF(A%1 > %2, \"big\", \"small\") & Prices!B%1",
        "=-(A%1 + B%2)%% ^ 2",
        "=XLOOKUP(A%1, T1!A2:A%2, T1!D2:D%2, \"none\", 0, -1)",
        "=ROUND(PMT(0.05/12, %2, 10000), 2) - $C$%1",
    };
    // 500 and 97 share no factor, so a pair of numbers comes back only after 48,500 steps and all
    // 10,000 texts differ.
    for (int i = 0; i < 10000; ++i)
        formulas.push_back(QString::fromLatin1(shapes[i % 5]).arg(i % 500 + 1).arg(i % 97 + 2));
    for (auto _ : state) {
        std::size_t length = 0;
        for (const auto& f : formulas)
            length += FormulaParser::parse(f).text().size();
        benchmark::DoNotOptimize(length);
    }
    state.counters["formulas/s"] = benchmark::Counter(10000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAndPrint)->Unit(benchmark::kMillisecond);

} // namespace
