/*
 * Feeds Markdown to the HTML serializer and compares the article body it returns, whole or by
 * fragments. body() is the common path: it builds a Serializer for the text, lets the test adjust
 * it, parses the same text and renders the tree from its root. Tests reach the optional parts
 * through that adjustment: callbacks for math images and table fills, maps of ready Mermaid and
 * remote images, a base URL for local files and an image budget. Some callbacks record what they
 * were asked, so a test can also prove that nothing was requested.
 */
#include "export/HTMLExporter.h"
#include "export/HTMLSerializer.h"
#include "platform/syntax/SyntaxDocument.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;
using HTMLExporter::Serializer;

namespace {

Serializer serializerFor(const QString& text)
{
    Serializer serializer;
    serializer.theme = Theme::defaultTheme();
    // Source and source map must come from the same text that body() parses, since positions such
    // as the table start passed to tableFills are offsets into it.
    serializer.source = text;
    serializer.sourceMap = SourceMap(text, 0);
    serializer.placeholdersForUnreadableImages = true;
    return serializer;
}

QString body(const QString& text, const std::function<void(Serializer&)>& adjust = {})
{
    Serializer serializer = serializerFor(text);
    // An empty std::function throws when called, so the default argument has to be tested for. The
    // adjustment must come before render(), which is when the hooks and maps are used.
    if (adjust)
        adjust(serializer);
    const auto document = SyntaxDocument::parse(text);
    return serializer.render(document.root());
}

// Each call gives identical pixels, so a data URL made from one copy equals the one the serializer
// makes from another.
QImage tinyImage()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

struct Case {
    const char* name;
    const char* markdown;
    const char* html;
};

} // namespace

TEST(HTMLSerializer, GoldenBodies)
{
    // Each output must match to the last newline. Destinations are percent-encoded before they are
    // HTML-escaped: a quote becomes %22, an existing %20 stays, and & ends as &amp;. An alert's
    // background is its colour with 14 appended, an alpha of 20 / 255 or about 0.08. A size such
    // as |300 after an image label becomes the width and leaves the label, while a placeholder
    // just drops it. In a list item the first paragraph is bare and the later one gets p tags.
    const Case cases[] = {
        {"empty", "", ""},
        {"headings without ids", "# One\n\n### Three *x*", "<h1>One</h1>\n<h3>Three <em>x</em></h3>"},
        {"paragraph escaping, smart punctuation", "Tom & Jerry's <b> `'\"`", "<p>Tom &amp; Jerry\u2019s <b> <code>&#39;&quot;</code></p>"},
        {"breaks", "a\nb  \nc", "<p>a b<br>c</p>"},
        {"inline kinds", "**s** _e_ `c<` ~~d~~ [l](http://x.org/?a=1&b=2) [e]()",
         "<p><strong>s</strong> <em>e</em> <code>c&lt;</code> <del>d</del> "
         "<a href=\"http://x.org/?a=1&amp;b=2\">l</a> <a href=\"#\">e</a></p>"},
        {"thematic break and html block", "---\n\n<div>raw</div>", "<hr>\n<div>raw</div>\n"},
        {"code with language", "```Swift extra\nlet a = \"<\"\n```",
         "<pre><code class=\"language-swift\">let a = &quot;&lt;&quot;\n</code></pre>"},
        {"code language is escaped", "```a\"onclick=x\nz\n```",
         "<pre><code class=\"language-a&quot;onclick=x\">z\n</code></pre>"},
        {"code without language", "    indented\n", "<pre><code>indented\n</code></pre>"},
        {"mermaid without image shows trimmed code", "```MERMAID big\n\ngraph TD\n\n```",
         "<pre><code>graph TD</code></pre>"},
        {"display math fallback", "$$x$$", "<div class=\"zav-math\"><code>x</code></div>"},
        {"four dollars are a paragraph", "$$$$", "<p>$$$$</p>"},
        {"display math keeps escapes", "$$\\{x\\}$$", "<div class=\"zav-math\"><code>\\{x\\}</code></div>"},
        {"toc marker", "  [toc]  ", ""},
        {"dollars are text", "It costs $5 and $10 here", "<p>It costs $5 and $10 here</p>"},
        {"unordered list", "- a\n- b\n\n  more", "<ul>\n<li>a</li>\n<li>b<p>more</p></li>\n</ul>"},
        {"task list", "- [x] done\n- todo",
         "<ul class=\"zav-tasks\">\n<li><input type=\"checkbox\" disabled checked> done</li>\n<li>todo</li>\n</ul>"},
        {"ordered task list has no class", "3. [ ] open",
         "<ol start=\"3\">\n<li><input type=\"checkbox\" disabled> open</li>\n</ol>"},
        {"ordered list from one has no start", "1. a\n2. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>"},
        {"ordered list from zero", "0. a", "<ol start=\"0\">\n<li>a</li>\n</ol>"},
        {"destinations are percent-encoded", "[a](foo\\bar) [b](<a b>) [c](h\u00e9?x=1&y=[2]%20'q'~$) [d](\"q\")",
         "<p><a href=\"foo%5Cbar\">a</a> <a href=\"a%20b\">b</a> "
         "<a href=\"h%C3%A9?x=1&amp;y=%5B2%5D%20&#39;q&#39;~$\">c</a> <a href=\"%22q%22\">d</a></p>"},
        {"image fallback source with a space", "![i](<HTTPS://x.org/a b.png>)",
         "<p><img src=\"HTTPS://x.org/a%20b.png\" alt=\"i\"></p>"},
        {"block quote", "> a\n>\n> b", "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>"},
        {"unknown alert stays a quote", "> [!FOO] x", "<blockquote>\n<p>[!FOO] x</p>\n</blockquote>"},
        {"alert", "> [!WARNING] Be careful\n>\n> see] this",
         "<div class=\"zav-alert\" style=\"border-color: #FF9500; background: #FF950014;\">\n"
         "<div class=\"zav-alert-title\" style=\"color: #FF9500;\">warning</div>\n"
         "<p>Be careful</p><p>see] this</p>\n</div>"},
        {"alert marker alone keeps its text", "> [!NOTE]\n\n> x",
         "<div class=\"zav-alert\" style=\"border-color: #007AFF; background: #007AFF14;\">\n"
         "<div class=\"zav-alert-title\" style=\"color: #007AFF;\">note</div>\n<p>[!NOTE]</p>\n</div>\n"
         "<blockquote>\n<p>x</p>\n</blockquote>"},
        {"table with alignment", "| a | b | c | d |\n|:-:|--:|---|:--|\n| 1 | 2 | 3 | 4 |",
         "<table>\n<thead><tr><th style=\"text-align:center\">a</th><th style=\"text-align:right\">b</th><th>c</th>"
         "<th style=\"text-align:left\">d</th></tr></thead>\n<tbody>\n<tr><td style=\"text-align:center\">1</td>"
         "<td style=\"text-align:right\">2</td><td>3</td><td style=\"text-align:left\">4</td></tr>\n</tbody>\n</table>"},
        {"data image kept", "![dot](data:image/png;base64,AAAA)", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"dot\"></p>"},
        {"missing image placeholder", "![](missing.png)",
         "<p><span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"\">Image</span></p>"},
        {"placeholder label escaped, size suffix dropped", "![a&amp;<b|300x200](nope.png)",
         "<p><span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"a&amp;&lt;b\">a&amp;&lt;b</span></p>"},
        {"remote image not downloaded", "![r|300](HTTPS://x.org/a.png)",
         "<p><img src=\"HTTPS://x.org/a.png\" alt=\"r\" width=\"300\"></p>"},
    };
    // Decoded as UTF-8 because some cases hold é or a curly apostrophe. The case name is printed
    // on failure, and the loop goes on to the next one.
    for (const Case& c : cases)
        EXPECT_EQ(body(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.html)) << c.name;
}

TEST(HTMLSerializer, MathImagesThroughTheHook)
{
    std::vector<std::pair<QString, double>> asked;
    const auto withMath = [&](Serializer& s) {
        s.mathImage = [&](const QString& latex, double size, bool) -> std::optional<QImage> {
            // Recorded before the refusal below, so `asked` counts failed requests too. Returning
            // nullopt makes the serializer write the dollars and the LaTeX as text.
            asked.emplace_back(latex, size);
            if (latex == QStringLiteral("bad"))
                return std::nullopt;
            return tinyImage();
        };
    };
    const QString url = *HTMLExporter::pngDataURL(tinyImage());

    EXPECT_EQ(body(QStringLiteral("$$\\{x\\}$$"), withMath),
        QStringLiteral("<div class=\"zav-math\"><img src=\"") + url + QStringLiteral("\" alt=\"\\{x\\}\"></div>"));
    ASSERT_EQ(asked.size(), 1u);
    // Display math is requested at 18, larger than the 14 expected for inline math in the last
    // check.
    EXPECT_EQ(asked[0].second, 18.0);

    // Escaped dollars are text, never math delimiters; an escaped dollar inside math stays in its LaTeX.
    asked.clear();
    EXPECT_EQ(body(QStringLiteral("\\$y\\$ and &#36;z\\$"), withMath), QStringLiteral("<p>$y$ and $z$</p>"));
    EXPECT_EQ(body(QStringLiteral("\\$$w$"), withMath),
        QStringLiteral("<p>$<img class=\"zav-inline-math\" src=\"") + url + QStringLiteral("\" alt=\"w\"></p>"));
    EXPECT_EQ(body(QStringLiteral("*$a\\$b$*"), withMath),
        QStringLiteral("<p><em><img class=\"zav-inline-math\" src=\"") + url + QStringLiteral("\" alt=\"a\\$b\"></em></p>"));
    EXPECT_EQ(body(QStringLiteral("\\$\\$x\\$\\$"), withMath), QStringLiteral("<p>$$x$$</p>"));
    // Four renders but two requests, w and a\$b: the other two texts hold only escaped or entity
    // dollars.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, QStringLiteral("w"));

    // A later line that opens with a code span reads its dollars where they are written: the
    // escaped one stays text, and no math is asked for.
    asked.clear();
    EXPECT_EQ(body(QStringLiteral("a\n`c` \\$x$ y$"), withMath), QStringLiteral("<p>a <code>c</code> $x$ y$</p>"));
    EXPECT_TRUE(asked.empty());

    asked.clear();
    // One line with three outcomes: \{y\} is drawn with its backslashes kept, bad is asked for and
    // refused, and the dollar followed by a space opens no math. That makes two requests, not
    // three.
    EXPECT_EQ(body(QStringLiteral("a $\\{y\\}$ & $bad$ $ z$ end"), withMath),
        QStringLiteral("<p>a <img class=\"zav-inline-math\" src=\"") + url
            + QStringLiteral("\" alt=\"\\{y\\}\"> &amp; $bad$ $ z$ end</p>"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, QStringLiteral("\\{y\\}"));
    EXPECT_EQ(asked[0].second, 14.0);
}

TEST(HTMLSerializer, MermaidImagesByTrimmedSource)
{
    const QString url = *HTMLExporter::pngDataURL(tinyImage());
    // The block's text has a leading space and a final newline. It is trimmed before the lookup,
    // so the map key must be the trimmed source.
    EXPECT_EQ(body(QStringLiteral("```mermaid\n graph TD\n```"),
                  [](Serializer& s) { s.mermaidImages[QStringLiteral("graph TD")] = tinyImage(); }),
        QStringLiteral("<div class=\"zav-diagram\"><img src=\"") + url + QStringLiteral("\" alt=\"diagram\"></div>"));
}

TEST(HTMLSerializer, LocalImagesBecomeDataURLs)
{
    QTemporaryDir folder;
    tinyImage().save(QDir(folder.path()).filePath(QStringLiteral("pic one.png")), "PNG");
    QFile text(QDir(folder.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    // Closed so that the text is on disk before the serializer reads the file.
    text.close();
    // The final slash matters: resolving a relative URL drops whatever follows the last slash of
    // the base, so without it the images would be looked for beside the folder.
    const auto inFolder = [&](Serializer& s) { s.baseURL = QUrl::fromLocalFile(folder.path() + QLatin1Char('/')); };

    const QString html = body(QStringLiteral("![p|40](<pic one.png>)"), inFolder);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p><img src=\"data:image/png;base64,"))) << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("\" alt=\"p\" width=\"40\"></p>"))) << html.toStdString();

    EXPECT_EQ(body(QStringLiteral("![t](notes.txt)"), inFolder),
        QStringLiteral("<p><span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"t\">t</span></p>"));
    // With placeholders off, a file that is not an image keeps its source as written instead of
    // being replaced by its label.
    EXPECT_EQ(body(QStringLiteral("![t](notes.txt)"),
                  [&](Serializer& s) {
                      inFolder(s);
                      s.placeholdersForUnreadableImages = false;
                  }),
        QStringLiteral("<p><img src=\"notes.txt\" alt=\"t\"></p>"));
}

TEST(HTMLSerializer, RemoteImagesFromTheMap)
{
    // The map is keyed by the address as the note gives it, and its value goes into src. With no
    // entry the address itself stays, as in the golden case for a remote image.
    EXPECT_EQ(body(QStringLiteral("![r](https://x.org/a.png)"),
                  [](Serializer& s) { s.remoteImages[QStringLiteral("https://x.org/a.png")] = QStringLiteral("data:image/png;base64,QQ=="); }),
        QStringLiteral("<p><img src=\"data:image/png;base64,QQ==\" alt=\"r\"></p>"));
}

TEST(HTMLSerializer, ImagesPastThePageBudgetArePlaceholders)
{
    QTemporaryDir folder;
    tinyImage().save(QDir(folder.path()).filePath(QStringLiteral("pic.png")), "PNG");
    const QString remote = QStringLiteral("data:image/png;base64,QQ==");
    const auto url = HTMLExporter::dataURL(QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("pic.png"))));
    ASSERT_TRUE(url.has_value());
    // Room for two uses of the local image and the remote one, not for a third local use.
    const auto budget = [&](Serializer& s) {
        s.baseURL = QUrl::fromLocalFile(folder.path() + QLatin1Char('/'));
        s.remoteImages[QStringLiteral("https://x.org/a.png")] = remote;
        // The second limit is the page total, counted in characters of data URL and charged for
        // each use, repeats included. Two local uses and one remote use it up exactly, so the last
        // two images, one local and one remote, both become placeholders.
        s.images = std::make_shared<ImageInliner>(ImageInliner::Limits{64 * 1024 * 1024, 2 * url->size() + remote.size()});
    };
    const QString placeholder = QStringLiteral("<span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"c\">c</span>");
    EXPECT_EQ(body(QStringLiteral("![a](pic.png) ![b](pic.png) ![r](https://x.org/a.png) ![c](pic.png) ![c](https://x.org/a.png)"), budget),
        QStringLiteral("<p><img src=\"") + *url + QStringLiteral("\" alt=\"a\"> <img src=\"") + *url
            + QStringLiteral("\" alt=\"b\"> <img src=\"") + remote + QStringLiteral("\" alt=\"r\"> ") + placeholder
            + QLatin1Char(' ') + placeholder + QStringLiteral("</p>"));
}

TEST(HTMLSerializer, TableFillsNeedTheMarkerWithin64Units)
{
    const QString table = QStringLiteral("| a | b |\n|---|--:|\n| 1 | 2 |\n");
    int asked = 0;
    const auto fills = [&](Serializer& s) {
        s.tableFills = [&](const QString&, qsizetype start, const Theme&) {
            ++asked;
            EXPECT_EQ(start, 0);
            std::map<Serializer::CellPosition, DynamicColor> map;
            // Row 0 is the header, so {0, 1} is the b heading and {1, 0} the cell with 1. A fill
            // joins the alignment in one style attribute, and alpha 128 / 255 prints as 0.502.
            map.emplace(Serializer::CellPosition{0, 1}, DynamicColor(QColor(255, 0, 0)));
            map.emplace(Serializer::CellPosition{1, 0}, DynamicColor(QColor(0, 0, 255, 128)));
            return map;
        };
    };
    const QString near = body(table + QStringLiteral("<!-- zav:table {} -->"), fills);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(near.contains(QStringLiteral("<th style=\"text-align:right;background:#FF0000\">b</th>"))) << near.toStdString();
    EXPECT_TRUE(near.contains(QStringLiteral("<td style=\"background:rgba(0, 0, 255, 0.502)\">1</td>"))) << near.toStdString();

    // One newline, 63 letters and two more newlines put the marker 66 units past the table, out of
    // reach, so the hook is not called and `asked` stays at 1. In the near text the marker sits 5
    // units in, behind the comment opening.
    const QString far = body(table + QStringLiteral("\n") + QString(63, QLatin1Char('x')) + QStringLiteral("\n\nzav:table"), fills);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(far.contains(QStringLiteral("background"))) << far.toStdString();
}

TEST(HTMLSerializer, FillsFromTheTablesHighlightRules)
{
    const QString text = QStringLiteral("| a | b |\n|---|---|\n| 1 | 20 |\n| 2 | 5 |\n<!-- zav:table\nhighlight B2:B > 10 : red\n-->\n");
    // The function takes the same arguments as the hook, so its address can be assigned directly.
    // The rule applies to column B: 20 is above 10 and gets a background, 5 does not.
    const QString html = body(text, [](Serializer& s) { s.tableFills = &HTMLExporter::tableHighlightFills; });
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>1</td><td style=\"background:"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>2</td><td>5</td></tr>"))) << html.toStdString();
    // A table without a metadata comment gives an empty map.
    EXPECT_EQ(HTMLExporter::tableHighlightFills(QStringLiteral("| a |\n|---|\n| 1 |\n"), 0, Theme::defaultTheme()).size(), 0u);
}

// The table that follows a text line directly (no blank line) still finds its metadata comment.
TEST(HTMLSerializer, TableRightAfterATextLineGetsItsFills)
{
    const QString text = QStringLiteral("Totals\n| a | b |\n|---|--:|\n| 1 | 2 |\n<!-- zav:table -->\n");
    std::optional<qsizetype> askedAt;
    const QString html = body(text, [&](Serializer& s) {
        s.tableFills = [&](const QString&, qsizetype start, const Theme&) {
            askedAt = start;
            std::map<Serializer::CellPosition, DynamicColor> map;
            map.emplace(Serializer::CellPosition{1, 0}, DynamicColor(QColor(255, 0, 0)));
            return map;
        };
    });
    // Totals and its newline take 7 units, so the hook must get the table's own start, not that of
    // the text line. The check also fails if the hook was not called, since the optional is then
    // empty.
    EXPECT_EQ(askedAt, 7);
    EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"background:#FF0000\">1</td>"))) << html.toStdString();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p>Totals</p>\n<table>"))) << html.toStdString();
}

// Nesting far past the syntax layer's depth cap gives a page; what lies below the cap is text.
TEST(HTMLSerializer, DeepNestingGivesAPage)
{
    const auto repeated = [](const char* piece, int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QLatin1String(piece);
        return out;
    };
    const std::pair<const char*, QString> notes[] = {
        {"10,000 nested quotes", repeated(">", 10000) + QStringLiteral(" deepest *x*\n")},
        {"20,000 nested list items", repeated("- ", 20000) + QStringLiteral("deepest *x*\n")},
        {"20,000 nested emphasis pairs", repeated("*", 20000) + QStringLiteral("deepest") + repeated("*", 20000)},
        {"nested links and images", repeated("[![", 5000) + QStringLiteral("deepest") + repeated("](a))](b)", 5000)},
    };
    // Just the innermost word is checked, because markup below the cap stays as text and its exact
    // form is not fixed here. Reaching the check at all shows that the depth did not exhaust the
    // stack.
    for (const auto& [name, text] : notes) {
        const QString html = body(text);
        EXPECT_TRUE(html.contains(QStringLiteral("deepest"))) << name;
    }
}
