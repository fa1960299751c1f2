/*
 * Turns local image files and bitmaps into base64 data URLs and counts what a page has taken. A
 * file passes a chain of checks, from its extension through its canonical path and bounded read to
 * a full decode, and a failed check ends in nullopt. Outcomes are kept by canonical path or cache
 * key, so a repeated image costs a map lookup. Building a URL charges nothing; only admit() moves
 * the budget.
 */
#include "export/ImageInliner.h"

#include "platform/MainActor.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

namespace zav {

namespace {

// Expects a path with symlinks already resolved, since a link elsewhere that points into /proc
// would not match by its own name.
bool isUnderSystemFolder(const QString& canonicalPath)
{
    // Their files report sizes that are not theirs and read as whatever the kernel says.
    static const QStringList folders = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
    for (const QString& folder : folders) {
        // The added slash matches whole folder names: /dev/x.png matches, /devices/x.png does not.
        if (canonicalPath == folder || canonicalPath.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString mimeTypeOfExtension(const QString& extension)
{
    static const QMimeDatabase database;
    if (extension.isEmpty())
        return QString();
    return database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension).name();
}

} // namespace

std::optional<QString> ImageInliner::readableImagePath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || isUnderSystemFolder(canonical))
        return std::nullopt;
    const QFileInfo info(canonical);
    if (!info.isFile())
        return std::nullopt;
    return canonical;
}

std::optional<QByteArray> ImageInliner::readBounded(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (!file.isSequential() && file.size() > limit)
        return std::nullopt;
    // Asking for one byte more tells a full file from one too long: with limit 10, 10 bytes pass
    // and 11 fail.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<QString> ImageInliner::imageMimeType(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    static const QMimeDatabase database;
    const QString type = database.mimeTypeForData(bytes).name();
    if (!type.startsWith(QLatin1String("image/")))
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A matching signature is not enough; the data must also decode.
    if (reader.format().isEmpty() || reader.read().isNull())
        return std::nullopt;
    return type;
}

std::optional<QString> ImageInliner::fileDataURL(const QUrl& fileURL)
{
    assertMainActor("ImageInliner::fileDataURL");
    if (!fileURL.isLocalFile())
        return std::nullopt;
    // A file whose name says it is no image is not opened at all.
    if (!mimeTypeOfExtension(QFileInfo(fileURL.toLocalFile()).suffix()).startsWith(QLatin1String("image/")))
        return std::nullopt;
    const auto path = readableImagePath(fileURL.toLocalFile());
    if (!path)
        return std::nullopt;
    // A stored nullopt counts as found, so a file that failed once is not read again.
    if (const auto known = files_.find(*path); known != files_.end())
        return known->second;
    std::optional<QString> url;
    if (const auto bytes = readBounded(*path, limits_.maxFileBytes)) {
        if (const auto type = imageMimeType(*bytes))
            url = QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
    }
    files_.emplace(*path, url);
    return url;
}

std::optional<QString> ImageInliner::pngDataURL(const QImage& image)
{
    assertMainActor("ImageInliner::pngDataURL");
    if (image.isNull())
        return std::nullopt;
    if (const auto known = bitmaps_.find(image.cacheKey()); known != bitmaps_.end())
        return known->second;
    std::optional<QString> url;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "PNG") && !bytes.isEmpty())
        url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    bitmaps_.emplace(image.cacheKey(), url);
    return url;
}

bool ImageInliner::admit(const QString& dataURL)
{
    const qint64 size = dataURL.size();
    // Comparing with the remainder avoids an overflowing sum. With 100 allowed and 60 used, 40
    // fits and 41 is refused.
    if (size > limits_.maxPageBytes - used_)
        return false;
    used_ += size;
    return true;
}

} // namespace zav
