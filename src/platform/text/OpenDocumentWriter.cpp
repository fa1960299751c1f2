#include "platform/text/OpenDocumentWriter.h"

#include "platform/text/TextLayoutFragment.h"

#include <QBuffer>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocumentWriter>
#include <QTextImageFormat>
#include <QUrl>

namespace zav::OpenDocumentWriter {

namespace {

// A text document measures in pixels of 96 per inch (its OpenDocument writer turns them into
// points at that rate); the attributed text measures in points.
constexpr double pixelsPerPoint = 96.0 / 72.0;

QTextBlockFormat blockFormat(const std::optional<ParagraphStyle>& paragraphStyle)
{
    QTextBlockFormat format;
    if (!paragraphStyle)
        return format;
    const ParagraphStyle& style = *paragraphStyle;
    format.setAlignment(qtAlignment(style.alignment));
    format.setLeftMargin(style.headIndent * pixelsPerPoint);
    // The first line's indent is relative to the others' in a text block.
    format.setTextIndent((style.firstLineHeadIndent - style.headIndent) * pixelsPerPoint);
    if (style.tailIndent < 0)
        format.setRightMargin(-style.tailIndent * pixelsPerPoint);
    format.setTopMargin(style.paragraphSpacingBefore * pixelsPerPoint);
    format.setBottomMargin(style.paragraphSpacing * pixelsPerPoint);
    if (style.lineHeightMultiple > 0)
        format.setLineHeight(style.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    else if (style.lineSpacing > 0)
        format.setLineHeight(style.lineSpacing * pixelsPerPoint, QTextBlockFormat::LineDistanceHeight);
    if (!style.wrapsWords)
        format.setNonBreakableLines(true);
    return format;
}

QTextCharFormat charFormat(const TextAttributes& attributes)
{
    TextAttributes drawn = attributes;
    drawn.attachment.reset();
    QTextCharFormat format = textCharFormat(drawn);
    if (attributes.link) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.link->toString());
    }
    return format;
}

bool isParagraphSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

} // namespace

std::unique_ptr<QTextDocument> textDocument(const AttributedString& text)
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    const QString& string = text.string();
    int images = 0;
    bool firstBlock = true;
    qsizetype start = 0;
    while (start <= string.size()) {
        qsizetype end = start;
        while (end < string.size() && !isParagraphSeparator(string[end]))
            end++;
        const std::optional<ParagraphStyle> style = start < string.size()
            ? text.attributes(start).paragraphStyle
            : std::nullopt;
        if (firstBlock)
            cursor.setBlockFormat(blockFormat(style));
        else
            cursor.insertBlock(blockFormat(style));
        firstBlock = false;
        text.enumerateAttributes({start, end - start}, [&](const TextAttributes& attributes, TextRange run) {
            if (attributes.attachment) {
                // One image per attachment character of the run.
                for (qsizetype i = 0; i < run.length; ++i) {
                    if (string[run.location + i] != AttachmentCharacter)
                        continue;
                    const QString name = QStringLiteral("zav-image-%1").arg(++images);
                    document->addResource(QTextDocument::ImageResource, QUrl(name), attributes.attachment->image);
                    QTextImageFormat image;
                    image.setName(name);
                    image.setWidth(attributes.attachment->bounds.width() * pixelsPerPoint);
                    image.setHeight(attributes.attachment->bounds.height() * pixelsPerPoint);
                    cursor.insertImage(image);
                }
                return true;
            }
            cursor.insertText(string.mid(run.location, run.length), charFormat(attributes));
            return true;
        });
        if (end >= string.size())
            break;
        // "\r\n" ends one paragraph.
        start = end + (string[end] == u'\r' && end + 1 < string.size() && string[end + 1] == u'\n' ? 2 : 1);
        // The text's final separator closes its last paragraph; no empty one follows.
        if (start == string.size())
            break;
    }
    return document;
}

std::optional<QString> write(const AttributedString& text, const QString& path)
{
    const std::unique_ptr<QTextDocument> document = textDocument(text);
    // Written beside the target and renamed into place: a failed write leaves an older file whole.
    // The zip writer closes its device, which a save file does not allow: the file is made in
    // memory first.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(document.get()))
        return QStringLiteral("%1: the document could not be written").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace zav::OpenDocumentWriter
