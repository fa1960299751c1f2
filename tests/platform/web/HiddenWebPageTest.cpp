/*
 * Drives a real HTML page, loaded from a temporary folder, through calls that cross the web
 * channel and come back asynchronously. SetUp writes the page, one script it may load and two
 * files it may not; openPage() then loads it and waits for the result. The page connects its call
 * handler before it reports ready, so tests call functions only after loading has finished. call()
 * runs the event loop until the callback arrives, which lets the tests read as if calls were
 * synchronous.
 */
#include "platform/web/HiddenWebPage.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zav {
namespace {

// A page speaking the channel protocol, with functions to echo values, fail, and try to reach
// things it must not.
const char* testPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script src="allowed.js"></script>
</head><body><script>
window.echo = async function (...args) { return args; };
window.fail = function () { throw new Error("broken on purpose"); };
window.reach = async function (url) {
  try { const r = await fetch(url); await r.text(); return "reached"; } catch (e) { return "blocked"; }
};
window.leave = function (url) { window.location.href = url; return "asked"; };
window.where = function () { return String(window.location.pathname) + "|" + String(window.allowedLoaded); };
window.__zavSnapshot = async function (w, h) {
  const c = document.createElement("canvas"); c.width = w; c.height = h;
  const g = c.getContext("2d"); g.fillStyle = "rgb(255, 0, 0)"; g.fillRect(0, 0, w, h);
  return c.toDataURL("image/png");
};
new QWebChannel(qt.webChannelTransport, function (channel) {
  const bridge = channel.objects.zavBridge;
  bridge.call.connect(function (id, name, args) {
    Promise.resolve().then(function () { return window[name].apply(null, args); })
      .then(function (v) { bridge.reply(id, true, v === undefined ? null : v); },
            function (e) { bridge.reply(id, false, String(e.message || e)); });
  });
  bridge.ready();
});
</script></body></html>)HTML";

class HiddenWebPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The page refers to allowed.js by a relative address, so both files must lie in the same
        // folder.
        write(QStringLiteral("page.html"), testPage);
        write(QStringLiteral("allowed.js"), "window.allowedLoaded = true;");
        // This file and other.html really exist, so keeping the page away from them cannot be
        // explained by a missing file.
        write(QStringLiteral("secret.txt"), "secret");
        write(QStringLiteral("other.html"), "<html><body>other</body></html>");
    }

    void write(const QString& name, const QByteArray& text)
    {
        // The QFile destructor flushes and closes the file when write() returns, before any page
        // reads it.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    std::unique_ptr<HiddenWebPage> openPage()
    {
        // Only allowed.js is listed as an extra file; the page's own path is given separately.
        auto page = std::make_unique<HiddenWebPage>(dir.filePath(QStringLiteral("page.html")), QStringList{dir.filePath(QStringLiteral("allowed.js"))});
        std::optional<bool> result;
        // Connected before load(), so the signal is caught even if it is emitted during that call.
        QObject::connect(page.get(), &HiddenWebPage::loaded, [&](bool ok) { result = ok; });
        page->load();
        // EXPECT is used because ASSERT cannot return from a function that yields a value. A
        // timeout leaves result empty, which also fails the comparison with true below.
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        EXPECT_EQ(result, std::optional<bool>(true));
        return page;
    }

    // A failed call has no value and carries its message in error.
    struct Answer {
        std::optional<QVariant> value;
        QString error;
    };

    Answer call(HiddenWebPage& page, const QString& function, const QVariantList& args)
    {
        // The outer optional tells "no callback yet" from "callback with a failure", which is an
        // Answer whose value is empty.
        std::optional<Answer> answer;
        page.callAsync(function, args, [&](std::optional<QVariant> value, const QString& error) { answer = Answer{std::move(value), error}; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30))) << function.toStdString();
        return answer.value_or(Answer{});
    }

    QTemporaryDir dir;
};

TEST_F(HiddenWebPageTest, ArgumentsTravelAsDataAndAnswersComeBack)
{
    auto page = openPage();
    ASSERT_TRUE(page->isReady());
    const QString tricky = QStringLiteral("\"); window.hacked = 1; (\"</script>\\u0000 ✓");
    QVariantMap map{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b'\""), QStringLiteral("`${x}`")}};
    // echo returns its argument array, so the single value coming back is a list of three in the
    // order sent.
    const Answer echoed = call(*page, QStringLiteral("echo"), {tricky, 42.5, map});
    ASSERT_TRUE(echoed.value.has_value()) << echoed.error.toStdString();
    const QVariantList list = echoed.value->toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toString(), tricky);
    EXPECT_EQ(list[1].toDouble(), 42.5);
    EXPECT_EQ(list[2].toMap(), map);

    const Answer failed = call(*page, QStringLiteral("fail"), {});
    EXPECT_FALSE(failed.value.has_value());
    EXPECT_TRUE(failed.error.contains(QLatin1String("broken on purpose"))) << failed.error.toStdString();

    // Looking up an unknown name gives undefined, and calling apply on it throws inside the
    // promise chain, so it is reported the same way as the error thrown by fail.
    const Answer missing = call(*page, QStringLiteral("noSuchFunction"), {});
    EXPECT_FALSE(missing.value.has_value());
}

TEST_F(HiddenWebPageTest, OnlyThePageAndItsFilesMayBeLoaded)
{
    auto page = openPage();
    // where answers "path|flag". The second part is "true" only if allowed.js ran; otherwise it
    // would read "undefined".
    EXPECT_EQ(call(*page, QStringLiteral("where"), {}).value->toString().section(QLatin1Char('|'), 1), QStringLiteral("true"));
    const QString secret = QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt"))).toString();
    for (const QString& url : {secret, QStringLiteral("http://127.0.0.1:9/x"), QStringLiteral("https://example.com/")})
        EXPECT_EQ(call(*page, QStringLiteral("reach"), {url}).value->toString(), QStringLiteral("blocked")) << url.toStdString();

    // "asked" only shows that the page requested the move, not that it happened.
    EXPECT_EQ(call(*page, QStringLiteral("leave"), {QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.html"))).toString()}).value->toString(),
              QStringLiteral("asked"));
    // Gives the requested navigation time to take effect; asking at once could still reach the old
    // page and prove nothing.
    test::processEvents(std::chrono::milliseconds(300));
    const Answer where = call(*page, QStringLiteral("where"), {});
    ASSERT_TRUE(where.value.has_value());
    EXPECT_TRUE(where.value->toString().section(QLatin1Char('|'), 0, 0).endsWith(QLatin1String("/page.html")))
        << where.value->toString().toStdString();

    // Puts the same rule to allows() directly. The page loads its channel script from qrc, yet
    // another qrc address is refused, so the scheme as a whole is not let through.
    EXPECT_TRUE(page->allows(QUrl::fromLocalFile(dir.filePath(QStringLiteral("allowed.js")))));
    EXPECT_FALSE(page->allows(QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt")))));
    EXPECT_FALSE(page->allows(QUrl(QStringLiteral("qrc:///other.js"))));
}

TEST_F(HiddenWebPageTest, SnapshotsAreDrawnByThePage)
{
    auto page = openPage();
    std::optional<QImage> image;
    page->snapshot(QRect(0, 0, 40, 30), [&](QImage shot) { image = shot; });
    ASSERT_TRUE(test::waitUntil([&] { return image.has_value(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(image->isNull());
    EXPECT_EQ(image->size(), QSize(40, 30));
    // The page paints the whole canvas red and PNG is lossless, so the centre pixel of the 40 by
    // 30 image must match exactly.
    EXPECT_EQ(image->pixelColor(20, 15), QColor(255, 0, 0));
}

TEST_F(HiddenWebPageTest, MissingPageFailsToLoadAndCallsFail)
{
    // openPage() is not used because it expects loading to succeed; here loaded must still arrive,
    // carrying false.
    HiddenWebPage page(dir.filePath(QStringLiteral("absent.html")), {});
    std::optional<bool> result;
    QObject::connect(&page, &HiddenWebPage::loaded, [&](bool ok) { result = ok; });
    page.load();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(*result);
    // call() itself fails the test if no callback comes, so a page that did not load must answer
    // without a value rather than stay silent.
    const Answer answer = call(page, QStringLiteral("echo"), {1});
    EXPECT_FALSE(answer.value.has_value());
}

} // namespace
} // namespace zav
