#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_map>

class QIODevice;

namespace zav {

// Finds, loads, decodes and caches the images that Markdown image references point to.
// `resolve` is stateless; a loader object serves the editor's inline image previews: it answers
// from its cache and never waits, decodes on a worker thread and records results on the main
// thread, then calls `onLoad`. Used on the main thread.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    // Largest side of a decoded bitmap, in pixels.
    static constexpr int thumbnailMaxPixels = 2400;

    struct Limits {
        qint64 maxFileBytes = 64 * 1024 * 1024;   // local files and downloads larger than this fail
        int downloadTimeoutMs = 30000;            // a download still running this long after its start fails
    };

    // The result of one background decode.
    struct Decoded {
        std::optional<QImage> image;      // device pixel ratio set so its logical size is in points
        std::optional<QByteArray> data;   // the raw bytes, when no image was made from them
        qint64 cost = 0;                  // bytes of the decoded bitmap
        bool refused = false;             // reading a local file was refused for lack of permission
    };

    // Turns an image reference's source into a URL: web, file and data URLs as written, an
    // absolute path as a file URL, a relative path (or anything else) as a file below `base`
    // (the base itself when it ends in "/", else a folder made of its path). None when blank or
    // relative without a base.
    static std::optional<QUrl> resolve(const QString& source, const std::optional<QUrl>& base);

    // The payload of a data: URL ("data:[type][;base64],payload"); none when it has no comma
    // or its Base64 is broken.
    static std::optional<QByteArray> dataURLBytes(const QUrl& url);

    // Natural size in points from an image header: pixel size × 72 / DPI (72 when unstated),
    // width and height swapped for quarter-turn orientations. The device is only peeked at.
    static std::optional<QSizeF> measure(QIODevice* device);

    // Reads or downloads the URL and decodes it, the bitmap work on a worker thread.
    static QCoro::Task<Decoded> decode(QUrl url, Limits limits);
    // The decoding step alone, for bytes already read; safe on any thread.
    static Decoded decodeBytes(const QByteArray& bytes);

    explicit ImageLoader(qint64 cacheCostLimit = 256 * 1024 * 1024, QObject* parent = nullptr);
    ~ImageLoader() override;

    // The cached image; none while it loads, after it failed, or when this call starts its load.
    std::optional<QImage> image(const QUrl& url);
    // Natural size in points; a local file's header is read when the image is not loaded yet.
    std::optional<QSizeF> naturalSize(const QUrl& url);

    bool hasFailed(const QUrl& url) const { return failed_.contains(url); }
    bool isLoading(const QUrl& url) const { return inflight_.contains(url); }

    Limits limits;
    std::function<void(const QUrl&)> onLoad;     // after every finished load, success or failure
    std::function<void(const QUrl&)> onRefused;  // reading a local file was not permitted
    QMetaObject::Connection grantObserver;        // the owner's access-granted hook; cut when the loader goes

private:
    QCoro::Task<> load(QUrl url);
    void finish(const QUrl& url, Decoded decoded);

    QCache<QUrl, QImage> cache_;
    std::unordered_map<QString, QSizeF> sizes_;  // by the URL's full text
    QSet<QUrl> failed_;
    QSet<QUrl> inflight_;
};

} // namespace zav
