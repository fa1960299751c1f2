/*
 * Runs the preview controller on notes written to temporary folders and checks what reaches its
 * web view, its completion callbacks and its replaceable hooks. Most tests go through request(),
 * which calls start() and waits for the completion; tests that need to look at the controller
 * during a load, or to overlap requests, call start() themselves. The test and the callback share
 * one Outcome per request. Hooks and limits such as mathImage, openURL and mathTimeBudget are set
 * before the request they affect, and the hook lambdas write to locals of the test by reference.
 */
#include "preview/PreviewViewController.h"

#include "PreviewTestSupport.h"
#include "export/HTMLExporter.h"
#include "markdown/NoteSections.h"
#include "platform/syntax/SyntaxDocument.h"
#include "preview/PreviewThemeSelection.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace zav;
using zav::test::evaluate;

namespace {

// An empty error alone is ambiguous, since it holds both before the completion runs and after a
// success. Read error only once done is true.
struct Outcome {
    bool done = false;
    std::optional<PreviewingController::Error> error;
};

// Returns without waiting. The callback holds its own shared_ptr to the outcome, so a completion
// that arrives after the caller has let go of the result still writes to live memory.
std::shared_ptr<Outcome> start(PreviewViewController& controller, const QString& path)
{
    auto outcome = std::make_shared<Outcome>();
    controller.preparePreviewOfFile(path, [outcome](const std::optional<PreviewingController::Error>& error) {
        EXPECT_FALSE(outcome->done) << "completion called twice";
        outcome->error = error;
        outcome->done = true;
    });
    return outcome;
}

// Blocks until the completion has run, for at most 30 seconds. The function returns a value, so it
// cannot use ASSERT_TRUE; after a timeout it returns an empty error that looks like success, but
// the test is already marked as failed.
std::optional<PreviewingController::Error> request(PreviewViewController& controller, const QString& path)
{
    const auto outcome = start(controller, path);
    EXPECT_TRUE(test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(30)));
    return outcome->error;
}

// Cuts out what stands between the article tags, so that tests can compare the body without the
// theme's surroundings. It takes the first opening tag and the last closing tag, so a closing tag
// inside the note's own text would not shorten the result.
QString articleOf(const QString& page)
{
    const qsizetype start = page.indexOf(QStringLiteral("<article class=\"zav-content\">\n"));
    const qsizetype end = page.lastIndexOf(QStringLiteral("\n</article>"));
    // A visible placeholder keeps a page without an article from looking like one whose article is
    // empty.
    if (start < 0 || end < 0)
        return QStringLiteral("<no article>");
    const qsizetype from = start + QStringLiteral("<article class=\"zav-content\">\n").size();
    return page.mid(from, end - from);
}

QImage tinyImage()
{
    QImage image(3, 3, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Filling it makes every call give the same picture, which
    // the diagram test needs when it encodes a second copy for comparison.
    image.fill(Qt::green);
    return image;
}

} // namespace

TEST(PreviewViewController, ReadErrorReachesTheCompletion)
{
    QTemporaryDir folder;
    PreviewViewController controller;
    // Taken before the request, to show that a failed read changes nothing in the view: no page is
    // loaded and no theme colour is applied.
    const QColor before = controller.webView()->underPageBackgroundColor();
    const auto error = request(controller, QDir(folder.path()).filePath(QStringLiteral("missing.md")));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message.contains(QStringLiteral("missing.md"))) << error->message.toStdString();
    EXPECT_TRUE(controller.webView()->loadedHTML().isEmpty());
    EXPECT_EQ(controller.webView()->underPageBackgroundColor(), before);
}

TEST(PreviewViewController, EmptyFileGivesAPageWithAnEmptyBody)
{
    QTemporaryDir folder;
    // The ampersand checks the escaping of the title. The raw name, without its extension, goes to
    // HTMLExporter::page, and document.title must read back as "A & B"; escaping twice would show
    // "A &amp; B" there.
    const QString path = test::writeNote(folder.path(), QStringLiteral("A & B.md"), "");
    PreviewViewController controller;
    EXPECT_FALSE(request(controller, path).has_value());
    const Theme theme = PreviewThemeSelection::quickLookTheme(false);
    EXPECT_EQ(controller.webView()->loadedHTML(), HTMLExporter::page(QStringLiteral("A & B"), theme, QString()));
    // The trailing slash matters: without it a relative link in the note would resolve against the
    // parent of the folder.
    EXPECT_EQ(controller.webView()->baseURL(), QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    EXPECT_EQ(evaluate(*controller.webView(), QStringLiteral("document.title")).toString(), QStringLiteral("A & B"));
    EXPECT_FALSE(controller.isLoadPending());
}

TEST(PreviewViewController, GoldenPageOfANote)
{
    QTemporaryDir folder;
    test::writeNote(folder.path(), QStringLiteral("Other.md"), "# Other\n\n## Part\npart text\n");
    // The note covers several rewrites at once. The front matter and the closing annotation block
    // vanish, [[Other|the other]] becomes a link, [[Gone]] has no file and stays as plain text,
    // and the embed brings in the "Part" section with its heading.
    const QString path = test::writeNote(folder.path(), QStringLiteral("note.md"),
        "---\ntitle: x\n---\n# Title\n\nSee [[Other|the other]] and [[Gone]].\n\n![[Other#Part]]\n\n"
        "- [ ] task\n\nbody\n---\n@ Ann: 0,4\n...\n");
    PreviewViewController controller;
    EXPECT_FALSE(request(controller, path).has_value());
    // Built from the folder's real path with full encoding, so the expected link also matches when
    // the temporary path holds characters that a URL must escape.
    const QString otherURL = QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("Other.md"))).toString(QUrl::FullyEncoded);
    EXPECT_EQ(articleOf(controller.webView()->loadedHTML()),
        QStringLiteral("<h1>Title</h1>\n<p>See <a href=\"") + otherURL
            + QStringLiteral("\">the other</a> and Gone.</p>\n<h2>Part</h2>\n<p>part text</p>\n"
                             "<ul class=\"zav-tasks\">\n<li><input type=\"checkbox\" disabled> task</li>\n</ul>\n"
                             "<p>body</p>"));
    // Two headings: the note's own "Title" and the embedded "Part". The "Other" heading must not
    // come along with the section.
    EXPECT_EQ(evaluate(*controller.webView(), QStringLiteral("document.querySelectorAll('h1, h2').length")).toInt(), 2);
}

TEST(PreviewViewController, TypesettingOfOneNoteHasATimeBudget)
{
    QTemporaryDir folder;
    // Three formulas, one displayed and two inline, so that two are left once the budget is gone.
    const QString path = test::writeNote(folder.path(), QStringLiteral("math.md"),
        "$$\\alpha_{budget}$$\n\nInline $\\beta_{budget}$ and $\\gamma_{budget}$.\n");
    PreviewViewController controller;
    int typeset = 0;
    controller.mathImage = [&](const QString&, double, bool) -> std::optional<QImage> {
        ++typeset;
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // each formula outlasts the budget
        return tinyImage();
    };
    // The first formula starts with the budget untouched and takes at least 30 ms, which is over
    // the 10 ms allowed. It is still used, but no further one is started: one call, one image, and
    // the others keep their dollar signs and source text. Running out of time is not an error for
    // the request.
    controller.mathTimeBudget = std::chrono::milliseconds(10);
    ASSERT_FALSE(request(controller, path).has_value());
    EXPECT_EQ(typeset, 1);
    EXPECT_EQ(articleOf(controller.webView()->loadedHTML()).count(QStringLiteral("<img")), 1);
    EXPECT_TRUE(articleOf(controller.webView()->loadedHTML()).contains(QStringLiteral("$\\beta_{budget}$")));
}

TEST(PreviewViewController, RequestEndsWhenThePageNeverReports)
{
    QTemporaryDir folder;
    const QString path = test::writeNote(folder.path(), QStringLiteral("n.md"), "# x");
    PreviewViewController controller;
    // Silence the load reports: only the time limit can end the request now.
    WebView* view = controller.webView();
    // The handlers are cleared after the controller is constructed and before the request starts,
    // so the load finds none of them in place.
    view->onFinish = nullptr;
    view->onFail = nullptr;
    view->onProvisionalFail = nullptr;
    const auto outcome = start(controller, path);
    // Waiting for the pending state first proves that the request got as far as loading the page,
    // so the later end cannot come from an earlier step.
    ASSERT_TRUE(test::waitUntil([&] { return controller.isLoadPending(); }));
    EXPECT_FALSE(outcome->done);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
    // A load that runs out of time still completes without an error.
    EXPECT_FALSE(outcome->error.has_value());
    EXPECT_FALSE(controller.isLoadPending());
}

TEST(PreviewViewController, SecondRequestEndsTheFirstOnesWait)
{
    QTemporaryDir folder;
    const QString first = test::writeNote(folder.path(), QStringLiteral("first.md"), "# first");
    const QString second = test::writeNote(folder.path(), QStringLiteral("second.md"), "# second");
    PreviewViewController controller;
    const auto one = start(controller, first);
    // Started without waiting for the first, so the two overlap. Both completions must run: a
    // request that is overtaken may not leave its caller waiting.
    const auto two = start(controller, second);
    ASSERT_TRUE(test::waitUntil([&] { return one->done && two->done; }, std::chrono::seconds(20)));
    EXPECT_EQ(evaluate(*controller.webView(), QStringLiteral("document.querySelector('h1').textContent")).toString(),
        QStringLiteral("second"));
    // The first request's time limit must not end a later wait: a third request still loads fully.
    const auto three = start(controller, first);
    ASSERT_TRUE(test::waitUntil([&] { return three->done; }, std::chrono::seconds(20)));
    EXPECT_EQ(evaluate(*controller.webView(), QStringLiteral("document.querySelector('h1').textContent")).toString(),
        QStringLiteral("first"));
}

TEST(PreviewViewController, ClickedLinksOpenOutsideAndThePageStays)
{
    QTemporaryDir folder;
    // By index the links are 0 web, 1 file, 2 ftp, 3 "#part" and 4 "#". Only the first two are
    // expected to reach openURL.
    const QString path = test::writeNote(folder.path(), QStringLiteral("links.md"),
        "[web](https://example.org/a) [file](file:///tmp/other.txt) [other](ftp://example.org/x) [down](#part) [top](#)\n\n"
        "<a id=\"part\"></a>end\n");
    PreviewViewController controller;
    std::vector<QUrl> opened;
    controller.openURL = [&](const QUrl& url) { opened.push_back(url); };
    ASSERT_FALSE(request(controller, path).has_value());
    WebView& view = *controller.webView();
    // Same-page links stay in the page, never handed on as "file:///folder/#part".
    for (int i = 0; i < 5; ++i) {
        evaluate(view, QStringLiteral("document.querySelectorAll('a')[%1].click(); true").arg(i));
        // Waiting after each of the first two clicks fixes the order of the entries in opened. The
        // other three should cause no call, so there is nothing to wait for.
        if (i < 2) {
            EXPECT_TRUE(test::waitUntil([&] { return opened.size() == static_cast<size_t>(i + 1); }));
        }
    }
    // Nothing signals that a link was not opened, so the test leaves time for a late call before
    // it counts.
    test::processEvents(std::chrono::milliseconds(300));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("file:///tmp/other.txt")));
    // Six anchors are the five links plus the <a id="part"> target. A page replaced by a click
    // would give another number.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('a').length")).toInt(), 6);
}

TEST(PreviewViewController, DiagramsGoThroughTheRenderer)
{
    QTemporaryDir folder;
    const QString plain = test::writeNote(folder.path(), QStringLiteral("plain.md"), "```\ngraph\n```\n");
    // Three fences for three outcomes: the first shows that the language word ignores case and
    // further words, the second holds only spaces, and the third gets no image.
    const QString diagrams = test::writeNote(folder.path(), QStringLiteral("diagrams.md"),
        "```MERMAID more words\n graph TD\n```\n\n```mermaid\n   \n```\n\n```mermaid\nfailing\n```\n");
    PreviewViewController controller;
    std::vector<QStringList> asked;
    controller.renderMermaid = [&](QStringList sources, Theme, bool, std::chrono::milliseconds deadline)
        -> QCoro::Task<PreviewViewController::MermaidImages> {
        EXPECT_EQ(deadline, std::chrono::milliseconds(8000));
        asked.push_back(sources);
        PreviewViewController::MermaidImages images;
        // The key is the trimmed source, "graph TD" without its leading space. Leaving "failing"
        // out of the map is how a renderer reports a diagram it could not draw.
        images[QStringLiteral("graph TD")] = tinyImage();
        co_return images;
    };
    ASSERT_FALSE(request(controller, plain).has_value());
    EXPECT_TRUE(asked.empty());
    ASSERT_FALSE(request(controller, diagrams).has_value());
    ASSERT_EQ(asked.size(), 1u);
    // The blank diagram is not sent to the renderer. It ends as an empty code block, and the
    // failed one as a code block with its source.
    EXPECT_EQ(asked[0], (QStringList{QStringLiteral("graph TD"), QStringLiteral("failing")}));
    EXPECT_EQ(articleOf(controller.webView()->loadedHTML()),
        QStringLiteral("<div class=\"zav-diagram\"><img src=\"") + *HTMLExporter::pngDataURL(tinyImage())
            + QStringLiteral("\" alt=\"diagram\"></div>\n<pre><code></code></pre>\n<pre><code>failing</code></pre>"));
}

TEST(PreviewViewController, CollectsRemoteImageSourcesInOrder)
{
    const auto document = SyntaxDocument::parse(QStringLiteral("![a](https://x.org/1.png) ![b](HTTP://x.org/2.png)\n\n"
                                             "> ![c](http://x.org/3.png) ![d](local.png) ![e](https://x.org/1.png)"));
    EXPECT_EQ(PreviewViewController::collectRemoteImageSources(document.root()),
        (QStringList{QStringLiteral("https://x.org/1.png"), QStringLiteral("http://x.org/3.png"),
            QStringLiteral("https://x.org/1.png")}));
}

TEST(PreviewViewController, RequestEndsWhenTheLoadFails)
{
    QTemporaryDir folder;
    const QString path = test::writeNote(folder.path(), QStringLiteral("n.md"), "# x");
    for (const bool provisional : {false, true}) {
        PreviewViewController controller;
        WebView* view = controller.webView();
        // The handler is copied before the members are cleared. From then on the real load cannot
        // report, and the test alone decides when the failure arrives.
        const auto fail = provisional ? view->onProvisionalFail : view->onFail;
        view->onFinish = nullptr;
        view->onFail = nullptr;
        view->onProvisionalFail = nullptr;
        const auto outcome = start(controller, path);
        ASSERT_TRUE(test::waitUntil([&] { return controller.isLoadPending(); }));
        fail(QStringLiteral("failed"));
        // The wait is taken inside the handler, so the pending state ends at once, while the
        // completion may follow later through the event loop.
        EXPECT_FALSE(controller.isLoadPending()) << provisional; // the report took the wait, not the time limit
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; })) << provisional;
        EXPECT_FALSE(outcome->error.has_value());
        // A later report finds nothing to resume.
        fail(QStringLiteral("again"));
        // Leaves time for a wrong second completion, which the check in start() would catch.
        test::processEvents(std::chrono::milliseconds(50));
    }
}

TEST(PreviewViewController, ViewAppearanceChoosesTheThemeVariant)
{
    QTemporaryDir folder;
    const QString path = test::writeNote(folder.path(), QStringLiteral("n.md"), "# x");
    for (const auto appearance : {WebView::Appearance::Light, WebView::Appearance::Dark}) {
        PreviewViewController controller;
        // Set before the request, because the page is built with the theme that fits the view at
        // that time.
        controller.webView()->setAppearance(appearance);
        ASSERT_FALSE(request(controller, path).has_value());
        const bool dark = appearance == WebView::Appearance::Dark;
        const Theme theme = PreviewThemeSelection::quickLookTheme(dark);
        EXPECT_EQ(controller.webView()->loadedHTML(), HTMLExporter::page(QStringLiteral("n"), theme, QStringLiteral("<h1>x</h1>")));
        // Theme::color returns an optional, so the colour is compared only when the theme's
        // background yields one.
        if (const auto background = Theme::color(theme.colors.background)) {
            EXPECT_EQ(controller.webView()->underPageBackgroundColor(), *background);
        }
    }
    // If both variants were equal, the loop above would pass even with the appearance ignored.
    EXPECT_NE(PreviewThemeSelection::quickLookTheme(true), PreviewThemeSelection::quickLookTheme(false));
}

// Notes nested far deeper than the syntax layer's cap give a page, and the road's walks (the
// diagram and image collection, the serializer, the embed sections) stay off the stack.
TEST(PreviewViewController, DeeplyNestedNotesGiveAPage)
{
    const auto repeated = [](const char* piece, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    // Each note puts something at the bottom of its nesting for a walk to find: an image and the
    // heading "Deep" under the quotes, an unclosed diagram fence under the list items, and plain
    // text inside the emphasis.
    const std::pair<const char*, QByteArray> notes[] = {
        {"10,000 nested quotes", repeated(">", 10000) + " deepest ![i](https://x.org/i.png)\n\n" + repeated(">", 10000) + " # Deep\n"},
        {"20,000 nested list items", repeated("- ", 20000) + "deepest\n\n" + repeated("- ", 20000) + "```mermaid\n"},
        {"20,000 nested emphasis pairs", repeated("*", 20000) + "deepest" + repeated("*", 20000) + "\n"},
    };
    QTemporaryDir folder;
    for (const auto& [name, bytes] : notes) {
        const QString path = test::writeNote(folder.path(), QStringLiteral("deep.md"), bytes);
        PreviewViewController controller;
        std::optional<PreviewingController::Page> page;
        controller.preparePageOfFile(path, [&](const std::variant<PreviewingController::Page, PreviewingController::Error>& result) {
            // A failed ASSERT leaves only this lambda. The page then stays empty, and the wait
            // below ends the test.
            ASSERT_TRUE(std::holds_alternative<PreviewingController::Page>(result)) << name;
            page = std::get<PreviewingController::Page>(result);
        });
        ASSERT_TRUE(test::waitUntil([&] { return page.has_value(); }, std::chrono::seconds(60))) << name;
        EXPECT_TRUE(page->html.contains(QStringLiteral("deepest"))) << name;
        const auto document = SyntaxDocument::parse(QString::fromUtf8(bytes));
        // The results are dropped on purpose: the point is that these walks return at all, as one
        // stack frame per level would risk an overflow at such depths.
        PreviewViewController::collectMermaidSources(document.root());
        PreviewViewController::collectRemoteImageSources(document.root());
        NoteSections::section(QString::fromUtf8(bytes), WikiLink::Anchor::heading(QStringLiteral("Deep")));
    }
}
