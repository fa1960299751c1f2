// Recalculating a 2,000-row formula table after a one-cell edit (read, commit, recalculate,
// write back), and laying out and drawing a 200 x 10 table.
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
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("| item %1 | %2 | %3 |  |  |\n").arg(i).arg(i % 17 + 1).arg((i % 23) * 1.25);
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
        const FormulaTable edited = table->commit({1001, 1}, QStringLiteral("99"));
        const FormulaTable fresh = edited.recalculated(FormulaTable::sheets(text, edited.block.referencedTables()));
        benchmark::DoNotOptimize(fresh.markdown());
    }
}
BENCHMARK(recalculateAfterOneEdit)->Unit(benchmark::kMillisecond);

TableData gridData(int rows, int columns)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    TableData data;
    for (int c = 0; c < columns; ++c)
        data.header.push_back(AttributedString(QStringLiteral("Column %1").arg(c), attributes));
    for (int r = 0; r < rows; ++r) {
        std::vector<AttributedString> row;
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
    TableLayout::CellMeasures measures;
    for (auto _ : state) {
        const TableLayout layout(data, true, &measures, 1200);
        benchmark::DoNotOptimize(layout.size);
    }
}
BENCHMARK(layOutAgainWithCachedMeasures)->Unit(benchmark::kMillisecond);

} // namespace
