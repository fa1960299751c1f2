#pragma once

// What the editor benchmarks share: steps timed by hand, each repetition reporting the median
// and 99th percentile of its steps, and keys delivered as the window system delivers them.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zav::bench {

// The value below which `fraction` of `values` lie.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// A key pressed and released.
inline void keyClick(QWidget& widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &release);
}

// Runs what an edit or a scroll posted (layout, repaint, the passes that follow).
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The times of one repetition's steps.
class StepTimes {
public:
    // Runs `step` as one iteration of `state`, timed.
    template <typename Step>
    void time(benchmark::State& state, Step&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        times_.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }

    // The repetition's median and 99th percentile, as counters.
    void report(benchmark::State& state) const
    {
        state.counters["median_ms"] = percentile(times_, 0.5);
        state.counters["p99_ms"] = percentile(times_, 0.99);
    }

private:
    std::vector<double> times_;
};

// Each iteration types one key into `view`, timed to the end of the view's repaint; the key is
// taken back untimed.
inline void timeTypedKeys(benchmark::State& state, QAbstractScrollArea& view, int key, const QString& text)
{
    StepTimes times;
    for (auto _ : state) {
        times.time(state, [&] {
            keyClick(view, key, text);
            QApplication::processEvents();
            view.viewport()->repaint();
        });
        keyClick(view, Qt::Key_Backspace);
        drainEvents();
        view.viewport()->repaint();
    }
    times.report(state);
}

} // namespace zav::bench
