// The Markdown styler on a 200,000-unit mixed document (code blocks, tables with comments, math,
// wiki links, entities): the full pass with every post-pass, with and without its parse, beside
// the parse alone, each post-pass's share, the tables' share (with the rendered rows cached, as
// in an editor restyling its text, and with the row cache emptied before each pass), and the
// region restyle of one paragraph.
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyling.h"
#include "markdown/styler/StylerPostPasses.h"
#include "platform/syntax/SyntaxDocument.h"
#include "shared/PerfSignposter.h"
#include "shared/SourceMap.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace zav;

namespace {

constexpr qsizetype documentUnits = 200000;

QString mixedDocument()
{
    const QString section = QStringLiteral(
        "# Heading with *emphasis* and `code`\n\n"
        "A paragraph with **strong text**, a [link](https://example.com \"title\"), an image ![alt|200](img.png),\n"
        "~~struck~~ words, \"smart quotes\", [see [1] here](notes.md) and caf\u00e9 cr\u00e8me \U0001F600 across two lines.\n\n"
        "> A quote with *emphasis*\n> and a second line with `inline code`.\n\n"
        "- item one\n- item **two**\n  - nested [x](y)\n  - nested two\n- [x] done task\n\n"
        "1. first\n2. second <https://example.org>\n\n"
        "| Name | Value | Note |\n|:-----|------:|:----:|\n| a | 1 | *x* |\n| b | 2 | `y` |\n\n"
        "<!-- zav:table -->\n\n"
        "| Item %1 | Price | Count | Total |\n|:--------|------:|------:|------:|\n"
        "| Paper | 4.50 | 10 | 45.00 |\n| Pens %1 | 1.20 | 150 | 180.00 |\n| Stamps | 0.85 | 40 | 34.00 |\n"
        "<!-- zav:table\nname: Supplies%1\nD2:D = B * C\nhighlight D2:D > 100 : green\nhighlight D2:D < 40 : orange\n-->\n\n"
        "```swift\nlet value = compute(1, 2)\nprint(value)\n```\n\n"
        "Setext heading\n--------------\n\n***\n\n"
        "Plain prose that goes on for a while, the way most of a long note does, with a ***bold italic*** word.\n\n"
        "Math $x^2 + a_{ij}$ inline, H^2^O and x~i~, an ==important== mark, a note[^1], see [[Other Note#Part|this]]\n"
        "and [[Caf\u00e9]], arrows &rarr; &amp; &#x1F600; and an escaped \\* star, mail me@example.com.\n\n"
        "$$\n\\int_0^1 f(x)\\,dx\n$$\n\n"
        "[^1]: The footnote text. ^block-id\n\n");
    // Each section's formula table has its own name and rows, so rows are cached per section.
    QString text;
    for (int index = 1; text.size() < documentUnits; ++index)
        text += section.arg(index);
    text.truncate(documentUnits);
    return text;
}

const QString& document()
{
    static const QString text = mixedDocument();
    return text;
}

// The same document with one more character: alternating the two defeats the parse cache.
const QString& otherDocument()
{
    static const QString text = document() + u'\n';
    return text;
}

MarkdownStyler::Settings settings()
{
    MarkdownStyler::Settings s;
    s.mode = EditorMode::preview;
    s.cursorPosition = documentUnits / 2;
    s.baseFontSize = 14;
    s.theme = Theme::defaultTheme();
    return s;
}

// A paragraph in the middle of the document, through the line feed of the blank line after it.
TextRange middleParagraph()
{
    const QString& text = document();
    const qsizetype start = text.indexOf(QStringLiteral("Plain prose"), text.size() / 2);
    const qsizetype end = text.indexOf(QStringLiteral("\n\n"), start) + 2;
    return {start, end - start};
}

void parseAlone(const QString& text)
{
    const SyntaxDocument parsed = SyntaxDocument::parse(text);
    const SourceMap map = SourceMap::fromUtf8(parsed.utf8());
    benchmark::DoNotOptimize(map.lineCount());
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Parse alone, full pass with its parse, full pass on a cached parse: alternating in one run.
void BM_FullPass200K(benchmark::State& state)
{
    const MarkdownStyler::Settings s = settings();
    double parse = 0, withParse = 0, withoutParse = 0;
    bool flip = false;
    perfSignposter().clear();
    for (auto _ : state) {
        const QString& text = flip ? otherDocument() : document();
        flip = !flip;
        const auto t0 = std::chrono::steady_clock::now();
        parseAlone(text);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MarkdownParser::styleDocument(text, s)); // the cache holds the other text
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MarkdownParser::styleDocument(text, s)); // now a cache hit
        const auto t3 = std::chrono::steady_clock::now();
        parse += seconds(t0, t1);
        withParse += seconds(t1, t2);
        withoutParse += seconds(t2, t3);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = 1000 * parse / n;
    state.counters["full_ms"] = 1000 * withParse / n;
    state.counters["full_cached_ms"] = 1000 * withoutParse / n;
    state.counters["full_over_parse"] = withParse / parse;
    // Inside the full passes: the cache's parse and the styling interval itself.
    state.counters["parse_interval_ms"] = perfSignposter().totals(QStringLiteral("parse")).totalNanoseconds / 1e6 / n;
    state.counters["style_interval_ms"] = perfSignposter().totals(QStringLiteral("style")).totalNanoseconds / 1e6 / (2 * n);
    state.counters["post_pass_writes_ms"] =
        perfSignposter().totals(QStringLiteral("post-pass writes")).totalNanoseconds / 1e6 / (2 * n);
    state.counters["tables_ms"] = perfSignposter().totals(QStringLiteral("table")).totalNanoseconds / 1e6 / (2 * n);
    // Each post-pass's share, per styling pass.
    for (const StylerPostPass& pass : stylerPostPasses())
        state.counters[std::string("pass_") + pass.name + "_ms"] =
            perfSignposter().totals(QString::fromLatin1(pass.name)).totalNanoseconds / 1e6 / (2 * n);
}
BENCHMARK(BM_FullPass200K)->Unit(benchmark::kMillisecond)->Iterations(10);

// The full pass on a cached parse with the rendered-row cache emptied first: every table row
// rendered afresh.
void BM_FullPassColdRows200K(benchmark::State& state)
{
    const MarkdownStyler::Settings s = settings();
    benchmark::DoNotOptimize(MarkdownParser::styleDocument(document(), s)); // parse cached
    double full = 0;
    perfSignposter().clear();
    for (auto _ : state) {
        MarkdownStyler::clearRenderedRowCache();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MarkdownParser::styleDocument(document(), s));
        full += seconds(t0, std::chrono::steady_clock::now());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["full_cached_ms"] = 1000 * full / n;
    state.counters["tables_ms"] = perfSignposter().totals(QStringLiteral("table")).totalNanoseconds / 1e6 / n;
}
BENCHMARK(BM_FullPassColdRows200K)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RegionRestyleParagraph(benchmark::State& state)
{
    const MarkdownStyler::Settings s = settings();
    const TextRange region = middleParagraph();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownParser::restyleRegion(document(), region, s));
    state.counters["region_units"] = static_cast<double>(region.length);
}
BENCHMARK(BM_RegionRestyleParagraph)->Unit(benchmark::kMicrosecond);

} // namespace
