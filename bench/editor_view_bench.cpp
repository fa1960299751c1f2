// The editor as a person types into it: one character typed with a real key event into a
// 200,000-unit document in preview mode (real view, offscreen), from the key event to the
// repaint (the coordinator's deferred layout and the painters' turns included), in a paragraph,
// in a 3,000-line code block and in a 500-line quote; median and 99th percentile of each
// repetition's keystrokes, each beside the bare text view typing the same document unstyled.
#include "../tests/support/StylingCorpus.h"
#include "support/BenchSteps.h"
#include "editor/view/MarkdownEditorView.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace zav;
using namespace zav::corpus;

namespace {

using bench::drainEvents;


constexpr qsizetype documentUnits = 200000;
constexpr int keysPerRepetition = 60;

QString longQuote(int lines)
{
    QString quote;
    for (int i = 0; i < lines; ++i)
        quote += QStringLiteral("> Quoted line %1 of a long quotation.\n").arg(i);
    return quote;
}

const QString& document()
{
    static const QString text = [] {
        const QString quote = QStringLiteral("\n") + longQuote(500) + QStringLiteral("\n");
        QString mixed = mixedDocumentWithCode(documentUnits - quote.size(), 3000);
        const qsizetype at = mixed.indexOf(QStringLiteral("# Heading"), 3 * mixed.size() / 4);
        return mixed.insert(at, quote);
    }();
    return text;
}

// A shown editor on the document, with or without its coordinator (the bare view).
struct Editor {
    MarkdownTextView view;
    std::unique_ptr<MarkdownEditorView::Coordinator> coordinator;

    explicit Editor(bool withCoordinator)
    {
        view.resize(900, 700);
        view.show();
        view.activateWindow();
        view.setFocus();
        if (withCoordinator) {
            coordinator = std::make_unique<MarkdownEditorView::Coordinator>();
            coordinator->theme = Theme::defaultTheme();
            coordinator->styler.theme = coordinator->theme;
            coordinator->mode = EditorMode::preview;
            coordinator->install(view);
            coordinator->observeStorage();
            coordinator->isUpdatingFromCode = true;
        }
        view.setPlainText(document());
        if (coordinator) {
            coordinator->isUpdatingFromCode = false;
            coordinator->restyle(false);
            // Background styling finishes before any keystroke is timed.
            while (!coordinator->styler.unstyled().empty() || coordinator->catchUpScheduled)
                QApplication::processEvents();
        }
        drainEvents();
    }
};

// Never destroyed: a view must not outlive the application object main() destroys.
Editor& editor(bool withCoordinator)
{
    static Editor* styled = new Editor(true);
    static Editor* bare = new Editor(false);
    return withCoordinator ? *styled : *bare;
}

void typeAt(benchmark::State& state, bool withCoordinator, qsizetype at, const QString& key)
{
    Editor& e = editor(withCoordinator);
    e.view.setSelectedRange({at, 0});
    e.view.scrollRangeToVisible({at, 0});
    drainEvents();
    const QChar c = key.front();
    const int code = c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : Qt::Key_A + (c.toLower().unicode() - u'a');
    bench::timeTypedKeys(state, e.view, code, key);
}

qsizetype paragraph()
{
    return document().indexOf(QStringLiteral("A paragraph with **strong"), document().size() / 4) + 5;
}
qsizetype codeLine() { return document().indexOf(QStringLiteral("x1500 = f(1500)")) + 8; }
qsizetype quoteLine() { return document().indexOf(QStringLiteral("Quoted line 250 ")) + 6; }

void BM_CoordinatorTypeInParagraph(benchmark::State& state) { typeAt(state, true, paragraph(), QStringLiteral("x")); }
void BM_BareViewTypeInParagraph(benchmark::State& state) { typeAt(state, false, paragraph(), QStringLiteral("x")); }
void BM_CoordinatorTypeInCodeBlock(benchmark::State& state) { typeAt(state, true, codeLine(), QStringLiteral("1")); }
void BM_BareViewTypeInCodeBlock(benchmark::State& state) { typeAt(state, false, codeLine(), QStringLiteral("1")); }
void BM_CoordinatorTypeInQuote(benchmark::State& state) { typeAt(state, true, quoteLine(), QStringLiteral("q")); }
void BM_BareViewTypeInQuote(benchmark::State& state) { typeAt(state, false, quoteLine(), QStringLiteral("q")); }

BENCHMARK(BM_CoordinatorTypeInParagraph)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareViewTypeInParagraph)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoordinatorTypeInCodeBlock)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareViewTypeInCodeBlock)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoordinatorTypeInQuote)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareViewTypeInQuote)->UseManualTime()->Iterations(keysPerRepetition)->Unit(benchmark::kMillisecond);

} // namespace
