/*
 * Turns a block's inline nodes into attributed text by recursion: a styling node copies the
 * attributes it was handed, changes its own part and passes the copy down, so nested styles add
 * up. The result is returned to the calling block, which appends it. An image takes a longer way:
 * it is looked up among the downloads or decoded and cached, then charged to the byte budget and
 * scaled. Where that yields nothing to show, its alternative text stands in brackets.
 */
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

// Image bytes decoded, within the image loader's size cap; none otherwise.
std::optional<QImage> decodedImage(const std::optional<QByteArray>& bytes)
{
    // The size is tested before decoding, so oversized data never reaches the decoder.
    if (!bytes || bytes->isEmpty() || bytes->size() > ImageLoader::Limits{}.maxFileBytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> Composer::sourceImage(const QString& source) const
{
    // Downloads are matched by the exact source text. Nothing is fetched here: a source that is
    // neither downloaded, inline data nor a local file yields no image.
    if (const auto remote = remoteImages.find(source); remote != remoteImages.end())
        return remote->second;
    const auto url = ImageLoader::resolve(source, baseURL);
    if (!url)
        return std::nullopt;
    QString key;
    const bool inline_ = url->scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
    if (inline_) {
        // The source text itself is the key, so equal data URLs are decoded once.
        key = source;
    } else if (url->isLocalFile()) {
        // Only a regular file, symlinks resolved; the same file under two names is read once.
        const auto path = ImageInliner::readableImagePath(url->toLocalFile());
        if (!path)
            return std::nullopt;
        key = *path;
    } else {
        return std::nullopt;
    }
    if (const auto known = decodedImages.find(key); known != decodedImages.end())
        return known->second;
    std::optional<QImage> image = inline_
        ? decodedImage(ImageLoader::dataURLBytes(*url))
        : decodedImage(ImageInliner::readBounded(key, ImageLoader::Limits{}.maxFileBytes));
    // Failures are stored as well, as an entry without an image, so a broken file is not read
    // again at its next use.
    decodedImages.emplace(key, image);
    return image;
}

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
    // The switch below returns from every case, so the counter is brought back by a destructor and
    // not by a statement at the end.
    struct Deeper {
        int& nesting;
        explicit Deeper(int& n) : nesting(++n) {}
        ~Deeper() { --nesting; }
    } deeper(nesting);

    // Attributes without a font start from the theme's regular text font before a trait is added.
    const auto currentFont = [&] { return attributes.font ? *attributes.font : textFont(theme.baseFontSize, false); };
    switch (node.kind()) {
    case Kind::text: return AttributedString(node.string(), attributes);
    // A line end in the source becomes a blank. renderBlockQuote counts on it: it finds an alert's
    // marker by the "] " that closes it.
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
        // The code font replaces the surrounding one, so inline code in a heading is neither bold
        // nor enlarged.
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
            // A destination that is no valid URL leaves the text looking like a link but without a
            // target.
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
    // The budget is asked last in the condition below, so an image that could not be decoded is
    // not charged.
    const std::optional<QImage> image = sourceImage(source);
    // "|0" and other sizes the suffix rule refuses stay part of the alternative text.
    const auto suffix = MarkdownSource::parseImageSizeSuffix(node.plainText());
    // Past the image budget every further image is a placeholder.
    if (image && !image->isNull() && admitImage(*image)) {
        const qreal ratio = image->devicePixelRatio() > 0 ? image->devicePixelRatio() : 1.0;
        const double w = image->width() / ratio;
        const double h = image->height() / ratio;
        if (w > 0) {
            // A width from the suffix may enlarge the image, though not past the column: 100
            // points wide with a suffix of 300 in a 600-point column gives a scale of 3. Without
            // one the image only shrinks, to fit the column and 480 points of height.
            const double scale = suffix.width ? std::min(contentWidth, static_cast<double>(*suffix.width)) / w
                                              : std::min({1.0, contentWidth / w, 480.0 / std::max(h, 1.0)});
            // The attachment starts from empty attributes, so the font, colour and link around it
            // are not carried over.
            TextAttributes only;
            only.attachment = TextAttachment{flattened(*image), QRectF(0, -h * scale, w * scale, h * scale)};
            return AttributedString(QString(AttachmentCharacter), only);
        }
    }
    // Reached when there is no image, the budget refuses it or its width is zero. The size suffix
    // is left out of the text, and an empty text gives "[image]".
    const QString alt = suffix.altText.isEmpty() ? QStringLiteral("image") : suffix.altText;
    return AttributedString(QLatin1Char('[') + alt + QLatin1Char(']'), attributes);
}

} // namespace zav::ExportComposer
