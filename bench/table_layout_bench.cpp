// Laying out a 50,000-row table (four columns, about 2 MB of Markdown) as the editor's inline
// preview does, through its layout cache: once when the note opens, and again after one cell
// changed, one row was inserted and one cell widened its column (the work of a key typed in the
// table). Each step is timed alone; the new table data is made outside the timing.
#include "tables/TableLayout.h"

#include <QFont>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace zav;

namespace {

using Clock = std::chrono::steady_clock;

// The edits below address row 25000 directly, so this must stay above 25000.
constexpr int bigTableRows = 50000;

// Font and pixel size are set on each cell instead of being left to the application's default
// font, since text widths depend on them.
AttributedString bigTableCell(const QString& text)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    return AttributedString(text, attributes);
}

// The count is passed in so that an inserted row can choose its own, while the other cells follow
// from r. Row 27 reads "Thing 27", the given count, "1.25" (27 % 13 is 1) and "row 27 of the
// list".
TableData::Row bigTableRow(int r, const QString& count)
{
    return {bigTableCell(QStringLiteral("Thing %1").arg(r)), bigTableCell(count),
        bigTableCell(QStringLiteral("%1.25").arg(r % 13)), bigTableCell(QStringLiteral("row %1 of the list").arg(r))};
}

TableData bigTable()
{
    TableData data;
    for (const char* title : {"Item", "Count", "Price", "Note"})
        data.header.push_back(bigTableCell(QString::fromLatin1(title)));
    // One alignment per column, in the order of the titles above.
    data.alignments = {TextAlignment::left, TextAlignment::right, TextAlignment::right, TextAlignment::left};
    for (int r = 0; r < bigTableRows; ++r)
        data.rows.push_back(bigTableRow(r, QString::number(r % 97)));
    return data;
}

void layOutBigTable(benchmark::State& state)
{
    const TableData data = bigTable();
    for (auto _ : state) {
        // A new cache for each iteration, so no earlier layout can be reused.
        TableLayoutCache cache;
        const auto start = Clock::now();
        const TableLayout layout = cache.layout(data, 900);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(layout.size);
        // The benchmarks are registered with UseManualTime, so this value is the reported time.
        // Without it, the measured interval would not reach the result.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(layOutBigTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

enum class BigTableChange { digit, rowInserted, widerCell };

void layOutBigTableAgain(benchmark::State& state, BigTableChange change)
{
    TableData data = bigTable();
    TableLayoutCache cache;
    // Fills the cache before the loop, so that every timed layout follows an earlier one of nearly
    // the same table.
    cache.layout(data, 900);
    int step = 0;
    for (auto _ : state) {
        ++step;
        switch (change) {
        case BigTableChange::digit:
            // Odd steps write 1234 and even ones 12, so the cell differs from its previous text
            // each time. It starts as 71 (25000 % 97).
            data.rows[25000][1] = bigTableCell(QString::number(step % 2 ? 1234 : 12));
            break;
        case BigTableChange::rowInserted:
            // The negative number gives the row texts found nowhere else, such as "Thing -1". The
            // first insertion moves 25,000 rows down by one, and the table keeps each added row
            // for the next iteration.
            data.rows.insert(data.rows.begin() + 25000, bigTableRow(-step, QStringLiteral("1")));
            break;
        case BigTableChange::widerCell:
            // The step is part of the text, so the cell changes in every iteration and not only in
            // the first.
            data.rows[25000][3] = bigTableCell(QStringLiteral("a note longer than every other note of this list %1").arg(step));
            break;
        }
        // The clock starts after the edit, so the cost of changing or shifting rows is left out.
        const auto start = Clock::now();
        const TableLayout layout = cache.layout(data, 900);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(layout.size);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// Each wrapper fixes one kind of change, giving BENCHMARK a function that takes only the state and
// a name of its own in the results.
void layOutBigTableAfterADigit(benchmark::State& state) { layOutBigTableAgain(state, BigTableChange::digit); }
void layOutBigTableAfterARowInserted(benchmark::State& state) { layOutBigTableAgain(state, BigTableChange::rowInserted); }
void layOutBigTableAfterAWiderCell(benchmark::State& state) { layOutBigTableAgain(state, BigTableChange::widerCell); }
// Two iterations let this benchmark see both texts, first 1234 and then 12.
BENCHMARK(layOutBigTableAfterADigit)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(layOutBigTableAfterARowInserted)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(layOutBigTableAfterAWiderCell)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
