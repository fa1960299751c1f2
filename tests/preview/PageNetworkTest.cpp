// A note received from someone else must not make the preview page reach the network: every way
// HTML and CSS have of fetching an image or a style is tried against a logging server.
#include "platform/quicklook/QuickLookHost.h"
#include "preview/PreviewViewController.h"

#include "PreviewTestSupport.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Answers every path with a PNG, except the Markdown image's, whose answer is no image (so the
// preview's own download refuses it). Logs each request's path and whether the web engine sent it.
class LoggingServer : public QObject {
public:
    struct Request {
        QByteArray path;
        bool fromWebView = false;
    };

    LoggingServer()
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    std::vector<Request> requests;

    QStringList webViewPaths() const
    {
        QStringList paths;
        for (const Request& request : requests) {
            if (request.fromWebView)
                paths << QString::fromLatin1(request.path);
        }
        return paths;
    }

private:
    void answer(QTcpSocket* socket)
    {
        const QByteArray head = socket->readAll();
        const QByteArray path = head.split(' ').value(1);
        requests.push_back({path, head.contains("QtWebEngine") || head.contains("Chrome/")});
        const QByteArray body = path == "/md.png" ? QByteArray("this is no image") : test::pngBytes(Qt::blue);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

// One construct per way of fetching, each at its own path; blocks separated by blank lines so
// each stays raw HTML.
QByteArray hostileNote(const QString& base)
{
    QString note = QStringLiteral(
        "# Hostile\n\n"
        "<img src=\"B/raw.png\">\n\n"
        "<img srcset=\"B/srcset.png 1x, B/srcset2.png 2x\" alt=\"s\">\n\n"
        "<picture><source srcset=\"B/picture.png\"><img alt=\"p\"></picture>\n\n"
        "<svg width=\"20\" height=\"20\"><image href=\"B/svg.png\" width=\"20\" height=\"20\"/></svg>\n\n"
        "<video poster=\"B/poster.png\" width=\"20\" height=\"20\"></video>\n\n"
        "<input type=\"image\" src=\"B/input.png\">\n\n"
        "<table background=\"B/table.png\"><tr><td>cell</td></tr></table>\n\n"
        "<div style=\"background-image: url(B/style.png); width: 20px; height: 20px\">x</div>\n\n"
        "<style>body { background-image: url(B/sheet.png); }\n"
        "input[type=image] { border-image: url(B/selector.png) 1; }\n"
        "@import url(B/import.css);\n"
        "@font-face { font-family: f; src: url(B/font.woff); } p { font-family: f; }</style>\n\n"
        "<link rel=\"preload\" as=\"image\" href=\"B/preload.png\">\n\n"
        "<link rel=\"stylesheet\" href=\"B/linked.css\">\n\n"
        "<link rel=\"prefetch\" href=\"B/prefetch.png\">\n\n"
        "<iframe srcdoc=\"<img src='B/iframe.png'>\" width=\"40\" height=\"40\"></iframe>\n\n"
        "<object data=\"B/object.png\" width=\"20\" height=\"20\"></object>\n\n"
        "<audio src=\"B/audio.mp3\" autoplay></audio>\n\n"
        "A refused remote image: ![md](B/md.png)\n");
    note.replace(QStringLiteral("B/"), base + QLatin1Char('/'));
    return note.toUtf8();
}

} // namespace

TEST(PageNetwork, TheWebViewFetchesNothingWithOrWithoutASnapshot)
{
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "with --png" : "shown in the web view, as in the window");
        LoggingServer server;
        QTemporaryDir folder;
        const QString note = test::writeNote(folder.path(), QStringLiteral("hostile.md"), hostileNote(server.base()));
        PreviewViewController controller;
        if (snapshot) {
            QuickLookHost::Options options;
            options.input = note;
            options.output = QDir(folder.path()).filePath(QStringLiteral("hostile.html"));
            options.png = QDir(folder.path()).filePath(QStringLiteral("hostile.png"));
            QString printed;
            QString errors;
            QTextStream out(&printed);
            QTextStream err(&errors);
            ASSERT_EQ(QuickLookHost::run(controller, options, out, err), QuickLookHost::success) << errors.toStdString();
        } else {
            bool done = false;
            controller.preparePreviewOfFile(note, [&](const std::optional<PreviewingController::Error>& error) {
                EXPECT_FALSE(error.has_value());
                done = true;
            });
            ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
            controller.webView()->widget()->resize(1024, 2000);
            controller.webView()->widget()->show();
        }
        // Lazy and late fetches get their chance.
        test::processEvents(std::chrono::milliseconds(1500));

        bool read = false;
        int images = 0;
        controller.webView()->runJavaScript(QStringLiteral("document.querySelectorAll('img').length"),
            [&](const QVariant& value) {
                images = value.toInt();
                read = true;
            });
        ASSERT_TRUE(test::waitUntil([&] { return read; }));
        EXPECT_GE(images, 4); // the page did load its elements

        EXPECT_EQ(server.webViewPaths(), QStringList());
        // The preview's own download asked once and kept nothing; its element stays, loading nothing.
        const auto own = std::count_if(server.requests.begin(), server.requests.end(),
            [](const LoggingServer::Request& r) { return !r.fromWebView && r.path == "/md.png"; });
        EXPECT_EQ(own, 1);
        EXPECT_TRUE(controller.webView()->loadedHTML().contains(QStringLiteral("<img src=\"") + server.base()
            + QStringLiteral("/md.png\" alt=\"md\">")));
    }
}
