#include "export/RemoteImageDownloader.h"

#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <optional>

using namespace zav;

namespace {

// A port on the loopback interface that nothing listens on: taken, then given back.
quint16 closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QCoro::Task<> downloadInto(RemoteImageDownloader* downloader, QString url, std::chrono::milliseconds limit,
    std::optional<std::optional<QByteArray>>* result)
{
    *result = co_await downloader->download(std::move(url), limit);
}

} // namespace

// A connection that cannot be made, or that the server ends before answering, fails the
// download at once: it never waits for the download's own time limit (two minutes here).
TEST(RemoteImageDownloaderConnections, AConnectionThatCannotBeMadeFailsAtOnce)
{
    // Accepts every connection and closes it before a byte is sent.
    QTcpServer hangingUp;
    ASSERT_TRUE(hangingUp.listen(QHostAddress::LocalHost));
    QObject::connect(&hangingUp, &QTcpServer::newConnection, &hangingUp, [&hangingUp] {
        while (QTcpSocket* socket = hangingUp.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    const quint16 closed = closedLoopbackPort();
    ASSERT_NE(closed, 0);

    struct DownloaderCase {
        const char* name;
        QString url;
    };
    const DownloaderCase cases[] = {
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1/picture.png").arg(closed)},
        {"nothing listens, https", QStringLiteral("https://127.0.0.1:%1/picture.png").arg(closed)},
        {"the server hangs up", QStringLiteral("http://127.0.0.1:%1/picture.png").arg(hangingUp.serverPort())},
    };
    const std::chrono::minutes limit(2);
    for (const DownloaderCase& c : cases) {
        RemoteImageDownloader downloader({limit, limit, 1024 * 1024, 1024 * 1024});
        std::optional<std::optional<QByteArray>> result;
        auto task = downloadInto(&downloader, c.url, limit, &result);
        // Far below the download's own limit: only a failure reported at once ends it in time.
        const bool endedAtOnce = test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30));
        EXPECT_TRUE(endedAtOnce) << c.name;
        // The download and its result outlive the wait either way.
        if (!endedAtOnce)
            test::waitUntil([&] { return result.has_value(); }, limit + std::chrono::seconds(30));
        ASSERT_TRUE(result) << c.name;
        EXPECT_FALSE(result->has_value()) << c.name;
    }
}
