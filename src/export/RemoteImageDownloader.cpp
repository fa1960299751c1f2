#include "export/RemoteImageDownloader.h"

#include "platform/MainActor.h"

#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <set>

namespace zav {

namespace {

bool isLoopbackHost(const QString& host)
{
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Whether this machine has a network a connection to `host` could take: the loopback interface
// for a loopback host, else an interface that is up, is no loopback and has an address beyond
// its own link. Without one a connection cannot be made, and the download fails at once instead
// of waiting for name servers or connections that never answer.
bool hasNetworkFor(const QString& host)
{
    const bool loopback = isLoopbackHost(host);
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& candidate : interfaces) {
        const auto flags = candidate.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack) != loopback)
            continue;
        for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
            if (loopback || !entry.ip().isLinkLocal())
                return true;
        }
    }
    return false;
}

} // namespace

RemoteImageDownloader::RemoteImageDownloader() = default;

RemoteImageDownloader::RemoteImageDownloader(Limits limits)
    : limits(limits)
{
}

RemoteImageDownloader::~RemoteImageDownloader() = default;

QCoro::Task<std::map<QString, QByteArray>> RemoteImageDownloader::downloadAll(QStringList sources)
{
    assertMainActor("RemoteImageDownloader::downloadAll");
    std::map<QString, QByteArray> images;
    std::set<QString> tried;
    const QDeadlineTimer deadline(limits.allDownloads, Qt::PreciseTimer);
    qint64 downloaded = 0;
    for (const QString& source : sources) {
        if (!tried.insert(source).second)
            continue;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (deadline.hasExpired() || remaining.count() <= 0 || downloaded >= limits.maxTotalBytes)
            break;
        auto data = co_await download(source, std::min(limits.perDownload, remaining));
        if (!data)
            continue;
        downloaded += data->size();
        images[source] = std::move(*data);
    }
    co_return images;
}

QCoro::Task<std::optional<QByteArray>> RemoteImageDownloader::download(QString source,
    std::chrono::milliseconds timeLimit)
{
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return std::nullopt;
    const qint64 limit = limits.maxImageBytes;
    // Separate statements: a co_await inside a conditional expression is miscompiled by GCC 12.
    std::optional<QByteArray> data;
    if (fetch)
        data = co_await fetch(url, timeLimit, limit);
    else
        data = co_await fetchFromNetwork(url, timeLimit, limit);
    // Whatever fetched it, an empty or oversized answer is no image.
    if (!data || data->isEmpty() || data->size() > limit)
        co_return std::nullopt;
    co_return data;
}

QCoro::Task<std::optional<QByteArray>> RemoteImageDownloader::fetchFromNetwork(QUrl url,
    std::chrono::milliseconds timeLimit, qint64 limit)
{
    if (!hasNetworkFor(url.host()))
        co_return std::nullopt;
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = network_->get(request);
    // Wall time, not silence: a server that sends a byte now and then is cut off all the same.
    QTimer wallClock;
    wallClock.setSingleShot(true);
    wallClock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wallClock, &QTimer::timeout, reply, [reply] {
        if (reply)
            reply->abort();
    });
    wallClock.start(timeLimit);
    // A server that sends more than an image may hold is cut off.
    const auto announcedTooLarge = [limit](QNetworkReply* r) {
        return r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, announcedTooLarge] {
        if (reply && announcedTooLarge(reply))
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (reply && (received > limit || total > limit))
            reply->abort();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    wallClock.stop();
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError || announcedTooLarge(reply))
        co_return std::nullopt;
    co_return reply->readAll();
}

} // namespace zav
