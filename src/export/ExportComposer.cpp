/*
 * Takes a note from Markdown to attributed text: front matter is cut, the rest parsed, diagrams
 * and remote images are awaited, and only then is a Composer filled and each top-level block
 * rendered into its output. The rendering itself never suspends; it finds diagrams and downloaded
 * images in the maps filled before it. The helpers for fonts, colours, attributes and attachments
 * serve the block and inline renderers alike. Shared bitmaps and the byte budget both go by an
 * image's cache key.
 */
#include "export/ExportComposer.h"

#include "export/ExportRules.h"
#include "export/PageColors.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "platform/MainActor.h"
#include "platform/syntax/SyntaxVisitor.h"
#include "render/MermaidRenderer.h"
#include "tables/FormulaTable.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

#include <algorithm>

namespace zav::ExportComposer {

using Kind = SyntaxNode::Kind;

namespace {

bool isTableMetadataComment(const QString& html)
{
    // Text behind the closing "-->" makes this false, and the block is then written out like other
    // HTML.
    const QString trimmed = html.trimmed();
    return trimmed.startsWith(FormulaTable::documentScanMarker()) && trimmed.endsWith(QLatin1String("-->"));
}

// The theme's family at `size`, else the system font of that kind.
QFont themedFont(const std::optional<QString>& family, QFontDatabase::SystemFont fallback, double size, bool bold)
{
    // A family that yields no font falls through to the system font, so the caller gets a font
    // either way.
    if (family) {
        if (auto font = Theme::font(*family, size, bold))
            return *font;
    }
    QFont font = QFontDatabase::systemFont(fallback);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

} // namespace

// The parameters are taken by value because the coroutine can suspend below, and references to a
// caller's objects might not outlive that wait.
QCoro::Task<Result> compose(QString markdown, Theme theme, double width, std::optional<QUrl> baseURL,
    QPointer<MermaidRenderer> mermaid, std::shared_ptr<RemoteImageDownloader> downloader, Options options)
{
    assertMainActor("ExportComposer::compose");
    QString text = std::move(markdown);
    if (const auto frontMatter = MarkdownSource::frontMatterRange(text))
        text.remove(frontMatter->location, frontMatter->length);

    auto [document, sourceMap] = MarkdownParser::parse(text);
    const SyntaxNode root = document.root();
    // Read before the theme is moved into the composer; the diagrams and the composer's appearance
    // both depend on it.
    const bool dark = theme.isDark();

    std::map<QString, QImage> mermaidImages;
    const QStringList diagrams = mermaidSources(root);
    // Without a renderer the map stays empty, and renderCodeBlock writes a placeholder for each
    // diagram.
    if (!diagrams.isEmpty() && mermaid) {
        mermaid->setTheme(theme, PageColors::codeThemeBackground(theme.codeTheme));
        mermaidImages = co_await mermaid->render(diagrams, dark, mermaidTimeLimit);
    }
    if (!downloader)
        downloader = std::make_shared<RemoteImageDownloader>();
    std::map<QString, QImage> remoteImages = co_await downloadRemoteImages(root, downloader);
    // Checked again because a coroutine may resume on another thread than the one it was suspended
    // on.
    assertMainActor("ExportComposer::compose");

    Composer composer;
    composer.theme = std::move(theme);
    composer.contentWidth = width;
    composer.source = text;
    composer.sourceMap = std::move(sourceMap);
    composer.baseURL = std::move(baseURL);
    composer.mermaidImages = std::move(mermaidImages);
    composer.remoteImages = std::move(remoteImages);
    composer.appearance = dark ? DrawingAppearance::dark : DrawingAppearance::light;
    composer.pageHeight = options.pageHeight;
    composer.maxImageBytes = options.maxImageBytes;
    // When the caller brings no set, the composer keeps the fresh one it was made with, so the
    // pointer is not null below.
    if (options.formulas)
        composer.formulas = std::move(options.formulas);
    composer.formulas->startComposition();
    const qsizetype count = root.childCount();
    for (qsizetype i = 0; i < count; ++i)
        composer.renderBlock(root.child(i), 0);
    co_return Result{std::move(composer.output), std::move(composer.headings)};
}

QStringList mermaidSources(const SyntaxNode& document)
{
    return ExportRules::mermaidSources(document);
}

QStringList remoteImageSources(const SyntaxNode& document)
{
    return ExportRules::remoteImageSources(document);
}

QCoro::Task<std::map<QString, QImage>> downloadRemoteImages(SyntaxNode document,
    std::shared_ptr<RemoteImageDownloader> downloader)
{
    std::map<QString, QImage> images;
    const std::map<QString, QByteArray> downloaded = co_await downloader->downloadAll(remoteImageSources(document));
    for (const auto& [source, bytes] : downloaded) {
        QImage image = QImage::fromData(bytes);
        // Bytes that do not decode leave no entry, so their source is treated like one that was
        // never downloaded.
        if (!image.isNull())
            images.emplace(source, std::move(image));
    }
    co_return images;
}

QColor Composer::color(const std::optional<QString>& hex, const DynamicColor& fallback) const
{
    // A colour the theme lacks, or one that cannot be read, gives way to the fallback as it looks
    // under this composition's appearance.
    if (const auto colour = Theme::color(hex))
        return *colour;
    return fallback.resolved(appearance);
}

QFont Composer::textFont(double size, bool bold) const
{
    return themedFont(theme.fontFamily, QFontDatabase::GeneralFont, size, bold);
}

QFont Composer::codeFont(double size) const
{
    return themedFont(theme.codeFontFamily, QFontDatabase::FixedFont, size, false);
}

QColor Composer::codeBackground() const
{
    // Three sources in order: the theme's own colour, the background of its code theme, then a
    // translucent system colour.
    if (const auto colour = Theme::color(theme.colors.codeBackground))
        return *colour;
    if (theme.codeTheme) {
        if (const auto colour = CodeHighlighter::backgroundColor(*theme.codeTheme))
            return *colour;
    }
    return PageColors::withAlpha(SystemColors::quaternaryLabel(), 0.2).resolved(appearance);
}

TextAttributes Composer::baseAttributes() const
{
    TextAttributes attributes;
    attributes.font = textFont(theme.baseFontSize, false);
    attributes.color = color(theme.colors.text, SystemColors::text());
    ParagraphStyle style;
    style.paragraphSpacing = theme.paragraphSpacing;
    attributes.paragraphStyle = style;
    return attributes;
}

TextAttributes Composer::placeholderAttributes() const
{
    TextAttributes attributes = baseAttributes();
    attributes.color = PageColors::secondaryLabel().resolved(appearance);
    return attributes;
}

void Composer::appendBlock(const AttributedString& content, const std::optional<TextAttributes>& attributes)
{
    // The style is laid over a copy, as the content belongs to the caller. The line break appended
    // after it keeps the base attributes, so a heading's spacing and level are not set on it.
    AttributedString copy = content;
    if (attributes && attributes->paragraphStyle)
        copy.setParagraphStyle({0, copy.length()}, *attributes->paragraphStyle);
    output.append(copy);
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

QImage Composer::flattenedImage(const QImage& image)
{
    // A QImage already is the bitmap drawn; only a premultiplied format draws fastest.
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    // If the conversion fails, the image is used as it came rather than lost.
    QImage flat = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return flat.isNull() ? image : flat;
}

QImage Composer::flattened(const QImage& image) const
{
    // Copies of a QImage that share their pixels have the same cache key, so repeated uses of one
    // decoded image end here.
    if (const auto known = flattenedImages.find(image.cacheKey()); known != flattenedImages.end())
        return known->second;
    QImage flat = flattenedImage(image);
    flattenedImages.emplace(image.cacheKey(), flat);
    return flat;
}

bool Composer::admitImage(const QImage& image) const
{
    if (admittedImages.contains(image.cacheKey()))
        return true;
    const qint64 cost = image.sizeInBytes();
    // Comparing with what is left avoids a sum that could overflow. With a limit of 100 and 70
    // used, an image of 30 still fits and one of 31 does not. A refused image is not recorded and
    // uses up nothing, so a smaller one may still be admitted later.
    if (cost > maxImageBytes - usedImageBytes)
        return false;
    usedImageBytes += cost;
    admittedImages.insert(image.cacheKey());
    return true;
}

void Composer::appendAttachment(const QImage& image, std::optional<double> maxHeight, bool fit)
{
    // Sizes are counted in points: a bitmap 800 pixels wide with a ratio of 2 is 400 wide.
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    double w = image.width() / ratio;
    double h = image.height() / ratio;
    if (fit && w > 0) {
        // The stricter limit wins. An image of 1200 by 1000 in a 600-point column with a maximum
        // height of 300 gets min(0.5, 0.3) = 0.3 and is shown at 360 by 300. The lower bound of 1
        // on the height keeps the division away from zero.
        double scale = std::min(1.0, contentWidth / w);
        if (maxHeight)
            scale = std::min(scale, *maxHeight / std::max(h, 1.0));
        w *= scale;
        h *= scale;
    }
    TextAttributes attributes;
    attributes.attachment = TextAttachment{flattened(image), QRectF(0, -h, w, h)};
    ParagraphStyle style;
    style.paragraphSpacing = theme.paragraphSpacing;
    attributes.paragraphStyle = style;
    // Exactly two characters are appended, the attachment and its line break; renderThematicBreak
    // counts back two to find the first.
    output.append(AttributedString(QString(AttachmentCharacter), attributes));
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

void Composer::renderBlock(const SyntaxNode& node, int depth)
{
    // At the cap the plain text is written without descending further, which ends the recursion.
    // renderInlines uses the same counter, so blocks and inlines count together.
    if (nesting >= SyntaxVisitor<>::maxDepth) {
        output.append(AttributedString(node.plainText() + QLatin1Char('\n'), baseAttributes()));
        return;
    }
    ++nesting;
    // The cases leave by break, not by return, so that the decrement after the switch is reached;
    // a skipped one would bring the cap closer for the rest of the note.
    switch (node.kind()) {
    case Kind::heading: renderHeading(node); break;
    case Kind::paragraph: renderParagraph(node); break;
    case Kind::codeBlock: renderCodeBlock(node); break;
    case Kind::table: renderTable(node); break;
    case Kind::blockQuote: renderBlockQuote(node, depth); break;
    case Kind::list: renderList(node, node.isOrdered(), depth); break;
    case Kind::thematicBreak: renderThematicBreak(); break;
    case Kind::htmlBlock:
        // A table's metadata comment is the system's own data, hidden as on the page.
        if (isTableMetadataComment(node.rawHTML()))
            break;
        // Markup is shown as written, never interpreted.
        output.append(AttributedString(node.rawHTML(), baseAttributes()));
        output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
        break;
    // Kinds without a renderer of their own are written back as Markdown, and those that come out
    // blank leave nothing.
    default: {
        const QString written = node.format();
        if (!written.trimmed().isEmpty()) {
            output.append(AttributedString(written, baseAttributes()));
            output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
        }
        break;
    }
    }
    --nesting;
}

} // namespace zav::ExportComposer
