// Converting a large pasted page: about 1 MB of HTML with the usual mix of blocks and inlines, and
// a 700 KB word-processor clipboard beside the same page without its conditional markers.
#include "editor/text/paste/HTMLMarkdown.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

// The number goes into the heading, its id, the link and the image, so sections differ in text but
// share their markup. Section 7 has the id "s7" and the image text "Figure 7". The fixed parts
// include cases that need care in Markdown: underscores in a word, a pipe in a table cell,
// backticks inside a code block, a link target with a space and parentheses, and a paragraph
// wrapped in a span.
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
    // Only whole sections are added, so the page ends up at or a little above the requested size.
    // size() counts UTF-16 units, which equal bytes here because the page is all ASCII.
    for (int n = 0; html.size() < bytes; ++n)
        html += section(n);
    return html + "</body></html>";
}

void convertPage(benchmark::State& state)
{
    // The page is built once, outside the timed loop, so only the conversion is measured.
    const QString html = page(qsizetype(state.range(0)));
    qsizetype outputSize = 0;
    for (auto _ : state) {
        const auto markdown = zav::HTMLMarkdown::markdown(html);
        // The result is tested before use, and a conversion without one counts as size 0. A
        // markdownChars of 0 therefore means that no text came out, however good the time looks.
        outputSize = markdown ? markdown->size() : 0;
        benchmark::DoNotOptimize(outputSize);
    }
    // The UTF-8 size is taken after the loop, so this encoding adds nothing to the measured time.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
    state.counters["markdownChars"] = double(outputSize);
}

// A word processor's clipboard: list paragraphs whose bullets sit between "<![if !supportLists]>"
// and "<![endif]>" markers, with the style soup such clipboards carry. Its peer is the same page
// with the markers taken out, which skips the pass that reads them.
QString wordParagraph(int n)
{
    const QString i = QString::number(n);
    return "<p class=MsoListParagraphCxSpMiddle style='margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1'>"
           "<![if !supportLists]><span style='font-family:Symbol;mso-fareast-font-family:Symbol'><span "
           "style='mso-list:Ignore'>\u00B7<span style='font:7.0pt \"Times New Roman\"'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; "
           "</span></span></span><![endif]><span lang=EN-US>Item " + i + " with <b>bold</b> and <i>italic</i> "
           "words, a <a href=\"https://example.com/" + i + "\">link</a><o:p></o:p></span></p>\n"
           "<p class=MsoNormal><span lang=EN-US style='font-size:11.0pt'>Plain paragraph " + i +
           " of the document.<o:p></o:p></span></p>\n";
}

// The size is a lower limit for the text with its markers, counted in UTF-16 units. Each list
// paragraph holds a middle dot, which takes two bytes in UTF-8, so the encoded text is larger than
// its unit count.
QString wordClipboard(qsizetype bytes, bool markers)
{
    QString html = "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta charset=\"utf-8\">"
                   "<style><!-- p.MsoNormal {margin:0in} --></style><!--[if gte mso 9]><xml><o:OfficeDocumentSettings>"
                   "</o:OfficeDocumentSettings></xml><![endif]--></head><body lang=EN-US><!--StartFragment-->\n";
    for (int n = 0; html.size() < bytes; ++n)
        html += wordParagraph(n);
    html += "<!--EndFragment--></body></html>";
    // The markers are taken out after the page has reached its size, so both variants hold the
    // same paragraphs. Stopping at the size without markers would add more paragraphs to the
    // second variant and spoil the comparison. Each list paragraph loses 31 units: 21 for the
    // opening marker and 10 for the closing one.
    if (!markers) {
        html.remove(QStringLiteral("<![if !supportLists]>"));
        // The match is exact, so the conditional comment in the head stays: it ends in
        // "<![endif]-->", which does not contain this text.
        html.remove(QStringLiteral("<![endif]>"));
    }
    return html;
}

void convertWordClipboard(benchmark::State& state)
{
    // The second argument is a flag, and any value but 0 keeps the markers.
    const QString html = wordClipboard(qsizetype(state.range(0)), state.range(1) != 0);
    qsizetype outputSize = 0;
    for (auto _ : state) {
        const auto markdown = zav::HTMLMarkdown::markdown(html);
        outputSize = markdown ? markdown->size() : 0;
        benchmark::DoNotOptimize(outputSize);
    }
    // Each variant is counted by its own length, so the one without markers reports fewer bytes
    // per iteration. Compare the times, not just the byte rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
    state.counters["markdownChars"] = double(outputSize);
}

} // namespace

BENCHMARK(convertPage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
// 700 KB with the markers, then without: the peers of one comparison.
BENCHMARK(convertWordClipboard)->ArgNames({"bytes", "markers"})->Args({700 << 10, 1})->Args({700 << 10, 0})
    ->Unit(benchmark::kMillisecond);
