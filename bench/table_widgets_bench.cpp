// Live table widgets in the editor (real view, coordinator and host, offscreen, preview mode).
// Commit: one cell of a named 2,000 x 20 table that 20 other tables read, from the grid's
// commit to the widget configured with the new layout (the text edit, the dependants'
// recalculation, the restyle and the host's reconcile included), written as the smallest
// differing span beside the same commit written as a whole-table rewrite. Scroll: one scroll
// step of a note with 50 tables to the end of its repaint and the host's reconcile passes, beside
// the same step without a host.
// Big table: a note of one 50,000-row table (about 2 MB) opened in preview mode, from setting the
// text to the end of its styling and the first repaint, and one key typed into a cell in the
// middle of it to the end of the repaint; each beside the bare view on the same note.
// Reconcile: the host's own passes in the same scroll step, its repaint left out.
// Each repetition reports the median and 99th percentile of its steps.
#include "editor/tables/TableWidgetHost.h"
#include "editor/view/MarkdownEditorView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "platform/text/TextLayoutManager.h"
#include "shared/PerfSignposter.h"
#include "tables/FormulaTable.h"
#include "themes/Theme.h"

#include "support/BenchSteps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace zav;

namespace {

using bench::drainEvents;
using bench::percentile;

using Clock = std::chrono::steady_clock;

constexpr int bodyRows = 2000;
constexpr int columns = 20;
constexpr int dependants = 20;
constexpr int scrollTables = 50;
constexpr int stepsPerRepetition = 40;
constexpr int commitsPerRepetition = 4;
constexpr int bigTableRows = 50000;
constexpr int keysPerRepetition = 10;

QString namedTable()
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
    return text + QStringLiteral("<!-- zav:table\nname: Big\n-->\n\n");
}

// `text` with every table that has a comment recalculated and written as the host writes it, so
// that a commit changes only what it must.
QString settled(QString text)
{
    const std::vector<FormulaTable> tables = FormulaTable::all(text);
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        const FormulaTable fresh = table->recalculated(FormulaTable::sheets(text, table->block.referencedTables()));
        text.replace(table->range.location, table->range.length, fresh.markdown());
    }
    return text;
}

// The big table and, below it, tables that each read one of its cells.
QString commitDocument()
{
    QString text = QStringLiteral("# Stock\n\n") + namedTable();
    for (int t = 0; t < dependants; ++t)
        text += QStringLiteral("Section %1\n\n| Value |\n|---|\n| 0 |\n<!-- zav:table\nA2 = Big!D%2\n-->\n\n")
                    .arg(t)
                    .arg(1001 + t % 3);
    return settled(text);
}

QString scrollDocument()
{
    QString text;
    for (int t = 0; t < scrollTables; ++t) {
        text += QStringLiteral("## Part %1\n\nSome words before the table of this part.\n\n").arg(t);
        text += QStringLiteral("| Item | Count | Price |\n|---|---:|---:|\n");
        for (int r = 0; r < 4; ++r)
            text += QStringLiteral("| Thing %1 | %2 | %3.50 |\n").arg(r).arg(r * 3 + t).arg(r + 1);
        text += QStringLiteral("\nSome words after it.\n\n");
    }
    return text;
}

QString bigTableDocument()
{
    QString text = QStringLiteral("# Inventory\n\n| Item | Count | Price | Note |\n|---|---:|---:|---|\n");
    for (int r = 0; r < bigTableRows; ++r)
        text += QStringLiteral("| Thing %1 | %2 | %3.25 | row %1 of the list |\n").arg(r).arg(r % 97).arg(r % 13);
    return text + QStringLiteral("\nThe end.\n");
}

// A shown editor in preview mode, with or without table widgets.
struct TablesEditor {
    MarkdownTextView view;
    std::unique_ptr<MarkdownEditorView::Coordinator> coordinator = std::make_unique<MarkdownEditorView::Coordinator>();
    std::unique_ptr<TableWidgetHost> host;

    TablesEditor(const QString& text, bool withWidgets)
    {
        view.resize(900, 700);
        view.show();
        MarkdownEditorView::Coordinator& c = *coordinator;
        c.theme = Theme::defaultTheme();
        c.styler.theme = c.theme;
        c.mode = EditorMode::preview;
        c.install(view);
        c.observeStorage();
        if (withWidgets) {
            host = std::make_unique<TableWidgetHost>();
            c.installTableWidgets(*host);
        }
        c.isUpdatingFromCode = true;
        view.setPlainText(text);
        c.isUpdatingFromCode = false;
        c.restyle(false);
        while (!c.styler.unstyled().empty() || c.catchUpScheduled)
            QApplication::processEvents();
        drainEvents();
    }
};

TablesEditor& commitEditor()
{
    // Never destroyed: a view must not outlive the application object main() destroys.
    static TablesEditor* editor = [] {
        auto* e = new TablesEditor(commitDocument(), true);
        // The middle of the big table's preview, which hangs under the table's last line.
        const qsizetype lastLine = e->view.string().indexOf(QStringLiteral("<!-- zav:table\nname: Big")) - 2;
        if (TextLayoutFragment* fragment = e->view.layoutManager().layoutFragmentForOffset(lastLine))
            e->view.verticalScrollBar()->setValue(int(fragment->frame().center().y()));
        drainEvents();
        return e;
    }();
    return *editor;
}

// What the view holds where the big table's preview should be, for the error message.
std::string bigTablePreview(TablesEditor& e)
{
    const qsizetype lastLine = e.view.string().indexOf(QStringLiteral("<!-- zav:table\nname: Big")) - 2;
    TextLayoutManager& layout = e.view.layoutManager();
    const qsizetype paragraph = layout.paragraphIndexForOffset(lastLine);
    TextLayoutFragment* fragment = layout.isLaidOut(paragraph) ? layout.layoutFragment(paragraph) : nullptr;
    if (!fragment)
        return "its last line is not laid out, top " + std::to_string(layout.paragraphTop(paragraph));
    const auto* preview = dynamic_cast<const BlockPreviewLayoutFragment*>(fragment);
    return std::string(preview ? (preview->tableRendering() ? "a table preview" : "a preview without a table")
                               : "no preview")
        + " at " + std::to_string(fragment->frame().top()) + ", height " + std::to_string(fragment->frame().height());
}

void commit(benchmark::State& state, bool narrow)
{
    TablesEditor& e = commitEditor();
    TableWidgetHost& host = *e.host;
    const qint64 key = e.view.string().indexOf(QStringLiteral("| H0 "));
    // The restyle after the last repetition's commits finishes untimed.
    MarkdownEditorView::Coordinator& c = *e.coordinator;
    while (!c.styler.unstyled().empty() || c.catchUpScheduled)
        QApplication::processEvents();
    drainEvents();
    if (host.widgets.find(key) == host.widgets.end()) {
        const std::string where = "the big table has no widget (scroll " + std::to_string(e.view.verticalScrollBar()->value())
            + " of " + std::to_string(e.view.verticalScrollBar()->maximum()) + ", "
            + std::to_string(host.widgets.size()) + " widgets; " + bigTablePreview(e) + ")";
        state.SkipWithError(where.c_str());
        return;
    }
    bench::StepTimes times;
    int value = 0;
    for (auto _ : state) {
        const QString text = QString::number(++value % 2 ? 7 : 70);
        times.time(state, [&] {
            // What the grid's commit asks for; the whole-table peer writes the same change whole.
            host.edit(key, narrow, [text](const FormulaTable& t) { return t.commit(CellPosition{1000, 3}, text); });
            drainEvents();
        });
    }
    times.report(state);
}

// Scrolls on in `direction`, turning back at either end of the note.
int scrollDirection(const QScrollBar& bar, int step, int direction)
{
    if (bar.value() + step > bar.maximum())
        return -1;
    if (bar.value() - step < 0)
        return 1;
    return direction;
}

void scroll(benchmark::State& state, bool withWidgets)
{
    static TablesEditor* editors[2] = {nullptr, nullptr};
    TablesEditor*& slot = editors[withWidgets ? 1 : 0];
    if (!slot)
        slot = new TablesEditor(scrollDocument(), withWidgets);
    TablesEditor& e = *slot;
    QScrollBar* bar = e.view.verticalScrollBar();
    const int step = std::max(bar->singleStep() * 3, 1);
    bench::StepTimes times;
    int direction = 1;
    for (auto _ : state) {
        direction = scrollDirection(*bar, step, direction);
        // The step, the view's repaint and the widgets' passes that follow it.
        times.time(state, [&] {
            bar->setValue(bar->value() + direction * step);
            drainEvents();
        });
    }
    times.report(state);
    if (e.host)
        state.counters["widgets"] = double(e.host->widgets.size());
}

// The host's own passes in one scroll step of the note with 50 tables (what its signpost measured
// during the step, the repaint left out): the scroll's own pass and the full pass after it.
void reconcilePerScrollStep(benchmark::State& state)
{
    static TablesEditor* editor = nullptr;
    if (!editor)
        editor = new TablesEditor(scrollDocument(), true);
    QScrollBar* bar = editor->view.verticalScrollBar();
    const int step = std::max(bar->singleStep() * 3, 1);
    const QString name = QStringLiteral("TableWidgetHost.reconcile");
    std::vector<double> times;
    std::int64_t passes = 0;
    int direction = 1;
    for (auto _ : state) {
        direction = scrollDirection(*bar, step, direction);
        const Signposter::Totals before = perfSignposter().totals(name);
        bar->setValue(bar->value() + direction * step);
        drainEvents();
        const Signposter::Totals after = perfSignposter().totals(name);
        const double seconds = double(after.totalNanoseconds - before.totalNanoseconds) / 1e9;
        passes += after.count - before.count;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["passes_per_step"] = double(passes) / double(std::max<std::size_t>(times.size(), 1));
}

// A shown view on `text`, styled to the end in preview mode unless bare.
struct OpenedView {
    MarkdownTextView view;
    std::unique_ptr<MarkdownEditorView::Coordinator> coordinator;

    OpenedView(const QString& text, bool bare)
    {
        view.resize(900, 700);
        view.show();
        view.activateWindow();
        view.setFocus();
        if (!bare) {
            coordinator = std::make_unique<MarkdownEditorView::Coordinator>();
            MarkdownEditorView::Coordinator& c = *coordinator;
            c.theme = Theme::defaultTheme();
            c.styler.theme = c.theme;
            c.mode = EditorMode::preview;
            c.install(view);
            c.observeStorage();
            c.isUpdatingFromCode = true;
        }
        view.setPlainText(text);
        if (coordinator) {
            coordinator->isUpdatingFromCode = false;
            coordinator->restyle(false);
            while (!coordinator->styler.unstyled().empty() || coordinator->catchUpScheduled)
                QApplication::processEvents();
        }
        view.viewport()->repaint();
    }
};

void openBigTable(benchmark::State& state, bool bare)
{
    static const QString text = bigTableDocument();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto opened = std::make_unique<OpenedView>(text, bare);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        opened.reset();
        drainEvents();
    }
    state.counters["median_ms"] = percentile(times, 0.5);
}

void typeInBigTable(benchmark::State& state, bool bare)
{
    // Never destroyed: a view must not outlive the application object main() destroys.
    static OpenedView* views[2] = {nullptr, nullptr};
    OpenedView*& slot = views[bare ? 1 : 0];
    if (!slot)
        slot = new OpenedView(bigTableDocument(), bare);
    OpenedView& e = *slot;
    const qsizetype at = e.view.string().indexOf(QStringLiteral("| Thing 25000 |")) + 8;
    e.view.setSelectedRange({at, 0});
    e.view.scrollRangeToVisible({at, 0});
    drainEvents();
    e.view.viewport()->repaint();
    bench::timeTypedKeys(state, e.view, Qt::Key_1, QStringLiteral("1"));
}

void BM_CommitCellNarrow(benchmark::State& state) { commit(state, true); }
void BM_CommitCellWholeTable(benchmark::State& state) { commit(state, false); }
void BM_ScrollStepWithWidgets(benchmark::State& state) { scroll(state, true); }
void BM_ScrollStepWithoutWidgets(benchmark::State& state) { scroll(state, false); }
void BM_ReconcilePerScrollStep(benchmark::State& state) { reconcilePerScrollStep(state); }
void BM_OpenBigTable(benchmark::State& state) { openBigTable(state, false); }
void BM_BareViewOpenBigTable(benchmark::State& state) { openBigTable(state, true); }
void BM_TypeInBigTable(benchmark::State& state) { typeInBigTable(state, false); }
void BM_BareViewTypeInBigTable(benchmark::State& state) { typeInBigTable(state, true); }

BENCHMARK(BM_CommitCellNarrow)->UseManualTime()->Iterations(commitsPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitCellWholeTable)->UseManualTime()->Iterations(commitsPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStepWithWidgets)->UseManualTime()->Iterations(stepsPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStepWithoutWidgets)->UseManualTime()->Iterations(stepsPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconcilePerScrollStep)->UseManualTime()->Iterations(stepsPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBigTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareViewOpenBigTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInBigTable)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareViewTypeInBigTable)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);

} // namespace
