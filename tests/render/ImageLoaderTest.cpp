/*
 * Checks how pictures are found, measured, decoded and loaded. The first tests need no loader
 * object: they turn a source text into a URL, or bytes into a size or a thumbnail. The lifecycle
 * tests use a loader whose first request for a URL answers nothing and whose onLoad callback tells
 * when to ask again. The loader remembers failures as well as pictures, so a test that changes a
 * limit goes on with a new file name. Downloads come from small servers on this machine that
 * answer, stay silent or send slowly.
 */
#include "render/ImageLoader.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zav {
namespace {

// The URL has no slash at its end. Joined by the usual URL rules, a.png on /notes/doc would become
// /notes/a.png and lose the last folder.
std::optional<QUrl> folder(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

TEST(ImageLoaderResolve, TurnsSourcesIntoUrls)
{
    struct Case {
        const char* source;
        std::optional<QUrl> base;
        std::optional<QString> expected;  // the URL's text
    };
    const QUrl notesFolder(QStringLiteral("file:///notes/"));
    // Space around a source is trimmed before it is judged. A relative path needs a base and gives
    // nothing without one. A scheme that is not handled, as in the mailto case, does not make a
    // source absolute: the whole text is taken as a file name in the base.
    const Case cases[] = {
        {"  https://example.com/a.png \n", std::nullopt, QStringLiteral("https://example.com/a.png")},
        {"http://example.com/x%20y.png", std::nullopt, QStringLiteral("http://example.com/x%20y.png")},
        {"FILE:///tmp/a.png", std::nullopt, QStringLiteral("file:///tmp/a.png")},
        {"/abs/path/a.png", std::nullopt, QStringLiteral("file:///abs/path/a.png")},
        {"img/../a.png", notesFolder, QStringLiteral("file:///notes/a.png")},
        {"img/../a.png", std::nullopt, std::nullopt},
        {"./pics/b c.png", notesFolder, QStringLiteral("file:///notes/pics/b c.png")},
        // A base that is not marked as a folder is used as a folder, not cut to its parent.
        {"a.png", folder("/notes/doc"), QStringLiteral("file:///notes/doc/a.png")},
        {"mailto:someone@example.com", notesFolder, QStringLiteral("file:///notes/mailto:someone@example.com")},
        {"data:image/png;base64,AAAA", std::nullopt, QStringLiteral("data:image/png;base64,AAAA")},
        {"", notesFolder, std::nullopt},
        {" \n\t", notesFolder, std::nullopt},
        {"//[", notesFolder, std::nullopt},  // no valid file URL: a host that cannot be one
    };
    for (const Case& c : cases) {
        const auto url = ImageLoader::resolve(QString::fromUtf8(c.source), c.base);
        if (!c.expected) {
            EXPECT_FALSE(url.has_value()) << c.source;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.source;
        // Local files are compared by their decoded path, so a space is expected as a space. Other
        // URLs are compared in encoded form, where %20 stays as written.
        const QString text = url->isLocalFile() ? QStringLiteral("file://") + url->toLocalFile() : url->toString(QUrl::FullyEncoded);
        EXPECT_EQ(text, *c.expected) << c.source;
    }
}

// For a JPEG the transformation is stored as an orientation mark and the pixels are written
// unturned, so the turn is left to whoever reads the file.
QByteArray encode(const QImage& image, const char* format, QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QImage photo(int width, int height, double dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (dpi > 0) {
        // An inch is 0.0254 metres, so 144 dpi becomes 5669 dots per metre after rounding and 72
        // dpi becomes 2835. With a dpi of 0 no resolution is set here.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    return image;
}

std::optional<QSizeF> measureBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, because setData does nothing on an open
    // buffer.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ImageLoader::measure(&buffer);
}

TEST(ImageLoaderMeasure, PointSizeFollowsResolutionAndOrientation)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QSizeF> expected;
    };
    // The size in points is pixels * 72 / dpi. For 4000 by 3000 at 144 dpi that is 2000 by 1500,
    // and the quarter turn swaps it to 1500 by 2000. Without a resolution one pixel counts as one
    // point. The cut PNG keeps its first 12 bytes, the signature and the length of the first
    // chunk, and ends before the width and height.
    const Case cases[] = {
        {"jpeg 144 dpi turned", encode(photo(4000, 3000, 144), "jpg", QImageIOHandler::TransformationRotate90), QSizeF(1500, 2000)},
        {"jpeg 144 dpi upright", encode(photo(400, 300, 144), "jpg"), QSizeF(200, 150)},
        {"png 144 dpi", encode(photo(300, 100, 144), "png"), QSizeF(150, 50)},
        {"png 72 dpi", encode(photo(300, 100, 72), "png"), QSizeF(300, 100)},
        {"bmp without resolution", encode(photo(30, 10, 0), "bmp"), QSizeF(30, 10)},
        {"not an image", QByteArray("hello, world"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"truncated png header", encode(photo(30, 10, 72), "png").left(12), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto size = measureBytes(c.bytes);
        // Stops on a mismatch, so the lines below read the expected size only when there is one.
        // They allow half a point because resolutions are stored as whole dots per metre.
        ASSERT_EQ(size.has_value(), c.expected.has_value()) << c.name;
        if (!size)
            continue;
        EXPECT_NEAR(size->width(), c.expected->width(), 0.5) << c.name;
        EXPECT_NEAR(size->height(), c.expected->height(), 0.5) << c.name;
    }
}

TEST(ImageLoaderDecode, LargePhotosBecomeOrientedThumbnails)
{
    const auto decoded = ImageLoader::decodeBytes(encode(photo(4000, 3000, 144), "jpg", QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(decoded.image.has_value());
    // The longer side is brought down from 4000 to 2400, a factor of 0.6, so 3000 becomes 1800,
    // and the turn makes it 1800 by 2400. The size in points stays 1500 by 2000, which means 1.2
    // pixels for each point.
    EXPECT_EQ(decoded.image->size(), QSize(1800, 2400));
    EXPECT_NEAR(decoded.image->deviceIndependentSize().width(), 1500, 0.5);
    EXPECT_NEAR(decoded.image->deviceIndependentSize().height(), 2000, 0.5);
    // The cost is the memory taken by the decoded pixels, not the size of the encoded file.
    EXPECT_EQ(decoded.cost, qint64(decoded.image->bytesPerLine()) * decoded.image->height());
    EXPECT_FALSE(decoded.data.has_value());

    const auto small = ImageLoader::decodeBytes(encode(photo(40, 20, 72), "png"));
    ASSERT_TRUE(small.image.has_value());
    // A picture below the limit keeps its pixels and is not enlarged.
    EXPECT_EQ(small.image->size(), QSize(40, 20));

    const QByteArray junk("not an image at all");
    const auto failed = ImageLoader::decodeBytes(junk);
    EXPECT_FALSE(failed.image.has_value());
    // When decoding fails the bytes are handed back unchanged and cost nothing, while a decoded
    // picture comes without them.
    EXPECT_EQ(failed.data, junk);
    EXPECT_EQ(failed.cost, 0);
}

class ImageLoaderLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        loader.onLoad = [this](const QUrl& url) { loaded.push_back(url); };
        loader.onRefused = [this](const QUrl& url) { refused.push_back(url); };
    }

    QUrl write(const QString& name, const QByteArray& bytes)
    {
        // The file is closed when this function returns, so its bytes are on disk before a loader
        // is given the URL.
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Asks until the load settles; the first request always answers nothing.
    std::optional<QImage> load(const QUrl& url)
    {
        // The URL must be one this loader has not loaded before, or this check fails. The wait
        // then ends with the next call of onLoad, whether the load worked or not.
        EXPECT_FALSE(loader.image(url).has_value());
        const auto before = loaded.size();
        EXPECT_TRUE(test::waitUntil([&] { return loaded.size() > before; }));
        return loader.image(url);
    }

    QTemporaryDir dir;
    ImageLoader loader;
    // Collects finished loads in order, including failed ones, since onLoad reports both.
    std::vector<QUrl> loaded;
    std::vector<QUrl> refused;
};

TEST_F(ImageLoaderLifecycle, LoadsOnceCachesAndKnowsTheSize)
{
    const QUrl url = write(QStringLiteral("a.png"), encode(photo(300, 100, 144), "png"));
    // The header is enough for a size before the image is loaded.
    const auto early = loader.naturalSize(url);
    ASSERT_TRUE(early.has_value());
    EXPECT_NEAR(early->width(), 150, 0.5);

    EXPECT_FALSE(loader.image(url).has_value());
    EXPECT_TRUE(loader.isLoading(url));
    EXPECT_FALSE(loader.image(url).has_value());  // no second load while one runs
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.empty(); }));
    // Gives a wrongly started second load the chance to report itself before the calls are
    // counted.
    test::processEvents();
    EXPECT_EQ(loaded.size(), 1u);
    const auto image = loader.image(url);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(300, 100));
    EXPECT_NEAR(loader.naturalSize(url)->height(), 50, 0.5);
    EXPECT_FALSE(loader.isLoading(url));
}

TEST_F(ImageLoaderLifecycle, FailuresAreRememberedAndReported)
{
    struct Case {
        const char* name;
        QUrl url;
    };
    // The test counts on nothing listening on port 9 of this machine, so that the connection fails
    // without any outside network. The @ signs in the data URL are not base64 letters.
    const Case cases[] = {
        {"missing file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")))},
        {"not an image", write(QStringLiteral("junk.png"), "plain text")},
        {"empty file", write(QStringLiteral("empty.png"), QByteArray())},
        {"bad data url", QUrl(QStringLiteral("data:image/png;base64,@@@@"))},
        {"unreachable host", QUrl(QStringLiteral("http://127.0.0.1:9/none.png"))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.url).has_value()) << c.name;
        EXPECT_TRUE(loader.hasFailed(c.url)) << c.name;
        // Counted before asking again: a second attempt would end in another call of onLoad and
        // raise the number.
        const auto calls = loaded.size();
        EXPECT_FALSE(loader.image(c.url).has_value()) << c.name;
        test::processEvents(std::chrono::milliseconds(20));
        EXPECT_EQ(loaded.size(), calls) << c.name << ": a failed URL is not tried again";
        EXPECT_FALSE(loader.naturalSize(c.url).has_value()) << c.name;
    }
    // A missing or unreadable picture is a failure but not a refusal, which the test with the
    // locked file covers.
    EXPECT_TRUE(refused.empty());
}

TEST_F(ImageLoaderLifecycle, DataUrlsAreDecodedFromTheirPayload)
{
    const QByteArray png = encode(photo(12, 8, 72), "png");
    // The URL goes through resolve first, which must leave the base64 text intact although a base
    // folder is given.
    const auto url = ImageLoader::resolve(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
                                          QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    ASSERT_TRUE(url.has_value());
    const auto image = load(*url);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(12, 8));
}

TEST_F(ImageLoaderLifecycle, FilesOverTheSizeLimitFail)
{
    const QByteArray png = encode(photo(64, 64, 72), "png");
    // The limit itself is allowed: one byte less than the file refuses it, and a limit equal to
    // its size lets it through.
    loader.limits.maxFileBytes = png.size() - 1;
    const QUrl big = write(QStringLiteral("big.png"), png);
    EXPECT_FALSE(load(big).has_value());
    EXPECT_TRUE(loader.hasFailed(big));
    loader.limits.maxFileBytes = png.size();
    // The first URL is remembered as failed and would not be tried again, so the same bytes go
    // into a file of another name.
    const QUrl fits = write(QStringLiteral("fits.png"), png);
    EXPECT_TRUE(load(fits).has_value());
}

TEST_F(ImageLoaderLifecycle, RefusedFilesCallBothCallbacks)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    const QUrl url = write(QStringLiteral("locked.png"), encode(photo(10, 10, 72), "png"));
    // An empty set of permissions takes away the owner's right to read as well.
    QFile::setPermissions(url.toLocalFile(), QFileDevice::Permissions());
    EXPECT_FALSE(load(url).has_value());
    // The refusal is reported once, and onLoad follows for the same URL, so code waiting for the
    // load to end is released here too.
    EXPECT_EQ(refused, std::vector<QUrl>{url});
    EXPECT_EQ(loaded.back(), url);
}

// A local web server: answers every request with `response`, or stays silent when it is empty;
// with a drip interval it sends the response one byte at a time, never falling silent for long.
class TinyServer {
public:
    explicit TinyServer(QByteArray response, int dripIntervalMs = 0)
        : response_(std::move(response))
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this, dripIntervalMs] {
            // One signal can stand for several waiting connections, so the queue is emptied in a
            // loop.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, dripIntervalMs] {
                    socket->readAll();
                    // The connection stays open without a byte sent, which leaves it to the
                    // client's time limit to end the transfer.
                    if (response_.isEmpty())
                        return;
                    if (dripIntervalMs <= 0) {
                        socket->write(response_);
                        // The connection closes after the bytes already written have been sent, so
                        // the response is not cut.
                        socket->disconnectFromHost();
                        return;
                    }
                    // The timer belongs to the socket and is deleted with it, so it cannot fire
                    // for a socket that no longer exists.
                    auto* drip = new QTimer(socket);
                    // The position must outlive this handler, so the timer's handler shares
                    // ownership of it.
                    auto sent = std::make_shared<qsizetype>(0);
                    QObject::connect(drip, &QTimer::timeout, socket, [this, socket, drip, sent] {
                        // Sends the byte at the current position and then moves on. When the
                        // position equals the size the last byte has been handed over and the
                        // connection can close.
                        socket->write(response_.mid((*sent)++, 1));
                        if (*sent >= response_.size()) {
                            drip->stop();
                            socket->disconnectFromHost();
                        }
                    });
                    drip->start(dripIntervalMs);
                });
            }
        });
        // No port is given, so the system picks a free one and several servers can run side by
        // side; url reads the number back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(QString::fromUtf8(path)));
    }

private:
    // Declared before the server and so destroyed after it: the sockets, with their timers, go
    // first and cannot read a response that is gone.
    QByteArray response_;
    QTcpServer server_;
};

QByteArray httpResponse(const char* status, const QByteArray& body)
{
    // The length announces how many bytes follow the blank line. HTTP/1.0 fits a server that
    // closes the connection after one response.
    return QByteArray("HTTP/1.0 ") + status + "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

TEST_F(ImageLoaderLifecycle, DownloadsAreDecodedWhateverTheirStatus)
{
    const QByteArray png = encode(photo(16, 9, 72), "png");
    TinyServer ok(httpResponse("200 OK", png));
    const auto image = load(ok.url("a.png"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(16, 9));
    const auto size = loader.naturalSize(ok.url("a.png"));
    ASSERT_TRUE(size.has_value());
    // 2835 dots per metre is about 72.009 dpi, so 16 pixels measure about 15.998 points.
    EXPECT_NEAR(size->width(), 16, 0.01);  // PNG stores 72 dpi as 2835 pixels per metre

    TinyServer missing(httpResponse("404 Not Found", png));
    // The bytes decide and not the status: an error page that is a picture is shown as one.
    EXPECT_TRUE(load(missing.url("b.png")).has_value());
}

TEST_F(ImageLoaderLifecycle, DownloadsStopAtTheirLimits)
{
    TinyServer silent{QByteArray()};
    // Set before both slow downloads. In 300 ms the dripping server sends about 15 bytes, which is
    // less than its status line.
    loader.limits.downloadTimeoutMs = 300;
    EXPECT_FALSE(load(silent.url("slow.png")).has_value());
    EXPECT_TRUE(loader.hasFailed(silent.url("slow.png")));

    // The time limit is wall time: a byte every 20 ms never leaves the transfer idle, and the
    // whole image would take seconds to arrive.
    TinyServer dripping(httpResponse("200 OK", encode(photo(16, 9, 72), "png")), 20);
    EXPECT_FALSE(load(dripping.url("drip.png")).has_value());
    EXPECT_TRUE(loader.hasFailed(dripping.url("drip.png")));

    const QByteArray png = encode(photo(64, 64, 72), "png");
    // This server sends its whole response at once, so it is the limit on bytes that has to stop
    // the download.
    TinyServer big(httpResponse("200 OK", png));
    loader.limits.maxFileBytes = png.size() / 2;
    EXPECT_FALSE(load(big.url("big.png")).has_value());
}

TEST(ImageLoaderTeardown, LoadsEndingAfterTheLoaderAreDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(photo(50, 50, 72).save(path));
    // Lives outside the block, so the callback's reference would stay valid even if it were called
    // after the loader is gone.
    bool called = false;
    {
        ImageLoader loader;
        loader.onLoad = [&](const QUrl&) { called = true; };
        EXPECT_FALSE(loader.image(QUrl::fromLocalFile(path)).has_value());
    }
    // The loader was destroyed with its load still under way. Running the event loop now would
    // deliver a late result, and the flag would show it.
    test::processEvents(std::chrono::milliseconds(200));
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zav
