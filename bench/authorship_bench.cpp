// What authorship costs while editing a long document: the tracker's work per typed character
// (measured against typing without a tracker) and one paint of the viewport with AI gradients
// (a first paint that sets every stroke, a repaint after a typed character, and one with nothing
// changed), and the repaint of one AI run over a very long paragraph.

#include "authorship/AuthorshipPainter.h"
#include "authorship/AuthorshipTracker.h"
#include "authorship/TextFingerprint.h"
#include "platform/text/TextView.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <new>

using namespace zav;

namespace {

// About 200,000 UTF-16 units of prose in paragraphs of a few lines.
QString longDocument()
{
    QString text;
    for (int i = 0; text.size() < 200000; ++i)
        text += QStringLiteral("Paragraph %1 holds a sentence of ordinary prose, and then another one that runs on a little. "
                               "It ends here.\n\n").arg(i);
    return text;
}

// 1,000 AI runs spread evenly over the text, each a few words long.
std::vector<AuthorRun> spreadRuns(qsizetype length, qsizetype count = 1000)
{
    std::vector<AuthorRun> runs;
    const qsizetype stride = length / count;
    for (qsizetype i = 0; i < count; ++i)
        runs.push_back({{i * stride, stride / 2}, Author{Author::Kind::ai, QString("Writer"), std::nullopt}});
    return runs;
}

struct Editor {
    Editor()
    {
        view.resize(700, 900);
        view.setPlainText(longDocument());
        view.show();
        QCoreApplication::processEvents();
    }
    TextView view;
};

void typeCharacter(benchmark::State& state, bool withTracker)
{
    Editor editor;
    std::unique_ptr<AuthorshipTracker> tracker;
    if (withTracker)
        tracker = std::make_unique<AuthorshipTracker>(Authorship(spreadRuns(editor.view.string().size())), editor.view);
    qsizetype at = editor.view.string().size() / 2;
    // Straight into the storage, so the text view's own work per key does not drown the
    // difference the tracker makes.
    TextStorage& storage = editor.view.textStorage();
    const QString typed = QStringLiteral("a");
    for (auto _ : state) {
        storage.replaceCharacters({at, 0}, typed);
        ++at;
    }
    if (tracker)
        state.SetLabel(std::to_string(tracker->authorship().runs().size()) + " runs");
}
BENCHMARK_CAPTURE(typeCharacter, withoutTracker, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typeCharacter, withTracker, true)->Unit(benchmark::kMicrosecond);

enum class Repaint { first, afterTypedCharacter, unchanged };

void paintViewport(benchmark::State& state, Repaint kind)
{
    Editor editor;
    const QString& text = editor.view.string();
    // Every paragraph written by the AI: gradients everywhere on screen.
    std::vector<AuthorRun> runs = spreadRuns(text.size());
    for (AuthorRun& run : runs)
        run.range.length = text.size() / 1000;
    std::vector<AuthorRun> shifted = runs;
    AuthorshipPainter painter;
    painter.isEnabled = true;
    painter.paint(editor.view, runs);
    const qsizetype middle = AuthorshipPainter::viewportRange(editor.view).value_or(TextRange{}).location + 300;
    for (auto _ : state) {
        if (kind == Repaint::first) {
            // A fresh painter: clears nothing of its own knowledge and sets every stroke.
            state.PauseTiming();
            painter.~AuthorshipPainter();
            new (&painter) AuthorshipPainter();
            painter.isEnabled = true;
            state.ResumeTiming();
        } else if (kind == Repaint::afterTypedCharacter) {
            state.PauseTiming();
            editor.view.textStorage().replaceCharacters({middle, 0}, QStringLiteral("a"));
            for (AuthorRun& run : shifted)
                if (run.range.location > middle)
                    ++run.range.location;
                else if (run.range.end() > middle)
                    ++run.range.length;
            state.ResumeTiming();
        }
        painter.paint(editor.view, kind == Repaint::afterTypedCharacter ? shifted : runs);
    }
    state.SetLabel(std::to_string(painter.painted().size()) + " strokes");
}
BENCHMARK_CAPTURE(paintViewport, first, Repaint::first)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintViewport, afterTypedCharacter, Repaint::afterTypedCharacter)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintViewport, unchanged, Repaint::unchanged)->Unit(benchmark::kMicrosecond);

// One AI run over about 200,000 units of prose, repainted with nothing changed and the middle
// of the text on screen: once as one paragraph, once as the same text in 200 paragraphs. The
// cost should follow the paint window, not the length of the paragraph it lies in.
void repaintOneAiRun(benchmark::State& state, bool oneParagraph)
{
    QString text;
    for (int i = 0; text.size() < 200000; ++i)
        text += QStringLiteral("Sentence %1 of ordinary prose runs on for a while and then it stops. ").arg(i);
    if (!oneParagraph) {
        const qsizetype step = text.size() / 200;
        for (qsizetype at = step; at < text.size(); at += step) {
            const qsizetype space = text.indexOf(u' ', at);
            if (space < 0)
                break;
            text[space] = u'\n';
        }
    }
    TextView view;
    view.resize(700, 900);
    view.setPlainText(text);
    view.show();
    QCoreApplication::processEvents();
    view.scrollRangeToVisible({text.size() / 2, 0});
    QCoreApplication::processEvents();
    const std::vector<AuthorRun> runs{{{0, text.size()}, Author{Author::Kind::ai, QString("Writer"), std::nullopt}}};
    AuthorshipPainter painter;
    painter.isEnabled = true;
    painter.paint(view, runs);
    for (auto _ : state)
        painter.paint(view, runs);
    state.SetLabel(std::to_string(painter.painted().size()) + " strokes");
}
BENCHMARK_CAPTURE(repaintOneAiRun, oneParagraph, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintOneAiRun, paragraphs200, false)->Unit(benchmark::kMillisecond);

void fingerprintOfDocument(benchmark::State& state)
{
    const QString text = longDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextFingerprint::compute(text).combinedHash());
}
BENCHMARK(fingerprintOfDocument)->Unit(benchmark::kMicrosecond);

} // namespace
