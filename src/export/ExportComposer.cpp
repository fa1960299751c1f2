#include "export/ExportComposer.h"

#include "markdown/MarkdownFormatting.h"
#include "markdown/MarkdownParser.h"
#include "platform/MainActor.h"
#include "render/MermaidRenderer.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zav::ExportComposer {

using Kind = SyntaxNode::Kind;

QCoro::Task<Result> compose(QString markdown, Theme theme, double width, std::optional<QUrl> baseURL,
    QPointer<MermaidRenderer> mermaid, std::shared_ptr<RemoteImageDownloader> downloader)
{
    assertMainActor("ExportComposer::compose");
    QString text = markdown;
    if (const auto frontMatter = MarkdownFormatting::frontMatterRange(text))
        text.remove(frontMatter->location, frontMatter->length);

    auto [document, sourceMap] = MarkdownParser::parse(text);
    const SyntaxNode root = document.root();
    const bool dark = theme.isDark();

    std::map<QString, QImage> mermaidImages;
    const QStringList diagrams = mermaidSources(root);
    if (!diagrams.isEmpty() && mermaid) {
        mermaid->setTheme(theme);
        mermaidImages = co_await mermaid->render(diagrams, dark, mermaidTimeLimit);
    }
    if (!downloader)
        downloader = std::make_shared<RemoteImageDownloader>();
    std::map<QString, QImage> remoteImages = co_await downloadRemoteImages(root, downloader);

    Composer composer;
    composer.theme = std::move(theme);
    composer.contentWidth = width;
    composer.source = text;
    composer.sourceMap = std::move(sourceMap);
    composer.baseURL = std::move(baseURL);
    composer.mermaidImages = std::move(mermaidImages);
    composer.remoteImages = std::move(remoteImages);
    composer.appearance = dark ? DrawingAppearance::dark : DrawingAppearance::light;
    const qsizetype count = root.childCount();
    for (qsizetype i = 0; i < count; ++i)
        composer.renderBlock(root.child(i), 0);
    co_return Result{std::move(composer.output), std::move(composer.headings)};
}

QStringList mermaidSources(const SyntaxNode& document)
{
    QStringList sources;
    for (const SyntaxNode& node : document.descendants(Kind::codeBlock)) {
        const QStringList words = node.infoString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.front().toLower() != QLatin1String("mermaid"))
            continue;
        const QString trimmed = node.code().trimmed();
        if (!trimmed.isEmpty())
            sources << trimmed;
    }
    return sources;
}

QStringList remoteImageSources(const SyntaxNode& document)
{
    QStringList sources;
    for (const SyntaxNode& node : document.descendants(Kind::image)) {
        const QString source = node.source();
        if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
            sources << source;
    }
    return sources;
}

QCoro::Task<std::map<QString, QImage>> downloadRemoteImages(SyntaxNode document,
    std::shared_ptr<RemoteImageDownloader> downloader)
{
    std::map<QString, QImage> images;
    const std::map<QString, QByteArray> downloaded = co_await downloader->downloadAll(remoteImageSources(document));
    for (const auto& [source, bytes] : downloaded) {
        QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            images.emplace(source, std::move(image));
    }
    co_return images;
}

QColor Composer::color(const std::optional<QString>& hex, const DynamicColor& fallback) const
{
    if (const auto colour = Theme::color(hex))
        return *colour;
    return fallback.resolved(appearance);
}

QFont Composer::textFont(double size, bool bold) const
{
    if (theme.fontFamily) {
        if (auto font = Theme::font(*theme.fontFamily, size, bold))
            return *font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

QFont Composer::codeFont(double size) const
{
    if (theme.codeFontFamily) {
        if (auto font = Theme::font(*theme.codeFontFamily, size, false))
            return *font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setBold(false);
    return font;
}

QColor Composer::codeBackground() const
{
    if (const auto colour = Theme::color(theme.colors.codeBackground))
        return *colour;
    QColor faint = SystemColors::quaternaryLabel().resolved(appearance);
    faint.setAlphaF(0.2f);
    return faint;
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
    attributes.color = SystemColors::tertiaryLabel().resolved(appearance);
    return attributes;
}

void Composer::appendBlock(const AttributedString& content, const std::optional<TextAttributes>& attributes)
{
    AttributedString copy = content;
    if (attributes && attributes->paragraphStyle)
        copy.setParagraphStyle({0, copy.length()}, *attributes->paragraphStyle);
    output.append(copy);
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

QImage Composer::flattenedImage(const QImage& image)
{
    return image;
}

void Composer::appendAttachment(const QImage& image, std::optional<double> maxHeight, bool fit)
{
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    double w = image.width() / ratio;
    double h = image.height() / ratio;
    if (fit && w > 0) {
        double scale = std::min(1.0, contentWidth / w);
        if (maxHeight)
            scale = std::min(scale, *maxHeight / std::max(h, 1.0));
        w *= scale;
        h *= scale;
    }
    TextAttributes attributes;
    attributes.attachment = TextAttachment{flattenedImage(image), QRectF(0, 0, w, h)};
    ParagraphStyle style;
    style.paragraphSpacing = theme.paragraphSpacing;
    attributes.paragraphStyle = style;
    output.append(AttributedString(QString(AttachmentCharacter), attributes));
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

void Composer::renderBlock(const SyntaxNode& node, int depth)
{
    switch (node.kind()) {
    case Kind::heading: renderHeading(node); return;
    case Kind::paragraph: renderParagraph(node); return;
    case Kind::codeBlock: renderCodeBlock(node); return;
    case Kind::table: renderTable(node); return;
    case Kind::blockQuote: renderBlockQuote(node, depth); return;
    case Kind::list: renderList(node, node.isOrdered(), depth); return;
    case Kind::thematicBreak: renderThematicBreak(); return;
    case Kind::htmlBlock:
        output.append(AttributedString(node.rawHTML(), baseAttributes()));
        output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
        return;
    default: break;
    }
    const QString written = node.format();
    if (written.trimmed().isEmpty())
        return;
    output.append(AttributedString(written, baseAttributes()));
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

void Composer::renderHeading(const SyntaxNode& node)
{
    appendBlock(renderChildren(node, baseAttributes()), baseAttributes());
}

void Composer::renderParagraph(const SyntaxNode& node)
{
    appendBlock(renderChildren(node, baseAttributes()), baseAttributes());
}

void Composer::renderDisplayMath(const QString&) {}
void Composer::renderCodeBlock(const SyntaxNode&) {}
void Composer::renderThematicBreak() {}
void Composer::renderBlockQuote(const SyntaxNode&, int) {}
void Composer::renderList(const SyntaxNode&, bool, int) {}

AttributedString Composer::renderInlines(const SyntaxNode& node, const TextAttributes& attributes) const
{
    switch (node.kind()) {
    case Kind::text: return AttributedString(node.string(), attributes);
    default: return renderChildren(node, attributes);
    }
}

AttributedString Composer::renderChildren(const SyntaxNode& node, const TextAttributes& attributes) const
{
    AttributedString result;
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i)
        result.append(renderInlines(node.child(i), attributes));
    return result;
}

AttributedString Composer::renderImage(const SyntaxNode&, const TextAttributes&) const
{
    return {};
}

} // namespace zav::ExportComposer
