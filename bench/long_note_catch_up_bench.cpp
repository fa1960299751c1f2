// The live styler's catch-up over a long note of 1 MB and 5 MB (text view offscreen, preview
// mode, turns of the editor's 8 ms budget run back to back until nothing is pending), wall-clock:
// - open: the first pass (the viewport at the top) and every turn that styles the rest;
// - key: a letter typed into a paragraph in the middle of the note, styled and caught up;
// - fence key: Backspace on a code fence in the middle and the backtick typed back, each flipping
//   which fences open and close code in the rest of the note, styled and caught up.
// Counters per repetition: the synchronous call, the number of turns and the slowest turn (this
// thread's CPU time).
#include "../tests/support/StylingCorpus.h"
#include "editor/text/ZavTextStorage.h"
#include "themes/Theme.h"

#include "support/BenchSteps.h"
#include "support/LongNote.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace zav;
using namespace zav::corpus;

namespace {

// What each timed step's styling took, as counters of the repetition.
class StylingTimes {
public:
    void add(double syncMs, const std::vector<double>& turnMs)
    {
        sync_.push_back(syncMs);
        turns_ += double(turnMs.size());
        for (double t : turnMs)
            worstTurn_ = std::max(worstTurn_, t);
    }

    void report(benchmark::State& state) const
    {
        state.counters["sync_ms"] = bench::percentile(sync_, 0.5);
        state.counters["turns"] = sync_.empty() ? 0 : turns_ / double(sync_.size());
        state.counters["worst_turn_ms"] = worstTurn_;
    }

private:
    std::vector<double> sync_;
    double turns_ = 0;
    double worstTurn_ = 0;
};

double millisecondsSince(std::chrono::nanoseconds start)
{
    return std::chrono::duration<double, std::milli>(threadTime() - start).count();
}

void BM_Open(benchmark::State& state)
{
    const QString& text = bench::longNote(state.range(0));
    bench::StepTimes times;
    StylingTimes styling;
    for (auto _ : state) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.resize(900, 700);
        view.setPlainText(text);
        view.setSelectedRange({0, 0});
        MarkdownSyntaxStyler styler;
        styler.theme = Theme::defaultTheme();
        double syncMs = 0;
        std::vector<double> turnMs;
        times.time(state, [&] {
            const auto start = threadTime();
            styler.style(view, EditorMode::preview, false, std::nullopt, 1);
            syncMs = millisecondsSince(start);
            while (!styler.unstyled().empty()) {
                const auto turnStart = threadTime();
                if (!catchUpTurn(styler, view, EditorMode::preview, 1))
                    break;
                turnMs.push_back(millisecondsSince(turnStart));
            }
        });
        styling.add(syncMs, turnMs);
    }
    times.report(state);
    styling.report(state);
}

// A styled and caught-up view of a note, kept across repetitions.
struct StyledNote {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    ScriptRunner runner{view, styler, EditorMode::preview};

    explicit StyledNote(const QString& text)
    {
        styler.theme = Theme::defaultTheme();
        view.resize(900, 700);
        runner.load(text);
    }
};

// Never destroyed: a text view must not outlive the application object main() destroys.
StyledNote& styledNote(qsizetype units)
{
    static std::map<qsizetype, StyledNote*> notes;
    StyledNote*& note = notes[units];
    if (!note)
        note = new StyledNote(bench::longNote(units));
    return *note;
}

// A key: `inserted` typed over `removed` units at `at` (Backspace types nothing over one unit).
Step typed(qsizetype at, qsizetype removed, const QString& inserted)
{
    return {StepKind::type, at, removed, inserted};
}

// Each iteration: the letter typed in the middle, timed; taken back untimed.
void BM_KeyInMiddle(benchmark::State& state)
{
    StyledNote& note = styledNote(state.range(0));
    const QString& text = note.view.string();
    const qsizetype at = text.indexOf(QStringLiteral("Opening remarks: "), text.size() / 2) + 8;
    bench::StepTimes times;
    StylingTimes styling;
    for (auto _ : state) {
        times.time(state, [&] { note.runner.run(typed(at, 0, QStringLiteral("x"))); });
        styling.add(note.runner.lastTiming().styleMs, note.runner.lastTiming().turnMs);
        note.runner.run(typed(at, 1, {}));
    }
    times.report(state);
    styling.report(state);
}

// Each iteration is one key, timed: Backspace on the third backtick of a fence, then, in the
// next iteration, the backtick typed back.
void BM_FenceKeyInMiddle(benchmark::State& state)
{
    StyledNote& note = styledNote(state.range(0));
    const QString& text = note.view.string();
    const qsizetype fence = text.indexOf(QStringLiteral("```python"), text.size() / 2);
    bench::StepTimes times;
    StylingTimes styling;
    bool broken = false;
    for (auto _ : state) {
        times.time(state, [&] {
            note.runner.run(broken ? typed(fence + 2, 0, QStringLiteral("`")) : typed(fence + 2, 1, {}));
        });
        broken = !broken;
        styling.add(note.runner.lastTiming().styleMs, note.runner.lastTiming().turnMs);
    }
    if (broken)
        note.runner.run(typed(fence + 2, 0, QStringLiteral("`")));
    times.report(state);
    styling.report(state);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1 << 20)->Arg(5 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Open)->Apply(sizes)->Iterations(2);
BENCHMARK(BM_KeyInMiddle)->Apply(sizes)->Iterations(10);
BENCHMARK(BM_FenceKeyInMiddle)->Apply(sizes)->Iterations(4);

} // namespace
