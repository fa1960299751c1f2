// Recalculating a 2,000-row formula table after a one-cell edit (read, commit, recalculate,
// write back); one cell committed in a 20-table document with every dependent table
// recalculated and written back, through the document's kept book beside the path that reads
// every table anew; and laying out and drawing a 200 x 10 table.
#include "tables/FormulaDocument.h"
#include "tables/FormulaTable.h"
#include "tables/TableLayout.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace zav;

namespace {

// Columns: item, quantity, price, total (= quantity * price), running sum of totals.
QString formulaDocument(int rows)
{
    QString text = QStringLiteral("| Item | Qty | Price | Total | Running |\n|---|---|---|---|---|\n");
    // Total and Running stay blank in the text, so with 2,000 rows each recalculation has 4,000
    // cells to fill, not just the ones an edit reaches.
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("| item %1 | %2 | %3 |  |  |\n").arg(i).arg(i % 17 + 1).arg((i % 23) * 1.25);
    // In formulas the header is row 1, so item 0 is row 2. E2 has its own formula because the cell
    // above it is the heading; from E3 down each row adds its total to the sum above it: E3 = E2 +
    // D3, E4 = E3 + D4.
    text += QStringLiteral("<!-- zav:table\nname: Ledger\nD2:D = B * C\nE2 = D2\n");
    text += QStringLiteral("E3:E = E2 + D\n-->\n");
    return text;
}

void recalculateAfterOneEdit(benchmark::State& state)
{
    const QString text = formulaDocument(2000);
    const qsizetype location = text.indexOf(QStringLiteral("| item 1000 |"));
    for (auto _ : state) {
        const std::optional<FormulaTable> table = FormulaTable::read(text, {location, 0});
        // Here the header is row 0, so item 1000 is row 1001, and column 1 is Qty. Its quantity
        // goes from 15 (1000 % 17 + 1) to 99 at a price of 13.75, which moves its total from
        // 206.25 to 1361.25 and shifts the running sums from there down.
        const FormulaTable edited = table->commit({1001, 1}, QStringLiteral("99"));
        // The result is never stored in `text`, so each pass starts from the same document.
        const FormulaTable fresh = edited.recalculated(FormulaTable::sheets(text, edited.block.referencedTables()));
        benchmark::DoNotOptimize(fresh.markdown());
    }
}
BENCHMARK(recalculateAfterOneEdit)->Unit(benchmark::kMillisecond);

// 20 tables of 500 rows; each reads the one before it by a bare column and looks up into it on
// every 25th row.
QString twentyTableDocument()
{
    constexpr int tables = 20;
    constexpr int rows = 500;
    QString text;
    for (int t = 0; t < tables; ++t) {
        // The first table reads the last (T0 reads T19, T5 reads T4), which closes a ring of
        // tables. No cell depends on itself, because the column read across tables, D, uses only B
        // and C of its own table.
        const QString previous = QStringLiteral("T%1").arg(t == 0 ? tables - 1 : t - 1);
        text += QStringLiteral("| Id | Price | Qty | Total | Sum | Link | Lookup |\n|---|---|---|---|---|---|---|\n");
        for (int r = 1; r <= rows; ++r)
            text += QStringLiteral("| %1 | $%2.%30 | %4 |  |  |  |  |\n").arg(r).arg(r % 97).arg(r % 10).arg(r % 13);
        text += QStringLiteral("<!-- zav:table\nname: T%1\nD2:D = B * C\nE2:E = A + B + C + D\n").arg(t);
        text += QStringLiteral("F2:F = %1!D + D\n").arg(previous);
        // `r` is the formula row, one more than the Id in it. Lookups fall on rows 26, 51 and so
        // on to 501, 20 in a table; G26 looks for Id 25 in the previous table.
        for (int r = 2; r <= rows + 1; ++r) {
            text += (r - 1) % 25 == 0
                ? QStringLiteral("G%1 = XLOOKUP(A%1, %2!A2:A%3, %2!D2:D%3)\n").arg(r).arg(previous).arg(rows + 1)
                : QStringLiteral("G%1 = IF(C%1 > 6, D%1, 0)\n").arg(r);
        }
        text += QStringLiteral("-->\n\n");
    }
    // Written once as recalculated, so a commit changes only what the edit changes.
    FormulaDocument settled(text);
    // The table is fetched by index on each pass and copied, so nothing held from before an
    // earlier commit is used after it.
    for (std::size_t i = 0; i < settled.tables().size(); ++i) {
        const FormulaTable table = settled.tables()[i];
        settled.commit(table);
    }
    return settled.text();
}

FormulaTable firstTableEdit(const QString& text, int step)
{
    // The first match lies in T0 at the latest on the row with Id 250, and a place anywhere in
    // that table is enough to read it. The cell itself is chosen by position: row 250, column 2
    // (Qty).
    const std::optional<FormulaTable> table = FormulaTable::read(text, {text.indexOf(QStringLiteral("| 250 ")), 0});
    // Values run through 1 to 11, and two successive steps always differ, so a commit never
    // repeats the value the last one wrote.
    return table->commit({250, 2}, QString::number(step % 11 + 1));
}

void commitThroughDocumentBook(benchmark::State& state)
{
    FormulaDocument document(twentyTableDocument());
    int step = 0;
    std::size_t replaced = 0;
    for (auto _ : state) {
        // Reading the table from the current text is timed here and in the peer below, so the two
        // differ only in how they commit.
        const FormulaTable edited = firstTableEdit(document.text(), ++step);
        replaced = document.commit(edited).size();
    }
    // The count from the last commit, not a sum over the passes.
    state.counters["tables written"] = static_cast<double>(replaced);
}
BENCHMARK(commitThroughDocumentBook)->Unit(benchmark::kMillisecond);

void commitThroughTablePath(benchmark::State& state)
{
    QString text = twentyTableDocument();
    int step = 0;
    for (auto _ : state) {
        const FormulaTable edited = firstTableEdit(text, ++step);
        // Must come before the replacement below, since `edited.range` refers to the text as it
        // was read.
        const FormulaTable fresh = edited.recalculated(FormulaTable::sheets(text, edited.block.referencedTables()));
        text.replace(edited.range.location, edited.range.length, fresh.markdown());
        // Evaluated once, on the text that already holds the edited table. The replacements are
        // applied in the order given with no shift of offsets here, so their ranges must already
        // allow for length changes made by earlier ones.
        for (const auto& r : FormulaTable::recalculateDependents(fresh.block.name, text, fresh.referenceEdits))
            text.replace(r.range.location, r.range.length, r.text);
    }
}
BENCHMARK(commitThroughTablePath)->Unit(benchmark::kMillisecond);

TableData gridData(int rows, int columns)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    TableData data;
    for (int c = 0; c < columns; ++c)
        data.header.push_back(AttributedString(QStringLiteral("Column %1").arg(c), attributes));
    // Every seventh row gets one filled cell, its column moving with the row: with 10 columns, r =
    // 14 fills column 4 of row 15, the header being row 0.
    for (int r = 0; r < rows; ++r) {
        TableData::Row row;
        for (int c = 0; c < columns; ++c)
            row.push_back(AttributedString(QStringLiteral("cell %1 %2 with some words").arg(r).arg(c), attributes));
        data.rows.push_back(std::move(row));
        if (r % 7 == 0)
            data.fills[{r + 1, r % columns}] = TableHighlight::Fill::Solid{TableHighlight::Color::green};
    }
    return data;
}

void layOutAndDraw(benchmark::State& state)
{
    const TableData data = gridData(200, 10);
    QImage image(1400, 9000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const TableLayout layout(data, true, nullptr, 1200);
        QPainter painter(&image);
        // No visible rectangle is passed, unlike in drawOneScreen, so the whole table is drawn.
        layout.draw(painter, std::nullopt, Qt::gray, Qt::lightGray, TableHighlightPalette::standard(), QPointF(0, 0));
    }
}
BENCHMARK(layOutAndDraw)->Unit(benchmark::kMillisecond);

void drawOneScreen(benchmark::State& state)
{
    const TableData data = gridData(200, 10);
    const TableLayout layout(data, true, nullptr, 1200);
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        // The origin at -2000 puts a part from the middle of the table on the image, not its
        // header.
        layout.draw(painter, QRectF(0, 0, 1400, 900), Qt::gray, Qt::lightGray, TableHighlightPalette::standard(),
            QPointF(0, -2000));
    }
}
BENCHMARK(drawOneScreen)->Unit(benchmark::kMillisecond);

void layOutOnly(benchmark::State& state)
{
    const TableData data = gridData(200, 10);
    for (auto _ : state) {
        const TableLayout layout(data, true, nullptr, 1200);
        benchmark::DoNotOptimize(layout.size);
    }
}
BENCHMARK(layOutOnly)->Unit(benchmark::kMillisecond);

void layOutAgainWithCachedMeasures(benchmark::State& state)
{
    const TableData data = gridData(200, 10);
    // Declared outside the loop so that it outlives each layout and carries over to the next; only
    // the first pass starts with it empty. Reuse fits because the data stays the same.
    TableLayout::CellMeasures measures;
    for (auto _ : state) {
        const TableLayout layout(data, true, &measures, 1200);
        benchmark::DoNotOptimize(layout.size);
    }
}
BENCHMARK(layOutAgainWithCachedMeasures)->Unit(benchmark::kMillisecond);

} // namespace
