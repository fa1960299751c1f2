// Typesetting math (the script load, cold formulas, cached ones) and drawing Mermaid diagrams on
// the hidden host page (the first pays for loading the page, later ones reuse it).
#include "platform/math/MathTypesetter.h"
#include "render/MathRenderer.h"
#include "render/MermaidRenderer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

namespace {

using namespace zav;

// The shape is chosen by index % 5, then the first arg fills %1 with the index and the second
// fills %2 with the round. Every pair of index and round therefore gives its own text: formula(7,
// 2) takes shape 2, the matrix, with "7 & 2" as its first row. The index must not be negative, as
// it selects an array element.
QString formula(int index, int round)
{
    static const char* shapes[] = {
        "\\frac{a_{%1}+b}{c^{%2}}",
        "\\sum_{i=1}^{%1} i^{%2} = \\frac{n(n+1)}{2}",
        "\\begin{pmatrix} %1 & %2 \\\\ x & y \\end{pmatrix}",
        "\\int_0^{%1} e^{-x^{%2}}\\,dx",
        "\\begin{aligned} f(x) &= x^{%1} \\\\ g(x) &= \\sqrt{x+%2} \\end{aligned}",
    };
    return QString::fromLatin1(shapes[index % 5]).arg(index).arg(round);
}

void BM_MathScriptLoad(benchmark::State& state)
{
    for (auto _ : state) {
        // Built inside the loop, so each iteration starts from a new typesetter instead of the one
        // behind MathTypesetter::shared().
        MathTypesetter typesetter;
        benchmark::DoNotOptimize(typesetter.image(QStringLiteral("x^2"), 16, Qt::black));
    }
}
BENCHMARK(BM_MathScriptLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Math300Cold(benchmark::State& state)
{
    MathTypesetter::shared().isAvailable();  // the script load is measured above
    int round = 0;
    for (auto _ : state) {
        // A new round changes all 300 texts, so no iteration asks for a formula that an earlier
        // one drew. With a fixed round, only the first iteration could be cold.
        ++round;
        for (int i = 0; i < 300; ++i)
            benchmark::DoNotOptimize(MathRenderer::image(formula(i, round), 18, false));
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_Math300Cold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Math300Cached(benchmark::State& state)
{
    // Draws the set once before the timed loop starts. Round -1 keeps these texts apart from the
    // cold rounds, which count up from 1.
    for (int i = 0; i < 300; ++i)
        MathRenderer::image(formula(i, -1), 18, false);
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i)
            benchmark::DoNotOptimize(MathRenderer::image(formula(i, -1), 18, false));
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_Math300Cached)->Unit(benchmark::kMicrosecond);

// Even indexes give a flowchart and odd ones a sequence diagram, so a run of indexes alternates
// between the two kinds. diagram(3, 2) has the messages "Hello 3" and "Round 2".
QString diagram(int index, int round)
{
    if (index % 2 == 0)
        return QStringLiteral("graph TD\n  A%1[Start %2] --> B{Check}\n  B -->|Yes| C[Done]\n  B -->|No| D[Retry]").arg(index).arg(round);
    return QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello %1\n  Bob-->>Alice: Round %2").arg(index).arg(round);
}

// Ten diagrams on a fresh renderer: the first load of the page, then one diagram after another.
void BM_Mermaid10(benchmark::State& state)
{
    int round = 0;
    double firstMs = 0;
    double restMs = 0;
    for (auto _ : state) {
        ++round;
        MermaidRenderer renderer(MermaidRenderer::Draw{});
        QElapsedTimer timer;
        timer.start();
        // waitFor blocks until the coroutine has finished, so the timer covers the whole drawing
        // and not just its start.
        const auto first = QCoro::waitFor(renderer.render({diagram(0, round)}, false, 60.0));
        firstMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QStringList rest;
        for (int i = 1; i < 10; ++i)
            rest.append(diagram(i, round));
        const auto images = QCoro::waitFor(renderer.render(rest, false, 60.0));
        restMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // Only the number of images is checked: one from the first call and nine from the second.
        if (first.size() != 1 || images.size() != 9)
            state.SkipWithError("a diagram was not drawn");
    }
    state.counters["first_ms"] = firstMs / static_cast<double>(state.iterations());
    // The second call draws nine diagrams per iteration, hence the extra division: 360 ms summed
    // over two iterations is reported as 20 ms each.
    state.counters["later_each_ms"] = restMs / static_cast<double>(state.iterations()) / 9.0;
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_Mermaid10)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
