// Markdown core: the syntax-tree layer against cmark-gfm's own parse of the same text, hostile
// inputs through the layer, and code highlighting cold and cached.
#include "markdown/CodeHighlighter.h"
#include "platform/syntax/SyntaxDocument.h"
#include "shared/SourceMap.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>


#include <chrono>

using namespace zav;

namespace {

// Measures how fast Markdown text is parsed, highlighted and mapped between byte and UTF-16
// positions. One generated document feeds both cmarkParse and layerParse, so their times can be
// compared directly or as a ratio taken in a single run. The highlighting benchmarks differ only
// in whether the code blocks were seen before, which depends on keeping their block numbers apart.
// Inputs are prepared before the timed loops, except for the blocks of the cold highlighting run,
// which are built inside it.
QString mixedDocument(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "# Heading with *emphasis* and `code`\n\n"
        "A paragraph with **strong text**, a [link](https://example.com \"title\"), an image ![alt|200](img.png),\n"
        "~~struck~~ words, \"smart quotes\" and caf\u00e9 cr\u00e8me \U0001F600 across two lines.\n\n"
        "> A quote with *emphasis*\n> and a second line with `inline code`.\n\n"
        "- item one\n- item **two**\n  - nested [x](y)\n  - nested two\n- [x] done task\n\n"
        "1. first\n2. second\n\n"
        "| Name | Value | Note |\n|:-----|------:|:----:|\n| a | 1 | *x* |\n| b | 2 | `y` |\n\n"
        "```swift\nlet value = compute(1, 2)\nprint(value)\n```\n\n"
        "Setext heading\n--------------\n\n***\n\n<div>html block</div>\n\n");
    QString text;
    // The size is counted in UTF-8 bytes, not QString units: é is one unit but two bytes. Whole
    // sections are added, so the result can exceed the request by less than one section.
    while (text.toUtf8().size() < bytes)
        text += section;
    return text;
}

const QString& document512()
{
    // Built on the first call and shared afterwards; callers fetch it before their loops so that
    // building it is not timed.
    static const QString text = mixedDocument(512 * 1024);
    return text;
}

void cmarkParse(const QByteArray& utf8)
{
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_SMART);
    // Extensions have to be attached before any text is fed. The lookup by name finds them only
    // after cmark_gfm_core_extensions_ensure_registered has run, which the callers see to.
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    // The finished tree belongs to the caller and is freed apart from the parser; both frees count
    // towards the parse time.
    cmark_node_free(document);
    cmark_parser_free(parser);
}

void layerParse(const QString& text)
{
    const SyntaxDocument document = SyntaxDocument::parse(text);
    // The map is part of the layer's cost. The layer starts from a QString, whereas cmarkParse is
    // handed bytes that were converted before timing.
    const SourceMap map = SourceMap::fromUtf8(document.utf8());
    benchmark::DoNotOptimize(map.lineCount());
}

void BM_CmarkParse512K(benchmark::State& state)
{
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray utf8 = document512().toUtf8();
    for (auto _ : state)
        cmarkParse(utf8);
    state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(BM_CmarkParse512K)->Unit(benchmark::kMillisecond);

void BM_SyntaxTreeAndSourceMap512K(benchmark::State& state)
{
    const QString& text = document512();
    for (auto _ : state)
        layerParse(text);
    // Counts UTF-8 bytes rather than QString units, so the throughput compares with that of
    // BM_CmarkParse512K.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_SyntaxTreeAndSourceMap512K)->Unit(benchmark::kMillisecond);

// Both in one run, alternating; "ratio" is the layer's time over cmark-gfm's (1.0 = no cost).
void BM_LayerOverCmarkRatio(benchmark::State& state)
{
    cmark_gfm_core_extensions_ensure_registered();
    const QString& text = document512();
    const QByteArray utf8 = text.toUtf8();
    double cmarkSeconds = 0, layerSeconds = 0;
    // Alternating the two parsers within each iteration spreads slow spells of the machine over
    // both sums, which steadies the ratio.
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        cmarkParse(utf8);
        auto t1 = std::chrono::steady_clock::now();
        layerParse(text);
        auto t2 = std::chrono::steady_clock::now();
        cmarkSeconds += std::chrono::duration<double>(t1 - t0).count();
        layerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // With 0.10 s for cmark and 0.13 s for the layer over 20 iterations, this gives a ratio of
    // 1.3, 5 ms and 6.5 ms.
    state.counters["ratio"] = layerSeconds / cmarkSeconds;
    state.counters["cmark_ms"] = 1000 * cmarkSeconds / static_cast<double>(state.iterations());
    state.counters["layer_ms"] = 1000 * layerSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LayerOverCmarkRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

QString repeated(const QString& piece, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Hostile inputs of about 200 KB through the layer; compare with the mixed document per byte.
void BM_PathologicalInput(benchmark::State& state)
{
    const int n = 50000;
    QString deepList;
    // Item i is indented by 2i spaces, so each nests in the one before. The indentation dominates
    // the size: 1,500 items come to 2,254,500 characters.
    for (int i = 0; i < 1500; ++i)
        deepList += QString(i * 2, u' ') + QStringLiteral("- a\n");
    const QString inputs[] = {
        repeated(">", 4 * n),
        repeated("[", n) + "a" + repeated("]", n),
        repeated("[a](", n),
        repeated("*a **a ", n / 2) + repeated(" a** a*", n / 2),
        repeated("a_ ", n),
        repeated("`a``", n),
        repeated("![[]()", n / 2),
        deepList,
    };
    // The argument is an index into the eight inputs above, so the DenseRange in the registration
    // has to grow with the array.
    const QString& text = inputs[state.range(0)];
    for (auto _ : state)
        layerParse(text);
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PathologicalInput)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

QString codeBlock(int index)
{
    QString code;
    // The index is part of every line, so blocks with different indexes share no line and cannot
    // match each other in a cache.
    for (int line = 0; line < 20; ++line)
        code += QStringLiteral("let value%1_%2 = compute(%2, \"text\") // note\n").arg(index).arg(line);
    return code;
}

// 1,000 blocks of 20 lines each never seen before.
void BM_Highlight1000BlocksCold(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 1000; ++i) {
            // Rounds start at 1, so the indexes run from 1000 to 1999, then from 2000 to 2999, and
            // no block repeats within the run.
            auto result = CodeHighlighter::highlight(codeBlock(round * 1000 + i), QString("swift"), "xcode");
            benchmark::DoNotOptimize(result);
        }
    }
}
BENCHMARK(BM_Highlight1000BlocksCold)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 highlights served from the cache: 400 distinct blocks (the cache's capacity), each
// asked for two or three times, as repeated styling passes do.
void BM_Highlight1000BlocksCached(benchmark::State& state)
{
    std::vector<QString> blocks;
    // Indexes -1 to -400 stay clear of those in the cold benchmark, which start at 1000.
    for (int i = 0; i < 400; ++i)
        blocks.push_back(codeBlock(-1 - i));
    // Fills the cache before timing. Language and theme are the same as in the timed calls, so
    // that those ask for the same highlights.
    for (const QString& block : blocks)
        CodeHighlighter::highlight(block, QString("swift"), "xcode");
    for (auto _ : state) {
        // 1,000 requests over 400 blocks ask for the first 200 three times and the rest twice.
        for (int i = 0; i < 1000; ++i) {
            auto result = CodeHighlighter::highlight(blocks[static_cast<std::size_t>(i % 400)], QString("swift"), "xcode");
            benchmark::DoNotOptimize(result);
        }
    }
}
BENCHMARK(BM_Highlight1000BlocksCached)->Unit(benchmark::kMillisecond);

// 1,000 position lookups spread over one line of the given size that starts with "é ", the
// way the styler converts every element of a long paragraph; its peer is the same line in ASCII.
// A lookup's cost must not grow with the line.
void sourceMapLookups(benchmark::State& state, const QString& lead)
{
    const auto bytes = static_cast<qsizetype>(state.range(0));
    // Both leads take 3 bytes in UTF-8 (é is two, plus a space), so the two lines have exactly the
    // same byte length. The size must be at least 3.
    const QString line = lead + QString(bytes - 3, u'w');
    const SourceMap map(line);
    const std::int64_t length = map.utf8().size();
    for (auto _ : state) {
        for (std::int64_t i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(map.utf16Offset(1, 1 + (i * 7919) % length));
    }
}
void BM_SourceMap1000LookupsNonASCIILine(benchmark::State& state) { sourceMapLookups(state, QStringLiteral("\u00e9 ")); }
void BM_SourceMap1000LookupsASCIILine(benchmark::State& state) { sourceMapLookups(state, QStringLiteral("e  ")); }
BENCHMARK(BM_SourceMap1000LookupsNonASCIILine)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourceMap1000LookupsASCIILine)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

} // namespace
