/*
 * Translates platform type names into queries on Qt's MIME data. Listing the types, reading
 * strings and reading bytes share the mapping in Pasteboard::mimeType(), while text, HTML, decoded
 * images and URLs also go through Qt's own accessors. A null data pointer behaves like an empty
 * pasteboard.
 */
#include "platform/PasteboardContents.h"

#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

namespace zav {

QStringList PasteboardContents::types() const
{
    QStringList types;
    if (!data_)
        return types;
    if (data_->hasText())
        types << Pasteboard::stringType;
    if (data_->hasHtml())
        types << Pasteboard::htmlType;
    if (data_->hasFormat(Pasteboard::mimeType(Pasteboard::tabSeparatedType)))
        types << Pasteboard::tabSeparatedType;
    // A decoded image counts as PNG because data() can encode it on request.
    if (data_->hasFormat(Pasteboard::mimeType(Pasteboard::pngType)) || data_->hasImage())
        types << Pasteboard::pngType;
    if (data_->hasFormat(Pasteboard::mimeType(Pasteboard::tiffType)))
        types << Pasteboard::tiffType;
    // Tests the filtered list, so a clipboard with only web links does not report file URLs.
    if (!fileURLs().empty())
        types << Pasteboard::fileURLType;
    for (const QString& archive : {Pasteboard::webArchiveType, Pasteboard::legacyWebArchiveType})
        if (data_->hasFormat(Pasteboard::mimeType(archive)))
            types << archive;
    return types;
}

std::optional<QString> PasteboardContents::string(const QString& type) const
{
    if (!data_)
        return std::nullopt;
    if (type == Pasteboard::stringType)
        return data_->hasText() ? std::optional<QString>(data_->text()) : std::nullopt;
    if (type == Pasteboard::htmlType)
        return data_->hasHtml() ? std::optional<QString>(data_->html()) : std::nullopt;
    // The remaining types are decoded as UTF-8, matching how Pasteboard writes them. For file URLs
    // this gives the raw URI list, without the filtering of fileURLs().
    const std::optional<QByteArray> bytes = data(type);
    return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
}

std::optional<QByteArray> PasteboardContents::data(const QString& type) const
{
    if (!data_)
        return std::nullopt;
    const QString mime = Pasteboard::mimeType(type);
    // Bytes present under the exact MIME type win, so a PNG already there is passed on without
    // being encoded again.
    if (data_->hasFormat(mime))
        return data_->data(mime);
    if (type == Pasteboard::pngType && data_->hasImage()) {
        // An image set through Qt's image API travels decoded; hand it out as PNG.
        const QImage image = qvariant_cast<QImage>(data_->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        // A null image or a failed encoding falls through to "nothing" rather than returning an
        // empty array.
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            return png;
    }
    return std::nullopt;
}

std::vector<QUrl> PasteboardContents::fileURLs() const
{
    std::vector<QUrl> urls;
    if (!data_ || !data_->hasUrls())
        return urls;
    for (const QUrl& url : data_->urls())
        if (url.isLocalFile())
            urls.push_back(url);
    return urls;
}

} // namespace zav
