#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zav {

// The bounded downloads of the remote images of one note, shared by the preview page and the
// rich-text composer: http and https only, one at a time, each distinct source once, each
// download stopped at its wall time and size limit, all of them within one overall time and
// byte budget. Lives for one request; main thread.
class RemoteImageDownloader {
public:
    struct Limits {
        std::chrono::milliseconds perDownload{15000};   // wall time of one download, not silence
        std::chrono::milliseconds allDownloads{30000};  // all downloads of one request together
        qint64 maxImageBytes = 32LL * 1024 * 1024;     // one image
        qint64 maxTotalBytes = 128LL * 1024 * 1024;    // all images of one request together
    };

    // Fetches one http(s) URL within a time and size limit; none on any failure. Replaces the
    // network when set (tests).
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url, std::chrono::milliseconds timeLimit,
        qint64 maxBytes)>;

    RemoteImageDownloader();
    explicit RemoteImageDownloader(Limits limits);
    ~RemoteImageDownloader();
    RemoteImageDownloader(const RemoteImageDownloader&) = delete;
    RemoteImageDownloader& operator=(const RemoteImageDownloader&) = delete;

    // The bytes of each source that downloaded, by source text. Sources that are not http or
    // https URLs are skipped; a source met again is not fetched again.
    QCoro::Task<std::map<QString, QByteArray>> downloadAll(QStringList sources);
    // One download; none when the source is no http(s) URL or the download fails.
    QCoro::Task<std::optional<QByteArray>> download(QString source, std::chrono::milliseconds timeLimit);

    Limits limits;
    Fetch fetch;

private:
    QCoro::Task<std::optional<QByteArray>> fetchFromNetwork(QUrl url, std::chrono::milliseconds timeLimit,
        qint64 maxBytes);

    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace zav
