// The live styler in the real text view (offscreen): one typed character in a paragraph, in a
// 3,000-line code block and in a table of a 200,000-unit mixed document, from the edit to the
// storage styled (median and 99th percentile of each repetition's edits), beside the same typing
// styled by a full pass; a viewport pass and every catch-up turn on a 1 MB document; the caret
// moving across 100 paragraphs in preview mode (reveal restyles).
#include "../tests/support/StylingCorpus.h"
#include "editor/text/ZavTextStorage.h"
#include "themes/Theme.h"

#include "support/BenchSteps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace zav;
using namespace zav::corpus;

namespace {

using bench::percentile;

using Clock = std::chrono::steady_clock;

constexpr qsizetype documentUnits = 200000;
constexpr int editsPerRepetition = 100;
constexpr int fullPassEditsPerRepetition = 20;

// A plain table: the mixed sections' tables carry a rule comment line after them.
const QString plainTable = QStringLiteral("| Plain | Table |\n|-------|-------|\n| cell one | cell two |\n\n");

const QString& document()
{
    static const QString text = [] {
        QString mixed = mixedDocumentWithCode(documentUnits - plainTable.size(), 3000);
        const qsizetype at = mixed.indexOf(QStringLiteral("# Heading"), 3 * mixed.size() / 4);
        return mixed.insert(at, plainTable);
    }();
    return text;
}

double milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}


// A styled view of the 200,000-unit document, kept across repetitions.
struct StyledView {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    ScriptRunner runner{view, styler, EditorMode::preview};

    explicit StyledView(const QString& text)
    {
        styler.theme = Theme::defaultTheme();
        view.resize(900, 700);
        runner.load(text);
    }
};

// Never destroyed: a text view must not outlive the application object main() destroys.
StyledView& styledDocument()
{
    static StyledView* styled = new StyledView(document());
    return *styled;
}

// Types one character at `at` and deletes it again, `editsPerRepetition` times; only the typing
// is timed (edit, report to the styler, style).
void typeAt(benchmark::State& state, qsizetype at, const QString& unit)
{
    StyledView& styled = styledDocument();
    const qint64 incremental = styled.styler.incrementalPasses();
    const qint64 full = styled.styler.fullPasses();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        styled.runner.replace(at, 0, unit);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        times.push_back(milliseconds(start, end));
        styled.runner.replace(at, unit.size(), {});
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["full_passes"] = double(styled.styler.fullPasses() - full) / double(2 * times.size());
    state.counters["region_passes"] = double(styled.styler.incrementalPasses() - incremental) / double(2 * times.size());
}

qsizetype paragraph()
{
    return document().indexOf(QStringLiteral("A paragraph with **strong"), document().size() / 4) + 5;
}

void BM_TypeInParagraph(benchmark::State& state)
{
    typeAt(state, paragraph(), QStringLiteral("x"));
}
BENCHMARK(BM_TypeInParagraph)->UseManualTime()->Iterations(editsPerRepetition)->Unit(benchmark::kMillisecond);

// A paragraph whose neighbourhood reaches display math: the region rules restyle the whole text.
void BM_TypeInParagraphBesideMath(benchmark::State& state)
{
    const qsizetype at = document().indexOf(QStringLiteral("Plain prose that goes"), document().size() / 4) + 5;
    typeAt(state, at, QStringLiteral("x"));
}
BENCHMARK(BM_TypeInParagraphBesideMath)
    ->UseManualTime()
    ->Iterations(fullPassEditsPerRepetition)
    ->Unit(benchmark::kMillisecond);

void BM_TypeInCodeBlock(benchmark::State& state)
{
    const qsizetype at = document().indexOf(QStringLiteral("x1500 = f(1500)")) + 8;
    typeAt(state, at, QStringLiteral("1"));
}
BENCHMARK(BM_TypeInCodeBlock)->UseManualTime()->Iterations(editsPerRepetition)->Unit(benchmark::kMillisecond);

void BM_TypeInTable(benchmark::State& state)
{
    typeAt(state, document().indexOf(QStringLiteral("| cell one")) + 3, QStringLiteral("z"));
}
BENCHMARK(BM_TypeInTable)->UseManualTime()->Iterations(editsPerRepetition)->Unit(benchmark::kMillisecond);

// A table followed by its rule comment (an HTML line): the region rules restyle the whole text.
void BM_TypeInTableWithRuleComment(benchmark::State& state)
{
    const qsizetype at = document().indexOf(QStringLiteral("| a | 1 "), document().size() / 4) + 3;
    typeAt(state, at, QStringLiteral("z"));
}
BENCHMARK(BM_TypeInTableWithRuleComment)
    ->UseManualTime()
    ->Iterations(fullPassEditsPerRepetition)
    ->Unit(benchmark::kMillisecond);

// The peer: the same typing in a paragraph styled by a full pass (the edit not reported).
void BM_TypeInParagraphByFullPass(benchmark::State& state)
{
    StyledView& styled = styledDocument();
    styled.runner.reportsEdits = false;
    typeAt(state, paragraph(), QStringLiteral("x"));
    styled.runner.reportsEdits = true;
}
BENCHMARK(BM_TypeInParagraphByFullPass)
    ->UseManualTime()
    ->Iterations(fullPassEditsPerRepetition)
    ->Unit(benchmark::kMillisecond);

// A viewport pass over a 1 MB document, then catch-up turns of 8 ms until nothing is pending:
// the time of the viewport pass, the worst turn and the number of turns.
void BM_ViewportAndCatchUp1MB(benchmark::State& state)
{
    const QString text = repeated(mixedSection(), 1 << 20);
    double viewport = 0, worstTurn = 0, turns = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TextView view{std::make_unique<ZavTextStorage>()};
        view.resize(900, 700);
        view.setPlainText(text);
        view.setSelectedRange({text.size() / 2, 0});
        MarkdownSyntaxStyler styler;
        styler.theme = Theme::defaultTheme();
        state.ResumeTiming();
        const auto start = Clock::now();
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        const auto styled = Clock::now();
        viewport += milliseconds(start, styled);
        while (!styler.unstyled().empty()) {
            const auto turnStart = Clock::now();
            if (!catchUpTurn(styler, view, EditorMode::preview, 1))
                break;
            worstTurn = std::max(worstTurn, milliseconds(turnStart, Clock::now()));
            ++turns;
        }
        total += milliseconds(start, Clock::now());
    }
    const double n = double(state.iterations());
    state.counters["viewport_ms"] = viewport / n;
    state.counters["worst_turn_ms"] = worstTurn;
    state.counters["turns"] = turns / n;
    state.counters["all_ms"] = total / n;
}
BENCHMARK(BM_ViewportAndCatchUp1MB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

// The caret stepping into the strong text of 100 paragraphs and out again (preview mode).
void BM_CaretAcross100Paragraphs(benchmark::State& state)
{
    StyledView& styled = styledDocument();
    std::vector<qsizetype> stops;
    qsizetype from = 0;
    while (stops.size() < 200) {
        const qsizetype strong = document().indexOf(QStringLiteral("**strong text**"), from);
        if (strong < 0)
            break;
        stops.push_back(strong + 5); // inside: markers shown
        stops.push_back(strong - 12); // plain text before it: markers hidden
        from = strong + 20;
    }
    const qint64 fullBefore = styled.styler.fullPasses();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (qsizetype stop : stops)
            styled.runner.moveCaret(stop);
        total += milliseconds(start, Clock::now());
    }
    const double moves = double(stops.size()) * double(state.iterations());
    state.counters["moves"] = double(stops.size());
    state.counters["per_move_ms"] = total / moves;
    state.counters["full_passes"] = double(styled.styler.fullPasses() - fullBefore) / moves;
}
BENCHMARK(BM_CaretAcross100Paragraphs)->Unit(benchmark::kMillisecond);

} // namespace
