// The text view against QPlainTextEdit on the same 1 MB Markdown text (200,000+ lines), side by
// side: opening and drawing the first screen, one typed character in the middle from key event to
// the repaint of its line (median and 99th percentile as counters), and scrolling a screen at a
// time. Then the attributed string alone: a keystroke at the start of a long text of many runs.
#include "platform/text/AttributedString.h"
#include "platform/text/TextView.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace zav;

namespace {

const QString& document()
{
    static const QString text = [] {
        QString result;
        const char* words[] = {"alpha", "be", "gamma", "- item", "> quote", "`code`", "**bold**", "x"};
        int line = 0;
        while (result.size() < 1'000'000 || line < 200'000) {
            if (line % 40 == 0)
                result += QStringLiteral("## Section %1\n").arg(line / 40);
            else if (line % 7 == 0)
                result += QLatin1String("\n");
            else
                result += QLatin1String(words[line % 8]) + QLatin1Char('\n');
            ++line;
        }
        return result;
    }();
    return text;
}

const QSize viewSize(800, 600);

// Paints a region of the view's viewport synchronously (rendering does not depend on whether the
// platform has exposed the window, so both views really draw).
void paint(QWidget* viewport, const QRegion& region = QRegion())
{
    static QImage canvas(viewSize, QImage::Format_ARGB32_Premultiplied);
    viewport->render(&canvas, QPoint(), region.isEmpty() ? QRegion(viewport->rect()) : region);
}

template <typename View>
std::unique_ptr<View> openView()
{
    auto view = std::make_unique<View>();
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    view->setFont(font);
    view->resize(viewSize);
    view->setPlainText(document());
    paint(view->viewport());
    return view;
}

template <typename View>
void openAndDrawFirstScreen(benchmark::State& state)
{
    for (auto _ : state) {
        auto view = openView<View>();
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

void openAndDrawFirstScreenTextView(benchmark::State& state) { openAndDrawFirstScreen<TextView>(state); }
void openAndDrawFirstScreenPlainTextEdit(benchmark::State& state) { openAndDrawFirstScreen<QPlainTextEdit>(state); }
BENCHMARK(openAndDrawFirstScreenTextView)->Unit(benchmark::kMillisecond);
BENCHMARK(openAndDrawFirstScreenPlainTextEdit)->Unit(benchmark::kMillisecond);

void moveToMiddle(TextView& view)
{
    const qsizetype middle = document().indexOf(QLatin1Char('\n'), document().size() / 2);
    view.setSelectedRange({middle, 0});
    view.scrollRangeToVisible({middle, 0});
}

void moveToMiddle(QPlainTextEdit& view)
{
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(static_cast<int>(document().indexOf(QLatin1Char('\n'), document().size() / 2)));
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

QRect caretArea(TextView& view)
{
    return view.caretRectInView().toAlignedRect().adjusted(-800, -2, 800, 2);
}

QRect caretArea(QPlainTextEdit& view)
{
    return view.cursorRect().adjusted(-800, -2, 800, 2);
}

// One key press and the synchronous repaint of the caret's line (the whole width, a few pixels
// above and below).
template <typename View>
void typeOneCharacter(benchmark::State& state)
{
    auto view = openView<View>();
    view->show();
    view->setFocus();
    moveToMiddle(*view);
    paint(view->viewport());
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(view.get(), &press);
        paint(view->viewport(), caretArea(*view));
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void typeOneCharacterTextView(benchmark::State& state) { typeOneCharacter<TextView>(state); }
void typeOneCharacterPlainTextEdit(benchmark::State& state) { typeOneCharacter<QPlainTextEdit>(state); }
BENCHMARK(typeOneCharacterTextView)->Unit(benchmark::kMicrosecond);
BENCHMARK(typeOneCharacterPlainTextEdit)->Unit(benchmark::kMicrosecond);

// What the viewport is asked to paint, and how much of it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }
};

// One key press answered as the window system sees it: the view repaints what it asks to (its
// own update requests, through the event loop) until the viewport has painted; the counters give
// the share of the viewport painted per key.
template <typename View>
void typeOneCharacterThroughTheEventLoop(benchmark::State& state)
{
    auto view = openView<View>();
    view->show();
    view->activateWindow();
    view->setFocus();
    moveToMiddle(*view);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    std::vector<double> samples;
    qint64 pixels = 0;
    for (auto _ : state) {
        const int paintsBefore = counter.paints;
        const qint64 pixelsBefore = counter.pixels;
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(view.get(), &press);
        for (int turn = 0; turn < 20 && counter.paints == paintsBefore; ++turn)
            QApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        pixels += counter.pixels - pixelsBefore;
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    view->viewport()->removeEventFilter(&counter);
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["painted_share"] = double(pixels) / double(samples.size())
        / double(view->viewport()->width() * view->viewport()->height());
}

void typeOneCharacterThroughTheEventLoopTextView(benchmark::State& state)
{
    typeOneCharacterThroughTheEventLoop<TextView>(state);
}
void typeOneCharacterThroughTheEventLoopPlainTextEdit(benchmark::State& state)
{
    typeOneCharacterThroughTheEventLoop<QPlainTextEdit>(state);
}
BENCHMARK(typeOneCharacterThroughTheEventLoopTextView)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(typeOneCharacterThroughTheEventLoopPlainTextEdit)->Iterations(200)->Unit(benchmark::kMicrosecond);

// One screen further down (wrapping to the top at the end) and the repaint of the new screen.
template <typename View>
void scrollOneScreen(benchmark::State& state)
{
    auto view = openView<View>();
    view->show();
    QScrollBar* bar = view->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        paint(view->viewport());
    }
}

void scrollOneScreenTextView(benchmark::State& state) { scrollOneScreen<TextView>(state); }
void scrollOneScreenPlainTextEdit(benchmark::State& state) { scrollOneScreen<QPlainTextEdit>(state); }
BENCHMARK(scrollOneScreenTextView)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollOneScreenPlainTextEdit)->Unit(benchmark::kMicrosecond);

// A 5 MB attributed text with a run every 40 units (125,000 runs, about what the styler leaves
// on a long note), for the string's own share of a keystroke.
AttributedString::Attributes coloured(const QColor& colour)
{
    AttributedString::Attributes attributes;
    attributes.color = colour;
    return attributes;
}

AttributedString longStyledText()
{
    AttributedString text(QString(5'000'000, QLatin1Char('x')));
    std::vector<AttributedString::AttributeChange> changes;
    for (qsizetype at = 0; at < text.length(); at += 80)
        changes.push_back({{at, 40}, coloured(Qt::red), {}});
    text.applyChanges(changes);
    return text;
}

// Where the keystrokes below go: the text's start (every unit and run after the edit) or its
// middle (as many on either side).
void atTheStartAndInTheMiddle(benchmark::internal::Benchmark* bench)
{
    bench->Arg(0)->Arg(2'500'001)->Unit(benchmark::kMicrosecond);
}

// A character typed with the attributes of the run it goes into, then deleted again.
void typeIntoARunOfALongAttributedString(benchmark::State& state)
{
    AttributedString text = longStyledText();
    const qsizetype at = state.range(0);
    const AttributedString typed(QStringLiteral("a"), text.attributes(at));
    for (auto _ : state) {
        text.replaceCharacters({at, 0}, typed);
        text.replaceCharacters({at, 1}, QString());
        benchmark::DoNotOptimize(text.runs().size());
    }
}
BENCHMARK(typeIntoARunOfALongAttributedString)->Apply(atTheStartAndInTheMiddle);

// A character with attributes of its own (a run of its own), then deleted again: the edits that
// add and remove runs.
void typeARunIntoALongAttributedString(benchmark::State& state)
{
    AttributedString text = longStyledText();
    const qsizetype at = state.range(0);
    const AttributedString typed(QStringLiteral("a"), coloured(Qt::blue));
    for (auto _ : state) {
        text.replaceCharacters({at, 0}, typed);
        text.replaceCharacters({at, 1}, QString());
        benchmark::DoNotOptimize(text.runs().size());
    }
}
BENCHMARK(typeARunIntoALongAttributedString)->Apply(atTheStartAndInTheMiddle);

} // namespace
