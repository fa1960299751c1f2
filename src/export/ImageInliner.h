#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace zav {

// The images of one preview page as `data:` URLs, with the page's limits. Each distinct local
// file is checked, read and encoded once; each distinct bitmap is encoded once; every data URL
// written into the page is charged to one budget, past which images become placeholders.
// Lives for one page; main thread.
class ImageInliner {
public:
    struct Limits {
        qint64 maxFileBytes = 64LL * 1024 * 1024;   // a local image file larger than this is not read
        qint64 maxPageBytes = 128LL * 1024 * 1024;  // inlined image text of one page, all uses together
    };

    ImageInliner() = default;
    explicit ImageInliner(Limits limits)
        : limits_(limits)
    {
    }

    // A local image file as a data URL. Only a file whose extension names an image type, that is
    // a regular file (symlinks resolved) outside /proc, /sys and /dev, no larger than the file
    // limit, and whose bytes decode as an image; the MIME type comes from those bytes. None
    // otherwise.
    std::optional<QString> fileDataURL(const QUrl& fileURL);

    // "data:image/png;base64,..." of a bitmap; none for a null image or a failed encoding.
    std::optional<QString> pngDataURL(const QImage& image);

    // Takes one use of `dataURL` on the page out of the budget; false (nothing taken) when it
    // no longer fits.
    bool admit(const QString& dataURL);
    qint64 usedPageBytes() const { return used_; }

    const Limits& limits() const { return limits_; }

    // The MIME type of image bytes as their content says ("image/png"), when they decode as an
    // image of that type; none for anything else.
    static std::optional<QString> imageMimeType(const QByteArray& bytes);

    // The canonical path of a local file that may be read as an image: a regular file, not under
    // /proc, /sys or /dev. None otherwise.
    static std::optional<QString> readableImagePath(const QString& path);

    // At most `limit` bytes of a file; none when it holds more, or on a read error. Stops reading
    // one byte past the limit, whatever size the file reports.
    static std::optional<QByteArray> readBounded(const QString& path, qint64 limit);

private:
    Limits limits_;
    std::map<QString, std::optional<QString>> files_;   // by canonical path
    std::map<qint64, std::optional<QString>> bitmaps_;  // by QImage::cacheKey
    qint64 used_ = 0;
};

} // namespace zav
