/*
 * Loads small pages into a WebView and checks what comes back through its callbacks, its policy
 * hook and its DOM. Most tests take one path: track hooks up the counters before loadHTMLString,
 * waitUntil runs the event loop until a load reports, and evaluate then reads the page. The
 * background colour and page bytes tests need no load and check plain return values.
 */
#include "platform/web/WebView.h"

#include "support/TestSupport.h"
#include "support/WebViewScripts.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;
using zav::test::evaluate;

namespace {

// Waits test total(), so a failed load ends them too and shows up in the checks that follow
// instead of as a timeout.
struct LoadEvents {
    int finished = 0;
    int failed = 0;
    int provisional = 0;
    int total() const { return finished + failed + provisional; }
};

// The callbacks keep a reference to events, so the counts go on rising after this returns; it
// replaces handlers set earlier on the view.
void track(WebView& view, LoadEvents& events)
{
    view.onFinish = [&events] { ++events.finished; };
    view.onFail = [&events](const QString&) { ++events.failed; };
    view.onProvisionalFail = [&events](const QString&) { ++events.provisional; };
}

// The width is what a test recognises the picture by once the page has decoded it.
QString pngFile(const QString& folder, const QString& name, int width)
{
    QImage image(width, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = QDir(folder).filePath(name);
    image.save(path, "PNG");
    return path;
}

} // namespace

TEST(WebView, LoadsPageAndReportsFinishOnce)
{
    WebView view;
    LoadEvents events;
    track(view, events);
    view.loadHTMLString(QStringLiteral("<!DOCTYPE html><html><head><title>T &amp; U</title></head>"
                                       "<body><h1>Hello</h1></body></html>"),
        QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/')));
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }));
    // The wait above ends at the first report; this extra time lets a second one arrive and be
    // counted.
    test::processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(events.finished, 1);
    EXPECT_EQ(events.failed + events.provisional, 0);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("T & U"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelector('h1').textContent")).toString(),
        QStringLiteral("Hello"));
}

TEST(WebView, ShowsPagesLargerThanTwoMegabytes)
{
    WebView view;
    LoadEvents events;
    track(view, events);
    // 3 * 1024 * 1024 is 3,145,728 characters, one byte each in UTF-8, so the page is well past
    // two megabytes.
    const QString filler(3 * 1024 * 1024, QLatin1Char('x'));
    view.loadHTMLString(QStringLiteral("<html><head></head><body><p id=\"big\">") + filler
            + QStringLiteral("</p><p id=\"end\">end</p></body></html>"),
        QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/')));
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(events.finished, 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('big').textContent.length")).toInt(),
        filler.size());
    // The paragraph after the filler shows that the page was parsed to its end.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('end').textContent")).toString(),
        QStringLiteral("end"));
}

TEST(WebView, RelativeImagesResolveAgainstBaseFolder)
{
    QTemporaryDir folder;
    pngFile(folder.path(), QStringLiteral("pic.png"), 37);
    WebView view;
    LoadEvents events;
    track(view, events);
    // The base URL needs its closing slash: without it the folder's own name would be dropped when
    // pic.png is resolved.
    view.loadHTMLString(QStringLiteral("<html><head><title>x</title></head><body><img src=\"pic.png\"></body></html>"),
        QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.images[0].src")).toString(),
        QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("pic.png"))).toString());
    // The src above is only a resolved address; naturalWidth stays 0 until the file is read and
    // decoded, so it is polled for 37.
    EXPECT_TRUE(test::waitUntil(
        [&] { return evaluate(view, QStringLiteral("document.images[0].naturalWidth")).toInt() == 37; }));
}

TEST(WebView, ContentScriptsDoNotRun)
{
    WebView view;
    LoadEvents events;
    track(view, events);
    // The script stands after the paragraph, so it would find and change it if it ran. evaluate
    // still works on the same page.
    view.loadHTMLString(QStringLiteral("<html><body><p id=\"p\">before</p>"
                                       "<script>document.getElementById('p').textContent='after'</script>"
                                       "</body></html>"),
        QUrl());
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('p').textContent")).toString(),
        QStringLiteral("before"));
}

TEST(WebView, AsksPolicyForOwnLoadAndLinkClicks)
{
    WebView view;
    LoadEvents events;
    track(view, events);
    std::vector<WebView::NavigationAction> actions;
    // Only the view's own load is allowed, so the click below is recorded but never leaves the
    // page.
    view.decidePolicy = [&](const WebView::NavigationAction& action) {
        actions.push_back(action);
        return action.isOwnPageLoad ? WebView::NavigationPolicy::Allow : WebView::NavigationPolicy::Cancel;
    };
    view.loadHTMLString(QStringLiteral("<html><body><a id=\"a\" href=\"https://example.org/x\">x</a></body></html>"),
        QUrl());
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].isOwnPageLoad);
    EXPECT_TRUE(actions[0].isMainFrame);

    // click() returns undefined; the trailing true gives the script a plain result.
    evaluate(view, QStringLiteral("document.getElementById('a').click(); true"));
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() == 2; }));
    EXPECT_EQ(actions[1].type, WebView::NavigationType::LinkActivated);
    EXPECT_EQ(actions[1].url, QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_FALSE(actions[1].isOwnPageLoad);
    // A navigation that went ahead despite Cancel would have time to replace the page, and the
    // link's text would be gone.
    test::processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('a').textContent")).toString(),
        QStringLiteral("x"));
}

TEST(WebView, ReplacedPageDoesNotReportForTheNewOne)
{
    WebView view;
    std::vector<QString> finished;
    view.onFinish = [&] { finished.push_back(view.loadedHTML()); };
    view.loadHTMLString(QStringLiteral("<p>one</p>"), QUrl());
    // The second load starts before the event loop has run, while the first is still pending.
    view.loadHTMLString(QStringLiteral("<p>two</p>"), QUrl());
    ASSERT_TRUE(test::waitUntil([&] { return !finished.empty(); }));
    // Leaves time for a late report from the first page, which would make the count 2.
    test::processEvents(std::chrono::milliseconds(300));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("two"));
}

TEST(WebView, UnderPageBackgroundColour)
{
    WebView view;
    view.setUnderPageBackgroundColor(QColor(QStringLiteral("#123456")));
    EXPECT_EQ(view.underPageBackgroundColor(), QColor(QStringLiteral("#123456")));
}

TEST(WebView, BaseElementGoesFirstInHead)
{
    // The space and the quotes must come out as %20 and %22; a bare quote would end the href
    // attribute early.
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/notes/a \"b\"/"));
    const QByteArray bytes = WebView::pageBytes(QStringLiteral("<html><HEAD lang=x><title>t</title>"), base);
    EXPECT_EQ(QString::fromUtf8(bytes),
        QStringLiteral("<html><HEAD lang=x><base href=\"file:///notes/a%20%22b%22/\"><title>t</title>"));
    // With no head tag to follow, the base element goes before all the text.
    EXPECT_EQ(QString::fromUtf8(WebView::pageBytes(QStringLiteral("<p>x</p>"), base)),
        QStringLiteral("<base href=\"file:///notes/a%20%22b%22/\"><p>x</p>"));
}

TEST(WebView, SnapshotHasRequestedWidth)
{
    WebView view;
    LoadEvents events;
    track(view, events);
    view.loadHTMLString(QStringLiteral("<html><body style=\"background:#00ff00\"><div style=\"height:900px\">x</div></body></html>"),
        QUrl());
    ASSERT_TRUE(test::waitUntil([&] { return events.total() > 0; }));
    QImage image;
    // The picture arrives through the callback, so the test waits until image is no longer null.
    view.snapshot(320, [&](const QImage& shot) { image = shot; });
    ASSERT_TRUE(test::waitUntil([&] { return !image.isNull(); }));
    EXPECT_EQ(image.width(), 320);
    // The div alone is 900 pixels tall, so the picture must reach down the page's full height.
    EXPECT_GE(image.height(), 900);
}
