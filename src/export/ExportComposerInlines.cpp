#include "export/ExportComposer.h"

#include "export/ImageInliner.h"
#include "export/PageColors.h"
#include "markdown/MarkdownSource.h"
#include "platform/syntax/SyntaxVisitor.h"
#include "render/ImageLoader.h"
#include "themes/SystemColors.h"

#include <algorithm>

namespace zav::ExportComposer {

using Kind = SyntaxNode::Kind;

namespace {

// A local image file decoded, read only when it is a regular file within the image loader's size
// cap; none otherwise.
std::optional<QImage> localImage(const QUrl& fileURL)
{
    const auto path = ImageInliner::readableImagePath(fileURL.toLocalFile());
    if (!path)
        return std::nullopt;
    const auto bytes = ImageInliner::readBounded(*path, ImageLoader::Limits{}.maxFileBytes);
    if (!bytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

AttributedString Composer::renderChildren(const SyntaxNode& node, const TextAttributes& attributes) const
{
    AttributedString result;
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i)
        result.append(renderInlines(node.child(i), attributes));
    return result;
}

AttributedString Composer::renderInlines(const SyntaxNode& node, const TextAttributes& attributes) const
{
    if (nesting >= SyntaxVisitor<>::maxDepth)
        return AttributedString(node.plainText(), attributes);
    struct Deeper {
        int& nesting;
        explicit Deeper(int& n) : nesting(++n) {}
        ~Deeper() { --nesting; }
    } deeper(nesting);

    const auto currentFont = [&] { return attributes.font ? *attributes.font : textFont(theme.baseFontSize, false); };
    switch (node.kind()) {
    case Kind::text: return AttributedString(node.string(), attributes);
    case Kind::softBreak: return AttributedString(QStringLiteral(" "), attributes);
    case Kind::lineBreak: return AttributedString(QStringLiteral("\n"), attributes);
    case Kind::strong: {
        // The font's own traits stay: bold inside italic is bold italic.
        QFont font = currentFont();
        font.setBold(true);
        TextAttributes changed = attributes;
        changed.font = font;
        return renderChildren(node, changed);
    }
    case Kind::emphasis: {
        QFont font = currentFont();
        font.setItalic(true);
        TextAttributes changed = attributes;
        changed.font = font;
        return renderChildren(node, changed);
    }
    case Kind::inlineCode: {
        TextAttributes changed = attributes;
        changed.font = codeFont(theme.baseFontSize - 1);
        changed.backgroundColor = codeBackground();
        return AttributedString(node.code(), changed);
    }
    case Kind::link: {
        TextAttributes changed = attributes;
        changed.color = color(theme.colors.link, SystemColors::blue());
        changed.underlineStyle = LineStyle::single;
        const QString destination = node.destination();
        if (!destination.isEmpty()) {
            const QUrl url(destination);
            if (url.isValid())
                changed.link = url;
        }
        return renderChildren(node, changed);
    }
    case Kind::strikethrough: {
        TextAttributes changed = attributes;
        changed.strikethroughStyle = LineStyle::single;
        return renderChildren(node, changed);
    }
    case Kind::image: return renderImage(node, attributes);
    case Kind::inlineHTML: return AttributedString(node.rawHTML(), attributes);
    default: return renderChildren(node, attributes);
    }
}

AttributedString Composer::renderImage(const SyntaxNode& node, const TextAttributes& attributes) const
{
    const QString source = node.source();
    if (source.isEmpty())
        return {};
    std::optional<QImage> image;
    if (const auto remote = remoteImages.find(source); remote != remoteImages.end()) {
        image = remote->second;
    } else if (const auto url = ImageLoader::resolve(source, baseURL); url && url->isLocalFile()) {
        image = localImage(*url);
    }
    // "|0" and other sizes the suffix rule refuses stay part of the alternative text.
    const auto suffix = MarkdownSource::parseImageSizeSuffix(node.plainText());
    if (image && !image->isNull()) {
        const qreal ratio = image->devicePixelRatio() > 0 ? image->devicePixelRatio() : 1.0;
        const double w = image->width() / ratio;
        const double h = image->height() / ratio;
        if (w > 0) {
            const double scale = suffix.width ? std::min(contentWidth, static_cast<double>(*suffix.width)) / w
                                              : std::min({1.0, contentWidth / w, 480.0 / std::max(h, 1.0)});
            TextAttributes only;
            only.attachment = TextAttachment{flattenedImage(*image), QRectF(0, -h * scale, w * scale, h * scale)};
            return AttributedString(QString(AttachmentCharacter), only);
        }
    }
    const QString alt = suffix.altText.isEmpty() ? QStringLiteral("image") : suffix.altText;
    return AttributedString(QLatin1Char('[') + alt + QLatin1Char(']'), attributes);
}

} // namespace zav::ExportComposer
