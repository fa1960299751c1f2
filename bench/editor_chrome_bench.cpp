// Focus mode on a 200,000-unit note: a caret move to the next line followed by the dimming pass,
// once with the whole-document pass (restore every dimmed run, dim everything again) and once
// with the pass that touches only the lines the caret left and entered. The slowest 1 % of the
// moves is reported as p99_ms beside the median of the repetitions. Below them, the editor
// controller's refresh after each keystroke.
#include "editor/commands/EditorController.h"
#include "editor/text/MarkdownTextView.h"
#include "editor/view/EditorModeControllers.h"
#include "editor/view/MarkdownEditorView.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace zav;

constexpr qsizetype noteLength = 200'000;

// A note of short styled lines: every line has a few runs of its own colours, as the styler
// leaves them (markers, links, plain text).
struct Note {
    std::unique_ptr<MarkdownTextView> view = std::make_unique<MarkdownTextView>();
    std::vector<qsizetype> lineStarts;

    Note()
    {
        QString text;
        text.reserve(noteLength + 64);
        for (int i = 0; text.size() < noteLength; ++i)
            text += QStringLiteral("- item %1 with **strong** words and a [link](url) too\n").arg(i % 1000, 3, 10, QChar(u'0'));
        text.truncate(noteLength);
        view->resize(800, 600);
        view->setPlainText(text);
        TextStorage& storage = view->textStorage();
        storage.beginEditing();
        qsizetype start = 0;
        while (start < text.size()) {
            lineStarts.push_back(start);
            const qsizetype end = std::min<qsizetype>(text.indexOf(u'\n', start) + 1, text.size());
            const qsizetype length = (end > start ? end : text.size()) - start;
            const std::array<std::pair<qsizetype, QColor>, 3> runs = {{{0, QColor(120, 120, 120)}, {15, QColor(20, 20, 20)}, {38, QColor(0, 90, 200)}}};
            for (const auto& [at, colour] : runs)
                if (at < length) {
                    TextAttributes attributes;
                    attributes.color = colour;
                    storage.addAttributes({start + at, std::min<qsizetype>(10, length - at)}, attributes);
                }
            if (end <= start)
                break;
            start = end;
        }
        storage.endEditing();
    }
};

template <typename Pass>
void caretMove(benchmark::State& state, Pass pass)
{
    Note note;
    FocusModeController focus;
    note.view->setSelectedRange({note.lineStarts[note.lineStarts.size() / 2], 0});
    focus.apply(*note.view);
    std::vector<double> samples;
    std::size_t line = note.lineStarts.size() / 2;
    for (auto _ : state) {
        line = (line + 1) % note.lineStarts.size();
        QElapsedTimer timer;
        timer.start();
        note.view->setSelectedRange({note.lineStarts[line] + 3, 0});
        pass(focus, *note.view);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void focusCaretMoveFullPass(benchmark::State& state)
{
    caretMove(state, [](FocusModeController& focus, TextView& view) { focus.apply(view); });
}

void focusCaretMoveChangedLines(benchmark::State& state)
{
    caretMove(state, [](FocusModeController& focus, TextView& view) { focus.update(view); });
}

// The caret move alone, focus mode off: what the view itself costs.
void caretMoveWithoutFocus(benchmark::State& state)
{
    caretMove(state, [](FocusModeController&, TextView&) {});
}

} // namespace

BENCHMARK(caretMoveWithoutFocus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(focusCaretMoveFullPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(focusCaretMoveChangedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The editor controller's refresh after a keystroke ----
// A 200,000-unit note of list lines with links, wiki links and strong words, a fenced code block
// and a table every 40 lines. Each keystroke types a character in the middle of the note and the
// next one deletes it again; the controller refreshes after each, reading the text and fences
// from the coordinator's caches as in the editor. The peer is the keystroke alone.
namespace {

struct ControllerNote {
    std::unique_ptr<MarkdownTextView> view = std::make_unique<MarkdownTextView>();
    std::unique_ptr<MarkdownEditorView::Coordinator> caches = std::make_unique<MarkdownEditorView::Coordinator>();
    EditorController controller;
    qsizetype caret = 0;

    ControllerNote()
    {
        QString text;
        text.reserve(noteLength + 256);
        for (int i = 0; text.size() < noteLength; ++i) {
            if (i % 40 == 39)
                text += QStringLiteral("```js\nlet a = %1;\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n\n").arg(i);
            else
                text += QStringLiteral("- item %1 with **strong** words, [[Note %1]] and a [link](url) too\n").arg(i);
        }
        text.truncate(noteLength);
        view->resize(800, 600);
        view->setPlainText(text);
        // The coordinator only keeps its text and fence caches here; it styles nothing.
        caches->textView = view.get();
        view->snapshotSource = caches.get();
        caches->observeStorage();
        controller.textView = view.get();
        caret = text.indexOf(u"**strong**", text.size() / 2) + 4;
        view->setSelectedRange({caret, 0});
    }
    ~ControllerNote() { view->snapshotSource = nullptr; }
};

void keystrokes(benchmark::State& state, bool refresh)
{
    ControllerNote note;
    std::vector<double> refreshes;
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            note.view->insertText(QString(), {note.caret, 1});
        else
            note.view->insertText(QStringLiteral("x"), {note.caret, 0});
        note.view->setSelectedRange({note.caret + (typed ? 0 : 1), 0});
        typed = !typed;
        if (refresh) {
            QElapsedTimer timer;
            timer.start();
            note.controller.refresh();
            refreshes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    if (refreshes.empty())
        return;
    std::sort(refreshes.begin(), refreshes.end());
    state.counters["refresh_p50_ms"] = refreshes[refreshes.size() / 2];
    state.counters["refresh_p99_ms"] = refreshes[std::min(refreshes.size() - 1, refreshes.size() * 99 / 100)];
}

void keystrokeAlone(benchmark::State& state)
{
    keystrokes(state, false);
}

void keystrokeWithControllerRefresh(benchmark::State& state)
{
    keystrokes(state, true);
}

} // namespace

BENCHMARK(keystrokeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(keystrokeWithControllerRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
