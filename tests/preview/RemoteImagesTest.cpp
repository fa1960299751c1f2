/*
 * Downloads a note's remote images from a small HTTP server in the same process and checks the
 * resulting map from source URL to data URL. Tests fill server.answers first, then call
 * inlineRemoteImages, and afterwards read server.requests to see what was really asked for. Server
 * and controller share one thread, so the server can answer only while QCoro::waitFor runs the
 * event loop. The limits on the controller are set before each call and kept short, as silent
 * answers use them up in full.
 */
#include "preview/PreviewViewController.h"

#include "PreviewTestSupport.h"
#include "platform/syntax/SyntaxDocument.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A small HTTP server with one answer per path; it counts the requests.
class ImageServer : public QObject {
public:
    // Tests fill this by position, as in {"image/png", png, false, -1, 20}, so the order of the
    // fields must not change.
    struct Answer {
        QByteArray contentType; // empty: no Content-Type header
        QByteArray body;
        bool silent = false;    // never answers
        // A negative value announces the true size of the body. Any other value is sent as it
        // stands, which lets a small body claim to be huge.
        qint64 announcedLength = -1;
        int dripIntervalMs = 0; // sends one byte at this interval, never silent for long
    };

    ImageServer()
    {
        // With no port given the system picks a free one, which url() then reads back, so parallel
        // runs do not collide.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them all.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
    }

    // Keys are paths without the leading slash, here and in requests.
    std::map<QByteArray, Answer> answers;
    std::map<QByteArray, int> requests;

private:
    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        // "GET /typed.png HTTP/1.1" split at spaces has "/typed.png" as part 1, and mid(1) drops
        // the slash. A line without a second part gives an empty path and ends in the 404 answer.
        const QByteArray path = request.split(' ').value(1).mid(1);
        // Counted before the lookup, so missing and silent paths are counted as well.
        ++requests[path];
        const auto found = answers.find(path);
        if (found == answers.end()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const Answer& a = found->second;
        // The socket stays open without a byte sent, so only the client's own time limit can end
        // the download.
        if (a.silent)
            return;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (!a.contentType.isEmpty())
            head += "Content-Type: " + a.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(a.announcedLength >= 0 ? a.announcedLength : a.body.size()) + "\r\n\r\n";
        if (a.dripIntervalMs <= 0) {
            socket->write(head + a.body);
            // Qt closes the connection only after the pending bytes are written, so the answer is
            // not cut short.
            socket->disconnectFromHost();
            return;
        }
        // The timer is a child of the socket and goes away with it when the client gives up
        // halfway.
        auto* drip = new QTimer(socket);
        const QByteArray all = head + a.body;
        // The lambda's own captures are constant, so the position lives behind a shared pointer.
        // The bytes are captured as a copy and do not depend on the answers map.
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, all] {
            socket->write(all.mid((*sent)++, 1));
            if (*sent >= all.size()) {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(a.dripIntervalMs);
    }

    QTcpServer server_;
};

} // namespace

TEST(RemoteImages, DownloadsEachImageAsADataURL)
{
    ImageServer server;
    const QByteArray png = test::pngBytes(Qt::red);
    const QString base64 = QString::fromLatin1(png.toBase64());
    server.answers["typed.png"] = {"image/png; charset=binary", png};
    server.answers["untyped.png"] = {"", png};
    server.answers["untyped.blob"] = {"", png};
    server.answers["text.png"] = {"image/png", "not an image"};
    // Announces 2^40 bytes, far above the limit of 1,048,576 set below, so it is refused although
    // the real body is a small valid picture.
    server.answers["huge.png"] = {"image/png", png, false, 1LL << 40};
    server.answers["silent.png"] = {"", {}, true};

    // Eight images but seven sources, because %1 appears twice.
    const QString markdown = QStringLiteral("![a](%1) ![b](%1) ![c](%2) ![d](%3) ![e](%4) ![f](%5) ![g](%6) ![h](%7)")
                                 .arg(server.url(QStringLiteral("typed.png")), server.url(QStringLiteral("untyped.png")),
                                     server.url(QStringLiteral("untyped.blob")), server.url(QStringLiteral("text.png")),
                                     server.url(QStringLiteral("missing.png")), server.url(QStringLiteral("huge.png")),
                                     server.url(QStringLiteral("silent.png")));
    const auto document = SyntaxDocument::parse(markdown);
    PreviewViewController controller;
    controller.downloadTimeLimit = std::chrono::milliseconds(1500);
    controller.maxImageBytes = 1024 * 1024;
    const auto images = QCoro::waitFor(controller.inlineRemoteImages(document.root()));

    // Failed downloads have no entry at all. That covers text.png, whose bytes are no image
    // despite its declared type, and the missing, huge and silent ones.
    const std::map<QString, QString> expected = {
        {server.url(QStringLiteral("typed.png")), QStringLiteral("data:image/png;base64,") + base64},
        {server.url(QStringLiteral("untyped.png")), QStringLiteral("data:image/png;base64,") + base64},
        // The type comes from the bytes, not from the name or the server.
        {server.url(QStringLiteral("untyped.blob")), QStringLiteral("data:image/png;base64,") + base64},
    };
    EXPECT_EQ(images, expected);
    EXPECT_EQ(server.requests["typed.png"], 1); // used twice, downloaded once
    EXPECT_EQ(server.requests["silent.png"], 1);
}

TEST(RemoteImages, DownloadsStopAtWallTimeAndShareOneDeadline)
{
    ImageServer server;
    const QByteArray png = test::pngBytes(Qt::red);
    // A byte every 20 ms: never idle, and seconds in all.
    server.answers["drip.png"] = {"image/png", png, false, -1, 20};
    server.answers["silent1.png"] = {"", {}, true};
    server.answers["silent2.png"] = {"", {}, true};
    server.answers["silent3.png"] = {"", {}, true};
    server.answers["quick.png"] = {"image/png", png};

    PreviewViewController controller;
    // In 400 ms at one byte per 20 ms about 20 bytes arrive, which is not even the whole response
    // header.
    controller.downloadTimeLimit = std::chrono::milliseconds(400);
    const auto dripping = SyntaxDocument::parse(QStringLiteral("![d](%1) ![q](%2)").arg(server.url(QStringLiteral("drip.png")),
        server.url(QStringLiteral("quick.png"))));
    const auto dripped = QCoro::waitFor(controller.inlineRemoteImages(dripping.root()));
    EXPECT_EQ(dripped.count(server.url(QStringLiteral("drip.png"))), 0u);
    // The quick image comes after the dripping one and still succeeds: one download's timeout does
    // not end the others.
    EXPECT_EQ(dripped.count(server.url(QStringLiteral("quick.png"))), 1u);

    // Two silent servers use up the shared time (one whole limit, then what is left); the third
    // image is never asked for.
    controller.downloadTimeLimit = std::chrono::milliseconds(1000);
    // silent1 uses 1000 of the 1500 ms, silent2 gets the remaining 500, and nothing is left for
    // silent3.
    controller.allDownloadsTimeLimit = std::chrono::milliseconds(1500);
    const auto silent = SyntaxDocument::parse(QStringLiteral("![1](%1) ![2](%2) ![3](%3)").arg(server.url(QStringLiteral("silent1.png")),
        server.url(QStringLiteral("silent2.png")), server.url(QStringLiteral("silent3.png"))));
    EXPECT_TRUE(QCoro::waitFor(controller.inlineRemoteImages(silent.root())).empty());
    EXPECT_EQ(server.requests["silent1.png"], 1);
    EXPECT_EQ(server.requests["silent2.png"], 1);
    EXPECT_EQ(server.requests["silent3.png"], 0);
}
