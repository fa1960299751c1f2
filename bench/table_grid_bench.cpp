// The table grid on a 2,000 x 20 table, shown in a scrolled window: an arrow move and a typed
// key, each from the key event to the end of the grid's paint; a cell commit and a whole-column
// Fill Down, each applied to the table, laid out anew and painted. The slowest 1 % of the moves
// and keys is reported as p99_ms beside the median of the repetitions.
#include "editor/tables/TableGridView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace zav;

namespace {

constexpr int bodyRows = 2000;
constexpr int columns = 20;

FormulaTable bigTable()
{
    QString text = QStringLiteral("|");
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral(" H%1 |").arg(c);
    text += QStringLiteral("\n|");
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral("---|");
    text += QStringLiteral("\n");
    for (int r = 0; r < bodyRows; ++r) {
        text += QStringLiteral("|");
        for (int c = 0; c < columns; ++c)
            text += QStringLiteral(" %1 |").arg(r * columns + c);
        text += QStringLiteral("\n");
    }
    return FormulaTable::read(text, {0, 0}).value();
}

// Counts the grid's paints, so a figure is known to include one.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The grid as a widget host would run it: applies each change to its table and lays it out.
struct Host {
    FormulaTable table = bigTable();
    std::unique_ptr<QScrollArea> window = std::make_unique<QScrollArea>();
    TableGridView* grid = new TableGridView;
    PaintCounter counter;
    // Room for every cell text, as a host keeps its measurements across edits.
    TableLayout::CellMeasures measures{4 * bodyRows * columns};

    Host()
    {
        grid->cellSource = [this](qint64 row, qint64 column) { return table.editingText({row, column}); };
        grid->tableSource = [this] { return std::optional<FormulaTable>(table); };
        grid->onCommitCell = [this](qint64 row, qint64 column, const QString& text) {
            table = table.commit({row, column}, text);
            relayout();
        };
        grid->onChange = [this](const std::function<FormulaTable(const FormulaTable&)>& transform) {
            table = transform(table);
            relayout();
        };
        relayout();
        grid->installEventFilter(&counter);
        window->setWidget(grid);
        window->resize(900, 600);
        window->show();
        QApplication::processEvents();
    }

    void relayout()
    {
        TableData data;
        QFont font("DejaVu Sans");
        font.setPixelSize(13);
        AttributedString::Attributes attributes;
        attributes.font = font;
        for (const auto& cell : table.table.header)
            data.header.push_back(AttributedString(cell.text, attributes));
        for (const auto& row : table.table.rows) {
            TableData::Row cells;
            for (const auto& cell : row)
                cells.push_back(AttributedString(cell.text, attributes));
            data.rows.push_back(std::move(cells));
        }
        grid->tableLayout.emplace(data, true, &measures, 2400);
        grid->resize(QSizeF(grid->tableLayout->size.width() + TableGridView::gripWidth, grid->tableLayout->size.height())
                .toSize());
        grid->update();
    }

    void press(QWidget* target, int key, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
        // The posted update request paints the dirty part of the window.
        QApplication::processEvents();
    }
};

void reportTail(benchmark::State& state, std::vector<double>& samples, const Host& host)
{
    state.counters["paints"] = benchmark::Counter(host.counter.paints, benchmark::Counter::kAvgIterations);
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void arrowMove(benchmark::State& state)
{
    Host host;
    host.grid->select({1, 0}, {1, 0});
    std::vector<double> samples;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        host.press(host.grid, (step++ / 8) % 2 ? Qt::Key_Left : Qt::Key_Right);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    reportTail(state, samples, host);
}
BENCHMARK(arrowMove)->Unit(benchmark::kMillisecond);

void typing(benchmark::State& state)
{
    Host host;
    host.grid->select({1000, 3}, {1000, 3});
    host.grid->beginEditing(1000, 3, true);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        host.press(host.grid->field(), Qt::Key_A, QStringLiteral("a"));
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (host.grid->field()->text().size() > 40)
            host.grid->field()->clear();
    }
    reportTail(state, samples, host);
}
BENCHMARK(typing)->Unit(benchmark::kMillisecond);

void cellCommit(benchmark::State& state)
{
    Host host;
    int value = 0;
    for (auto _ : state) {
        host.grid->beginEditing(1000, 3, true);
        host.grid->field()->setText(QString::number(++value));
        host.grid->endEditing(true, false);
        QApplication::processEvents();
    }
    state.counters["paints"] = benchmark::Counter(host.counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(cellCommit)->Unit(benchmark::kMillisecond);

void fillDownColumn(benchmark::State& state)
{
    Host host;
    int value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.table = host.table.commit({1, 5}, QString::number(++value));
        host.grid->select({1, 5}, {bodyRows, 5});
        state.ResumeTiming();
        host.grid->fillDown();
        QApplication::processEvents();
    }
    state.counters["paints"] = benchmark::Counter(host.counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(fillDownColumn)->Unit(benchmark::kMillisecond);

} // namespace
