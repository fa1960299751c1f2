// What a keystroke costs in a long document: the fence scan, carrying the fence list (and the
// editor's fence index) through a typed character, Return on a list item, and ranking names and
// emoji for completion.

#include "editor/text/editing/CodeFenceIndex.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "editor/text/editing/WikiCompletion.h"
#include "workspace/FuzzyMatch.h"

#include <QStringList>

#include <benchmark/benchmark.h>

using namespace zav;

namespace {

// About 200,000 UTF-16 units: prose, lists and a code block every few paragraphs.
QString longDocument()
{
    QString text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += QStringLiteral("## Section %1\n\nSome prose with **bold** and a [link](https://x.y/%1).\n\n").arg(i);
        text += QStringLiteral("- first item\n- second item\n  1. nested\n\n");
        if (i % 3 == 0)
            text += QStringLiteral("```swift\nlet x = %1\nprint(x)\n```\n\n").arg(i);
    }
    return text;
}

void scanFences(benchmark::State& state)
{
    const QString text = longDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownFormatting::codeFences(text));
    state.SetLabel(std::to_string(text.size()) + " units");
}
BENCHMARK(scanFences)->Unit(benchmark::kMicrosecond);

void carryFencesThroughATypedCharacter(benchmark::State& state)
{
    QString text = longDocument();
    const auto fences = MarkdownFormatting::codeFences(text);
    const qsizetype at = text.indexOf(QStringLiteral("Some prose"), text.size() / 2);
    text.insert(at, u'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownFormatting::updateCodeFences(fences, at, at, at + 1, text));
}
BENCHMARK(carryFencesThroughATypedCharacter)->Unit(benchmark::kMicrosecond);

// The editor's index kept through keys typed in one place: a character typed, then taken back.
void carryTheFenceIndexThroughTypedCharacters(benchmark::State& state)
{
    const QString text = longDocument();
    const qsizetype at = text.indexOf(QStringLiteral("Some prose"), text.size() / 2);
    QString typed = text;
    typed.insert(at, u'a');
    CodeFenceIndex index(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.update(at, at, at + 1, typed));
        benchmark::DoNotOptimize(index.update(at, at + 1, at, text));
    }
}
BENCHMARK(carryTheFenceIndexThroughTypedCharacters)->Unit(benchmark::kMicrosecond);

void returnOnAListItem(benchmark::State& state)
{
    const QString text = longDocument();
    const qsizetype caret = text.indexOf(QStringLiteral("- second item"), text.size() / 2) + 13;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownFormatting::continueBlockOnReturn(text, caret));
}
BENCHMARK(returnOnAListItem)->Unit(benchmark::kMicrosecond);

void rankThousandNoteNames(benchmark::State& state)
{
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("projects/%1/Meeting notes %2.md").arg(i % 17).arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(WikiCompletion::candidates(QStringLiteral("mtno"), names, 20));
}
BENCHMARK(rankThousandNoteNames)->Unit(benchmark::kMicrosecond);

void rankEmoji(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EmojiCompletion::suggestions(QStringLiteral("o"), 12));
}
BENCHMARK(rankEmoji)->Unit(benchmark::kMicrosecond);

} // namespace
