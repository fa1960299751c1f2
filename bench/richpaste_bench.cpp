// Converting a large pasted page: about 1 MB of HTML with the usual mix of blocks and inlines.
#include "editor/text/paste/HTMLMarkdown.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString section(int n)
{
    const QString i = QString::number(n);
    return "<h2 id=\"s" + i + "\">Section " + i + " <em>of</em> the page</h2>\n"
        "<p>Some <b>bold</b>, <i>italic</i> and <span style=\"font-weight:700\">styled</span> text with a "
        "<a href=\"https://example.com/page/" + i + "?a=1&amp;b=2\">link</a>, <code>code_span</code>, "
        "snake_case_words, 1 &lt; 2 &amp;&amp; 3 &gt; 2, and an image "
        "<img src=\"https://example.com/img/" + i + ".png\" alt=\"Figure " + i + "\">.<br>A second line.</p>\n"
        "<ul><li>First item with <strong>strong</strong> text</li><li>Second item<ol start=\"3\"><li>nested "
        "<a href=\"/relative/path (1)\">one</a></li><li>nested two</li></ol></li><li><p>Para A</p><p>Para B</p></li></ul>\n"
        "<blockquote><p>A quoted paragraph, with <em>emphasis</em>.</p><blockquote><p>Nested quote.</p></blockquote></blockquote>\n"
        "<pre><code class=\"language-cpp\">int main() {\n    return 0; // ``` fence\n}\n</code></pre>\n"
        "<table><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody><tr><td>a|b</td><td><b>1</b></td></tr>"
        "<tr><td>c</td><td>2</td></tr></tbody></table>\n"
        "<div><span><p>Wrapped <span style=\"font-style:italic\">block</span> text.</p></span><hr></div>\n"
        "<script>var ignored = '<b>not this</b>';</script><!-- a comment -->\n";
}

QString page(qsizetype bytes)
{
    QString html = "<!DOCTYPE html><html><head><title>Bench</title><style>p { color: red; }</style></head><body>\n";
    for (int n = 0; html.size() < bytes; ++n)
        html += section(n);
    return html + "</body></html>";
}

void convertPage(benchmark::State& state)
{
    const QString html = page(qsizetype(state.range(0)));
    qsizetype outputSize = 0;
    for (auto _ : state) {
        const auto markdown = zav::HTMLMarkdown::markdown(html);
        outputSize = markdown ? markdown->size() : 0;
        benchmark::DoNotOptimize(outputSize);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
    state.counters["markdownChars"] = double(outputSize);
}

} // namespace

BENCHMARK(convertPage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
