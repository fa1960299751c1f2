/*
 * Loads images in the background and keeps them in a cost-limited cache. A request for an unknown
 * URL marks it as in flight and queues a load; the load awaits the decoding, and its result is
 * recorded back on the main thread before the callbacks run. Data URLs, downloads and local files
 * take different ways to their bytes but share one decoding step. That step reads the resolution
 * from the image header, so that bitmaps and measured sizes agree in points. A URL that failed is
 * remembered and not loaded again by the same loader.
 */
#include "render/ImageLoader.h"

#include "platform/MainActor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

// Also the assumed resolution when a header states none, which makes one pixel one point.
constexpr double pointsPerInch = 72.0;

struct Resolution {
    double x = pointsPerInch;
    double y = pointsPerInch;
};

// No bounds are checked here: the caller makes sure that four bytes exist from `at`.
quint32 readBigEndian32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

quint16 readBigEndian16(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

// PNG keeps its resolution in the pHYs chunk (pixels per metre when the unit is 1).
std::optional<Resolution> pngResolution(const QByteArray& head)
{
    // The first chunk follows the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte checksum.
    qsizetype at = 8;
    while (at + 8 <= head.size()) {
        const quint32 length = readBigEndian32(head, at);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "pHYs" && length >= 9 && at + 8 + 9 <= head.size()) {
            // Any other unit gives only the shape of a pixel, not its size.
            if (static_cast<uchar>(head[at + 16]) != 1)
                return std::nullopt;
            // A metre is 39.37 inches, hence the factor 0.0254: 5669 pixels per metre are about
            // 144 per inch.
            return Resolution{readBigEndian32(head, at + 8) * 0.0254, readBigEndian32(head, at + 12) * 0.0254};
        }
        // The resolution must come before the image data, so there is no point in searching past
        // it. A length greater than the whole head would lead outside it.
        if (type == "IDAT" || type == "IEND" || length > static_cast<quint32>(head.size()))
            return std::nullopt;
        // The 12 bytes are length, type and checksum, which the length field does not count.
        at += 12 + static_cast<qsizetype>(length);
    }
    return std::nullopt;
}

// JPEG keeps it in the JFIF segment (dots per inch for unit 1, per centimetre for unit 2).
std::optional<Resolution> jpegResolution(const QByteArray& head)
{
    // Skips the two-byte start marker. Each segment after it has 0xFF, a marker byte and a
    // two-byte length that includes itself.
    qsizetype at = 2;
    while (at + 4 <= head.size() && static_cast<uchar>(head[at]) == 0xFF) {
        const uchar marker = static_cast<uchar>(head[at + 1]);
        const quint16 length = readBigEndian16(head, at + 2);
        // 0xDA starts the compressed scan, where segments end. A length below 2 could not even
        // cover its own field.
        if (marker == 0xDA || length < 2)
            return std::nullopt;
        // The size 5 takes in the zero byte that ends the identifier. After it come two version
        // bytes, then the unit at offset 11 and the densities at 12 and 14.
        if (marker == 0xE0 && length >= 14 && at + 4 + 12 <= head.size() && head.mid(at + 4, 5) == QByteArray("JFIF", 5)) {
            const uchar unit = static_cast<uchar>(head[at + 11]);
            const double x = readBigEndian16(head, at + 12);
            const double y = readBigEndian16(head, at + 14);
            if (unit == 1)
                return Resolution{x, y};
            // 118 dots per centimetre give 299.72 per inch.
            if (unit == 2)
                return Resolution{x * 2.54, y * 2.54};
            return std::nullopt;
        }
        // A segment of length 16 takes 18 bytes, as its marker is not counted.
        at += 2 + length;
    }
    return std::nullopt;
}

Resolution headerResolution(const QByteArray& head)
{
    std::optional<Resolution> found;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        found = pngResolution(head);
    else if (head.startsWith("\xFF\xD8"))
        found = jpegResolution(head);
    Resolution resolution = found.value_or(Resolution{});
    // A header may state a density of 0; the floor of 1 keeps measure() from dividing by it.
    resolution.x = std::max(resolution.x, 1.0);
    resolution.y = std::max(resolution.y, 1.0);
    return resolution;
}

QNetworkAccessManager& network()
{
    // Created on first use and never deleted, so it is not torn down among the statics at exit. It
    // belongs to the thread of the first call, and downloads have to start there.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}


struct FileRead {
    std::optional<QByteArray> bytes;
    bool refused = false;
};

FileRead readLimited(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.error() == QFileDevice::PermissionsError};
    // One byte more than allowed tells a file that exactly meets the limit from a larger one,
    // without asking for its size.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return {};
    return {std::move(bytes), false};
}

} // namespace

std::optional<QByteArray> ImageLoader::dataURLBytes(const QUrl& url)
{
    // The encoded form keeps percent escapes intact, so the payload is unescaped exactly once
    // below.
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    // Without the marker the payload is the data itself: "data:,a%20b" gives "a b".
    if (!header.endsWith(";base64"))
        return payload;
    // Broken input fails as a whole instead of having its bad characters skipped.
    // "data:;base64,QUJD" gives "ABC".
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QUrl> ImageLoader::resolve(const QString& source, const std::optional<QUrl>& base)
{
    const QString text = source.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file")))
        return url;
    // An inline image carries its bytes; reading it as a file path would never find them.
    if (scheme == QLatin1String("data") && text.indexOf(QLatin1Char(',')) > 0)
        return QUrl(text);
    // A path that makes no valid file URL (such as "//[", read as a host) names nothing.
    const auto fileURL = [](const QString& path) -> std::optional<QUrl> {
        QUrl url = QUrl::fromLocalFile(path);
        if (!url.isValid())
            return std::nullopt;
        return url;
    };
    if (text.startsWith(QLatin1Char('/')))
        return fileURL(text);
    if (!base || base->isEmpty())
        return std::nullopt;
    QString folder = base->isLocalFile() ? base->toLocalFile() : base->path();
    // A base of "/notes/day.md" becomes the folder "/notes/day.md/", so callers pass the folder
    // and not the note.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // With the base "/notes/", the source "../img/a.png" becomes "/img/a.png".
    return fileURL(QDir::cleanPath(folder + text));
}

std::optional<QSizeF> ImageLoader::measure(QIODevice* device)
{
    if (device == nullptr)
        return std::nullopt;
    // Peeking leaves the position alone, so the reader below still starts at the header.
    const Resolution resolution = headerResolution(device->peek(256 * 1024));
    QImageReader reader(device);
    const QSize pixels = reader.size();
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return std::nullopt;
    // 1200 × 600 pixels at 144 DPI measure 600 × 300 points.
    QSizeF points(pixels.width() * pointsPerInch / resolution.x, pixels.height() * pointsPerInch / resolution.y);
    // The reader's size is the stored one, before orientation. The flag is part of both the 90 and
    // the 270 degree turns, mirrored or not.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        points.transpose();
    return points;
}

ImageLoader::Decoded ImageLoader::decodeBytes(const QByteArray& bytes)
{
    Decoded result;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        result.data = bytes;
        return result;
    }
    const auto size = measure(&buffer);
    // Measuring may have moved the position, and the second reader needs the first byte.
    buffer.seek(0);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize pixels = reader.size();
    if (!size || !pixels.isValid() || !reader.canRead()) {
        result.data = bytes;
        return result;
    }
    const int longest = std::max(pixels.width(), pixels.height());
    // Scaling happens before the orientation is applied, so the stored size is the right one to
    // scale: 4800 × 3000 becomes 2400 × 1500.
    if (longest > thumbnailMaxPixels)
        reader.setScaledSize(pixels.scaled(thumbnailMaxPixels, thumbnailMaxPixels, Qt::KeepAspectRatio));
    // The bitmap comes out oriented, as does the measured size, so their widths can be compared:
    // 1200 pixels for 600 points give a ratio of 2. A width of zero is refused because it is the
    // divisor.
    QImage thumbnail = reader.read();
    if (thumbnail.isNull() || !(size->width() > 0)) {
        result.data = bytes;
        return result;
    }
    // The bitmap keeps its pixels; its logical size is the natural size in points.
    thumbnail.setDevicePixelRatio(thumbnail.width() / size->width());
    result.cost = static_cast<qint64>(thumbnail.bytesPerLine()) * thumbnail.height();
    result.image = std::move(thumbnail);
    return result;
}

namespace {

// Plain functions make the futures: temporaries and captures inside a co_await expression are
// where GCC 12 coroutines go wrong.
QFuture<ImageLoader::Decoded> decodeInBackground(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)] { return ImageLoader::decodeBytes(bytes); });
}

QFuture<ImageLoader::Decoded> readInBackground(QString path, qint64 limit)
{
    // The path is moved into the task, which may run after this function has returned; reading the
    // file happens on the worker as well.
    return QtConcurrent::run([path = std::move(path), limit] {
        const FileRead read = readLimited(path, limit);
        if (!read.bytes) {
            ImageLoader::Decoded failed;
            failed.refused = read.refused;
            return failed;
        }
        return ImageLoader::decodeBytes(*read.bytes);
    });
}

QNetworkReply* startDownload(const QUrl& url, const ImageLoader::Limits& limits)
{
    QNetworkRequest request(url);
    QNetworkReply* reply = network().get(request);
    // Wall time from the start, not silence: a server that sends a byte now and then is cut off.
    auto* wallClock = new QTimer(reply);
    // The reply owns the timer, so the timer cannot fire once the reply is gone.
    wallClock->setSingleShot(true);
    wallClock->setTimerType(Qt::PreciseTimer);
    QObject::connect(wallClock, &QTimer::timeout, reply, [reply] { reply->abort(); });
    wallClock->start(limits.downloadTimeoutMs);
    const qint64 limit = limits.maxFileBytes;
    // Stops an oversized body while it arrives instead of after it has filled memory.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit)
            reply->abort();
    });
    return reply;
}

} // namespace

QCoro::Task<ImageLoader::Decoded> ImageLoader::decode(QUrl url, Limits limits)
{
    // The URL and limits are taken by value because a coroutine outlives the caller's arguments
    // once it suspends.
    QFuture<Decoded> work;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        std::optional<QByteArray> bytes = ImageLoader::dataURLBytes(url);
        if (!bytes)
            co_return Decoded{};
        work = decodeInBackground(std::move(*bytes));
    } else if (!url.isLocalFile()) {
        QNetworkReply* reply = startDownload(url, limits);
        co_await qCoro(reply).waitForFinished();
        // Deletion waits for the event loop, so the error and the body can still be read below.
        reply->deleteLater();
        // The status is not examined: an error page that arrives is decoded like anything else
        // (and fails as an image); only a transfer that broke off gives nothing.
        const QNetworkReply::NetworkError error = reply->error();
        // An aborted download ends with a cancellation error, which lies outside this range and
        // therefore gives nothing.
        const bool statusOnly = error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
        if (error != QNetworkReply::NoError && !statusOnly)
            co_return Decoded{};
        QByteArray bytes = reply->readAll();
        // Weighs the finished body itself, so the limit does not depend on a progress signal
        // having come in time.
        if (bytes.size() > limits.maxFileBytes)
            co_return Decoded{};
        work = decodeInBackground(std::move(bytes));
    } else {
        work = readInBackground(url.toLocalFile(), limits.maxFileBytes);
    }
    Decoded decoded = co_await work;
    co_return decoded;
}

ImageLoader::ImageLoader(qint64 cacheCostLimit, QObject* parent)
    : QObject(parent)
    , cache_(cacheCostLimit)
{
}

ImageLoader::~ImageLoader()
{
    if (grantObserver)
        QObject::disconnect(grantObserver);
}

std::optional<QImage> ImageLoader::image(const QUrl& url)
{
    assertMainActor("ImageLoader::image");
    if (const QImage* cached = cache_.object(url))
        return *cached;
    // Repeated draws end here while a load runs or after it failed.
    if (failed_.contains(url) || inflight_.contains(url))
        return std::nullopt;
    // Marked before the load is posted, so a second call in the meantime does not queue another.
    inflight_.insert(url);
    // Started from the event loop so that callbacks never run inside the caller's draw.
    postToMain([self = QPointer<ImageLoader>(this), url] {
        if (self)
            self->load(url);
    });
    return std::nullopt;
}

QCoro::Task<> ImageLoader::load(QUrl url)
{
    // The loader may be destroyed while the decoding runs. decode() is static and has its own copy
    // of the limits, so only the recording needs the loader.
    QPointer<ImageLoader> self(this);
    QCoro::Task<Decoded> work = decode(url, limits);
    Decoded decoded = co_await work;
    if (self)
        self->finish(url, std::move(decoded));
}

void ImageLoader::finish(const QUrl& url, Decoded decoded)
{
    // Cleared first, so that callbacks no longer see the URL as loading.
    inflight_.remove(url);
    std::optional<QImage> image = std::move(decoded.image);
    qint64 cost = decoded.cost;
    // Raw bytes mean that the worker made no bitmap; this second attempt decodes them at full
    // size, without the header's resolution.
    if (!image && decoded.data) {
        QImage made = QImage::fromData(*decoded.data);
        if (!made.isNull()) {
            cost = static_cast<qint64>(made.bytesPerLine()) * made.height();
            image = std::move(made);
        }
    }
    if (image && !image->isNull()) {
        // Sizes are kept apart from the cache, so a layout still knows them after the bitmap was
        // evicted.
        sizes_[url.toString(QUrl::FullyEncoded)] = image->deviceIndependentSize();
        // The cache takes ownership of the new object; the cost is at least 1 so that each entry
        // counts towards the limit.
        cache_.insert(url, new QImage(*image), static_cast<qsizetype>(std::max<qint64>(cost, 1)));
    } else {
        failed_.insert(url);
        if (decoded.refused && onRefused)
            onRefused(url);
    }
    if (onLoad)
        onLoad(url);
}

std::optional<QSizeF> ImageLoader::naturalSize(const QUrl& url)
{
    assertMainActor("ImageLoader::naturalSize");
    const QString key = url.toString(QUrl::FullyEncoded);
    if (const auto it = sizes_.find(key); it != sizes_.end())
        return it->second;
    if (!url.isLocalFile() || failed_.contains(url))
        return std::nullopt;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads the header on the calling thread. A failed measurement is not remembered, so the next
    // call tries again.
    const auto size = measure(&file);
    if (size)
        sizes_[key] = *size;
    return size;
}

} // namespace zav
