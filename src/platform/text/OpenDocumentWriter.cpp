/*
 * Turns attributed text into the bytes of a zipped OpenDocument text file and can save them to a
 * path. write() calls document(), which makes one Writer per call. Its content() splits the text
 * into paragraphs, and each paragraph adjusts the open lists, picks a paragraph style and writes
 * its runs. On the way the helpers collect fonts, automatic styles, pictures, the title, and the
 * default and code families. styles(), meta(), pictures() and manifest() only read that collected
 * state, so content() has to run first. Equal styles and pictures are found again through maps and
 * share one name.
 */
#include "platform/text/OpenDocumentWriter.h"

#include "platform/FileError.h"
#include "platform/ZipArchive.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFontInfo>

#include <algorithm>
#include <map>
#include <vector>

namespace zav::OpenDocumentWriter {

namespace {

// Goes inside the start tag of the content, styles and meta roots, so it begins with a space and
// ends with an attribute rather than a bracket. The manifest has its own root attributes.
const char* const namespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.2\"";

// Shared by the clamps in openListsTo() and writeParagraph() and by the loops that declare
// heading, outline and list levels. Keeping one value means a level that is used is also declared.
constexpr int outlineLevels = 10;

bool isParagraphSeparator(QChar c)
{
    // The line separator U+2028 is not among these: it stays inside its paragraph and writeRuns()
    // turns it into a line break.
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

// Text as XML character data or attribute value; characters XML cannot hold are left out.
QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default:
            // Tab and newline are the control characters kept; others below 0x20, carriage return
            // included, are dropped. Surrogate halves pass through one by one and meet again in
            // the output.
            if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n')
                out += c;
        }
    }
    return out;
}

QString points(double value)
{
    // Six significant digits with a decimal point whatever the locale: 595.28 gives "595.28pt" and
    // 18.0 gives "18pt".
    return QString::number(value, 'g', 6) + QLatin1String("pt");
}

QString hex(const QColor& colour)
{
    // Gives "#rrggbb" without alpha, so a caller must deal with transparency before it calls this.
    return colour.name(QColor::HexRgb);
}

// Everything one file names once and refers to: fonts, automatic styles, lists and pictures.
class Writer {
public:
    // Must be called before the other public methods: it fills the fields they read.
    QByteArray content(const AttributedString& text);
    QByteArray styles() const;
    // The declarations of the font families the text uses, fixed-pitch ones marked.
    QString fontFaces() const;
    QByteArray meta() const;
    QByteArray manifest() const;
    const std::map<QString, QByteArray>& pictures() const { return picturesByPath_; }

private:
    // A font as the file names it: the resolved family and whether its characters share one width.
    struct Font {
        QString family;
        bool fixedPitch = false;
    };
    // The reference stays valid for the Writer's lifetime, since map nodes do not move and nothing
    // is erased from fonts_.
    const Font& font(const QFont& qfont);
    QString textStyle(const TextAttributes& attributes);
    QString paragraphStyle(const std::optional<ParagraphStyle>& style, const QString& parent);
    QString listStyle(bool ordered, const QString& bullet);
    // The picture's path inside the archive, or none when the image is null or cannot be encoded
    // as PNG.
    std::optional<QString> picture(const QImage& image);

    bool isCode(const AttributedString& text, TextRange range);
    void writeParagraph(const AttributedString& text, TextRange range, QString& body);
    void writeRuns(const AttributedString& text, TextRange range, QString& body);
    void openListsTo(const ParagraphStyle* style, QString& body);

    std::map<QString, Font> fonts_;                 // by QFont::key()
    std::map<QString, bool> faces_;                 // family to fixed pitch, as declared
    std::map<QString, QString> textStyles_;         // properties to name
    std::map<QString, QString> paragraphStyles_;    // parent and properties to name
    std::map<QString, QString> listStyles_;         // kind to name
    // The XML of the text, paragraph and list styles, appended as each is first needed. content()
    // places it ahead of the body, although the body is built first.
    QString automaticStyles_;
    // An empty path is remembered too, so an image that failed to encode is not tried again.
    std::map<qint64, std::optional<QString>> picturesByImage_; // QImage::cacheKey to path
    std::map<QByteArray, QString> picturesByDigest_;
    std::map<QString, QByteArray> picturesByPath_;
    // Each entry stands for a list element whose current item is also still open. A list opened
    // only to reach a deeper level holds -1.
    std::vector<int> openLists_;                    // the `list` of each open list, outermost first
    std::map<QString, qsizetype> familyUse_;        // characters set in each family
    // Set once, by the first fixed-pitch run that isCode() accepts; styles() gives it to the
    // preformatted style.
    std::optional<QString> codeFamily_;
    // Chosen at the end of content() from familyUse_; stays empty when no run had a font.
    QString textFamily_;
    QString title_;
};

const Writer::Font& Writer::font(const QFont& qfont)
{
    const QString key = qfont.key();
    if (const auto known = fonts_.find(key); known != fonts_.end())
        return known->second;
    // The family the font resolves to on this machine: a generic name ("monospace") or one
    // that is not installed would mean nothing to the reader of the file.
    const QFontInfo info(qfont);
    // Falls back to the requested family when the lookup yields no name, so the style still has
    // something to refer to.
    Font resolved{info.family().isEmpty() ? qfont.family() : info.family(), info.fixedPitch()};
    // Several fonts, such as the regular and bold of one family, resolve to the same face.
    // emplace() keeps the first entry, so the family is declared once.
    faces_.emplace(resolved.family, resolved.fixedPitch);
    return fonts_.emplace(key, std::move(resolved)).first->second;
}

// Builds the attribute string in a fixed order and uses it as the lookup key, so runs that look
// the same share one style. The result is empty when nothing needs styling, and writeRuns() then
// writes a span without a style.
QString Writer::textStyle(const TextAttributes& attributes)
{
    QString properties;
    if (attributes.font) {
        const Font& face = font(*attributes.font);
        properties += QStringLiteral(" style:font-name=\"%1\"").arg(escaped(face.family));
        // A QFont sized in pixels reports -1 here; its size is then left out instead of written as
        // a negative length.
        if (attributes.font->pointSizeF() > 0)
            properties += QStringLiteral(" fo:font-size=\"%1\"").arg(points(attributes.font->pointSizeF()));
        if (attributes.font->bold())
            properties += QStringLiteral(" fo:font-weight=\"bold\"");
        if (attributes.font->italic())
            properties += QStringLiteral(" fo:font-style=\"italic\"");
    }
    if (attributes.color)
        properties += QStringLiteral(" fo:color=\"%1\"").arg(hex(*attributes.color));
    // hex() drops alpha, so without this check a fully transparent background would be written as
    // a solid colour.
    if (attributes.backgroundColor && attributes.backgroundColor->alpha() > 0)
        properties += QStringLiteral(" fo:background-color=\"%1\"").arg(hex(*attributes.backgroundColor));
    if (attributes.underlineStyle && *attributes.underlineStyle != LineStyle::none)
        properties += QStringLiteral(" style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
                                     " style:text-underline-color=\"font-color\"");
    if (attributes.strikethroughStyle && *attributes.strikethroughStyle != LineStyle::none)
        properties += QStringLiteral(" style:text-line-through-style=\"solid\"");
    // Only the sign of the offset counts: above zero gives a 33% raise, below zero a 33% drop.
    if (attributes.baselineOffset && *attributes.baselineOffset != 0)
        properties += QStringLiteral(" style:text-position=\"%1%\"").arg(*attributes.baselineOffset > 0 ? 33 : -33);
    if (properties.isEmpty())
        return QString();
    if (const auto known = textStyles_.find(properties); known != textStyles_.end())
        return known->second;
    // Entries are never removed, so size plus one is unused: the first style is T1, the next new
    // one T2.
    const QString name = QStringLiteral("T%1").arg(textStyles_.size() + 1);
    // Both values go into one arg() call, which fills the places in a single pass. Chained calls
    // would also replace a "%1" that came in with a font's family name.
    automaticStyles_ += QStringLiteral("<style:style style:name=\"%1\" style:family=\"text\"><style:text-properties%2/>"
                                       "</style:style>")
                            .arg(name, properties);
    textStyles_.emplace(properties, name);
    return name;
}

// Unlike textStyle(), this returns a name even when there are no properties, because the style
// also carries the parent.
QString Writer::paragraphStyle(const std::optional<ParagraphStyle>& paragraph, const QString& parent)
{
    QString properties;
    if (paragraph) {
        const ParagraphStyle& style = *paragraph;
        switch (style.alignment) {
        case TextAlignment::left: properties += QStringLiteral(" fo:text-align=\"left\""); break;
        case TextAlignment::right: properties += QStringLiteral(" fo:text-align=\"end\""); break;
        case TextAlignment::center: properties += QStringLiteral(" fo:text-align=\"center\""); break;
        case TextAlignment::justified: properties += QStringLiteral(" fo:text-align=\"justify\""); break;
        case TextAlignment::natural: break;
        }
        // A list item's indents are its list's; the file's list levels set them.
        if (!style.listItem) {
            if (style.headIndent != 0)
                properties += QStringLiteral(" fo:margin-left=\"%1\"").arg(points(style.headIndent));
            // The first line is measured from the same edge as the others, but the file wants it
            // relative to the margin. A head indent of 36 with a first line at 18 gives
            // margin-left 36pt and text-indent -18pt.
            if (style.firstLineHeadIndent != style.headIndent)
                properties += QStringLiteral(" fo:text-indent=\"%1\"").arg(points(style.firstLineHeadIndent - style.headIndent));
        }
        // A negative tail indent counts back from the right edge, so -20 becomes a right margin of
        // 20pt. Zero and positive values write nothing.
        if (style.tailIndent < 0)
            properties += QStringLiteral(" fo:margin-right=\"%1\"").arg(points(-style.tailIndent));
        // Written even when zero, so that the paragraph's own spacing wins over whatever the
        // parent style would give.
        properties += QStringLiteral(" fo:margin-top=\"%1\" fo:margin-bottom=\"%2\"")
                          .arg(points(style.paragraphSpacingBefore), points(style.paragraphSpacing));
        // The multiple takes precedence over extra spacing, and only one of the two is written:
        // 1.5 becomes 150%.
        if (style.lineHeightMultiple > 0)
            properties += QStringLiteral(" fo:line-height=\"%1%\"").arg(qRound(style.lineHeightMultiple * 100));
        else if (style.lineSpacing > 0)
            properties += QStringLiteral(" style:line-spacing=\"%1\"").arg(points(style.lineSpacing));
    }
    // The parent is part of the key: the same spacing under a heading and under Standard needs two
    // styles.
    const QString key = parent + QLatin1Char('|') + properties;
    if (const auto known = paragraphStyles_.find(key); known != paragraphStyles_.end())
        return known->second;
    const QString name = QStringLiteral("P%1").arg(paragraphStyles_.size() + 1);
    automaticStyles_ += QStringLiteral("<style:style style:name=\"%1\" style:family=\"paragraph\" "
                                       "style:parent-style-name=\"%2\"><style:paragraph-properties%3/></style:style>")
                            .arg(name, parent, properties);
    paragraphStyles_.emplace(key, name);
    return name;
}

// One style describes all levels, so lists of the same kind share it at whatever depth they open.
QString Writer::listStyle(bool ordered, const QString& bullet)
{
    // The leading character keeps the two kinds apart: a numbered list is "1.", a bulleted one is
    // "*" followed by its marker.
    const QString key = ordered ? QStringLiteral("1.") : QStringLiteral("*") + bullet;
    if (const auto known = listStyles_.find(key); known != listStyles_.end())
        return known->second;
    const QString name = QStringLiteral("L%1").arg(listStyles_.size() + 1);
    QString levels;
    for (int level = 1; level <= outlineLevels; ++level) {
        // As the composed text hangs them: 18 points for the marker, 20 more per level.
        const double margin = 18 + (level - 1) * 20.0;
        // The text starts at the margin and the marker hangs 18 points to its left: level 1 has
        // margin 18, level 2 has 38, level 10 has 198. The marker of level 2 therefore starts at
        // 20.
        const QString position = QStringLiteral(
            "<style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
            "<style:list-level-label-alignment text:label-followed-by=\"listtab\" text:list-tab-stop-position=\"%1\" "
            "fo:text-indent=\"-18pt\" fo:margin-left=\"%1\"/></style:list-level-properties>")
                                     .arg(points(margin));
        if (ordered)
            levels += QStringLiteral("<text:list-level-style-number text:level=\"%1\" style:num-suffix=\".\" "
                                     "style:num-format=\"1\">%2</text:list-level-style-number>")
                          .arg(level)
                          .arg(position);
        else
            levels += QStringLiteral("<text:list-level-style-bullet text:level=\"%1\" text:bullet-char=\"%2\">%3"
                                     "</text:list-level-style-bullet>")
                          .arg(level)
                          .arg(escaped(bullet.isEmpty() ? QStringLiteral(" ") : bullet.left(1)), position);
    }
    automaticStyles_ += QStringLiteral("<text:list-style style:name=\"%1\">%2</text:list-style>").arg(name, levels);
    listStyles_.emplace(key, name);
    return name;
}

// Looks in two steps: first by the image's cache key, which avoids encoding, then by the digest of
// the PNG bytes, which finds equal pictures held in separate images.
std::optional<QString> Writer::picture(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // The same bitmap shown again is the same picture; an equal one made apart is found by its bytes.
    if (const auto known = picturesByImage_.find(image.cacheKey()); known != picturesByImage_.end())
        return known->second;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    std::optional<QString> path;
    if (image.save(&buffer, "PNG") && !png.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex();
        if (const auto same = picturesByDigest_.find(digest); same != picturesByDigest_.end()) {
            path = same->second;
        } else {
            // Naming the file after its digest gives different pictures different paths, using
            // only characters that need no escaping in XML.
            path = QStringLiteral("Pictures/%1.png").arg(QString::fromLatin1(digest));
            picturesByDigest_.emplace(digest, *path);
            // The bytes are moved out here, so the digest has to be taken before this.
            picturesByPath_.emplace(*path, std::move(png));
        }
    }
    picturesByImage_.emplace(image.cacheKey(), path);
    return path;
}

// A paragraph of code: every character that is not white space is set in a fixed-pitch font.
bool Writer::isCode(const AttributedString& text, TextRange range)
{
    // Two flags are needed because a paragraph that is empty or all white space has neither kind
    // of run, and such a paragraph does not count as code.
    bool fixed = false;
    bool other = false;
    const QString& string = text.string();
    text.enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange run) {
        bool blank = true;
        for (qsizetype i = run.location; i < run.end() && blank; ++i)
            blank = string[i].isSpace();
        if (blank)
            return true;
        // One such run settles the answer: an attachment, text without a font, or a proportional
        // font.
        if (attributes.attachment || !attributes.font || !font(*attributes.font).fixedPitch) {
            other = true;
            return false;
        }
        fixed = true;
        if (!codeFamily_)
            codeFamily_ = font(*attributes.font).family;
        return true;
    });
    return fixed && !other;
}

// Brings the open lists in line with the next paragraph, and for a list item leaves its item
// element open for the paragraph to go into. A null style, or one without a list item, closes all
// lists.
void Writer::openListsTo(const ParagraphStyle* style, QString& body)
{
    // Level 0 means not in a list; an item's own level is brought into 1 to 10, the levels
    // listStyle() declares.
    const int level = style && style->listItem ? std::clamp(style->listItem->level, 1, outlineLevels) : 0;
    const int list = level > 0 ? style->listItem->list : 0;
    // Lists deeper than this item, or another list at its level, end here.
    while (static_cast<int>(openLists_.size()) > level
        || (level > 0 && static_cast<int>(openLists_.size()) == level && openLists_.back() != list)) {
        // The open item has to end before its list does, since each open list has one.
        body += QLatin1String("</text:list-item></text:list>");
        openLists_.pop_back();
    }
    if (level == 0)
        return;
    if (static_cast<int>(openLists_.size()) == level) {
        // The next item of the open list.
        body += QLatin1String("</text:list-item>");
    }
    const TextListItem& item = *style->listItem;
    const QString kind = listStyle(item.ordered, item.ordered ? QString() : item.marker);
    while (static_cast<int>(openLists_.size()) < level) {
        // A list under an item that has none of its own levels between: empty items hold it.
        const bool own = static_cast<int>(openLists_.size()) == level - 1;
        body += QStringLiteral("<text:list text:style-name=\"%1\">").arg(kind);
        // With one list open and an item at level 3, the first pass pushes -1 and opens an empty
        // item, and the second pushes the item's own list. The nested list lands inside the item
        // still open above it.
        openLists_.push_back(own ? list : -1);
        if (static_cast<int>(openLists_.size()) < level)
            body += QLatin1String("<text:list-item>");
    }
    body += QLatin1String("<text:list-item");
    // Ticked and unticked items can share a list, whose style was fixed by the item that opened
    // it. Each box therefore names the style of its own marker.
    const bool box = item.marker == QStringLiteral("\u2610") || item.marker == QStringLiteral("\u2611");
    if (box)
        body += QStringLiteral(" text:style-override=\"%1\"").arg(listStyle(false, item.marker));
    else if (item.ordered)
        body += QStringLiteral(" text:start-value=\"%1\"").arg(item.number);
    body += QLatin1Char('>');
}

// Writes each run as a span, wrapped in a link where there is one, and attachments as image
// frames. XML readers collapse repeated spaces, so a space after a space, at the start or after a
// line break becomes a counted element.
void Writer::writeRuns(const AttributedString& text, TextRange range, QString& body)
{
    const QString& string = text.string();
    bool afterSpace = true; // a space at the paragraph's start is kept as a counted space
    text.enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange run) {
        if (attributes.attachment) {
            // Looked up once for the run, then one frame is written per attachment character.
            // Without a path the run leaves nothing in the body.
            const auto path = picture(attributes.attachment->image);
            for (qsizetype i = run.location; i < run.end(); ++i) {
                if (string[i] != AttachmentCharacter || !path)
                    continue;
                body += QStringLiteral("<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"as-char\" "
                                       "svg:width=\"%1\" svg:height=\"%2\" draw:z-index=\"0\">"
                                       "<draw:image xlink:href=\"%3\" xlink:type=\"simple\" xlink:show=\"embed\" "
                                       "xlink:actuate=\"onLoad\"/></draw:frame>")
                            .arg(points(attributes.attachment->bounds.width()),
                                points(attributes.attachment->bounds.height()), *path);
            }
            afterSpace = false;
            return true;
        }
        const bool linked = attributes.link && attributes.link->isValid();
        // The URL is percent-encoded and then escaped, because an ampersand between query values
        // would otherwise break the attribute.
        if (linked)
            body += QStringLiteral("<text:a xlink:type=\"simple\" xlink:href=\"%1\">")
                        .arg(escaped(attributes.link->toString(QUrl::FullyEncoded)));
        // Counted under the resolved family, so fonts asked for by different names add up when
        // they resolve to the same one.
        if (attributes.font)
            familyUse_[font(*attributes.font).family] += run.length;
        const QString style = textStyle(attributes);
        body += style.isEmpty() ? QStringLiteral("<text:span>")
                                : QStringLiteral("<text:span text:style-name=\"%1\">").arg(style);
        // This count belongs to one run and is flushed before its span closes, while afterSpace
        // carries over. A run ending in a space followed by one starting with a space thus still
        // keeps both.
        int spaces = 0;
        const auto flushSpaces = [&] {
            if (spaces == 1)
                body += QStringLiteral("<text:s/>");
            else if (spaces > 1)
                body += QStringLiteral("<text:s text:c=\"%1\"/>").arg(spaces);
            spaces = 0;
        };
        for (qsizetype i = run.location; i < run.end(); ++i) {
            const QChar c = string[i];
            if (c == u' ') {
                // For "a", three spaces and "b", the first space is written as it is and the other
                // two become one element with a count of 2.
                if (afterSpace)
                    ++spaces;
                else
                    body += c;
                afterSpace = true;
                continue;
            }
            flushSpaces();
            afterSpace = false;
            if (c == u'\t')
                body += QStringLiteral("<text:tab/>");
            else if (c == QChar::LineSeparator) {
                body += QStringLiteral("<text:line-break/>");
                // Indentation after a line break would be lost as plain spaces, so four spaces at
                // the start of a code line become a count of 4.
                afterSpace = true;
            } else if (c != AttachmentCharacter)
                body += escaped(QStringView(&c, 1));
        }
        flushSpaces();
        body += QLatin1String("</text:span>");
        if (linked)
            body += QLatin1String("</text:a>");
        return true;
    });
}

// Writes one paragraph without its separator. The paragraph style is taken from the attributes at
// its first character, which for an empty paragraph is the separator itself.
void Writer::writeParagraph(const AttributedString& text, TextRange range, QString& body)
{
    const std::optional<ParagraphStyle> style = range.location < text.length()
        ? text.attributes(range.location).paragraphStyle
        : std::nullopt;
    openListsTo(style ? &*style : nullptr, body);
    TextRange content = range;
    if (style && style->listItem) {
        // The item's marker is the list's to draw.
        const QString marker = style->listItem->marker + QLatin1Char(' ');
        // With the marker "1." the text "1. Milk" loses three characters and becomes "Milk";
        // otherwise the number would show twice. Text that does not begin with the marker is left
        // whole.
        if (QStringView(text.string()).mid(range.location, range.length).startsWith(marker)) {
            content.location += marker.size();
            content.length -= marker.size();
        }
    }
    const int level = style ? std::clamp(style->headerLevel, 0, outlineLevels) : 0;
    QString parent = QStringLiteral("Standard");
    // The order decides: a heading inside a list keeps its heading style, and isCode() is asked
    // only about paragraphs that are neither.
    if (level > 0)
        parent = QStringLiteral("Heading_20_%1").arg(level);
    else if (style && style->listItem)
        parent = QStringLiteral("List_20_Paragraph");
    else if (isCode(text, content))
        parent = QStringLiteral("Preformatted_20_Text");
    const QString name = paragraphStyle(style, parent);
    if (level > 0) {
        // A heading of nothing but white space leaves the title empty, so the next heading can
        // still supply it.
        if (title_.isEmpty())
            title_ = QStringView(text.string()).mid(content.location, content.length).toString().simplified();
        body += QStringLiteral("<text:h text:style-name=\"%1\" text:outline-level=\"%2\">").arg(name).arg(level);
    } else {
        body += QStringLiteral("<text:p text:style-name=\"%1\">").arg(name);
    }
    writeRuns(text, content, body);
    body += level > 0 ? QLatin1String("</text:h>") : QLatin1String("</text:p>");
}

// Builds the body first, then puts the fonts and styles gathered on the way in front of it.
QByteArray Writer::content(const AttributedString& text)
{
    QString body;
    const QString& string = text.string();
    qsizetype start = 0;
    while (start < string.size()) {
        qsizetype end = start;
        while (end < string.size() && !isParagraphSeparator(string[end]))
            ++end;
        writeParagraph(text, {start, end - start}, body);
        if (end >= string.size())
            break;
        // "\r\n" ends one paragraph; the text's final separator closes its last paragraph.
        start = end + (string[end] == u'\r' && end + 1 < string.size() && string[end + 1] == u'\n' ? 2 : 1);
    }
    // Lists still open after the last paragraph must be closed before the body is put into the
    // document.
    openListsTo(nullptr, body);
    // Only an empty string gets here with no body; the document then holds one empty paragraph.
    if (body.isEmpty())
        body = QStringLiteral("<text:p text:style-name=\"Standard\"/>");
    // The family most of the text is set in is the document's default.
    qsizetype most = 0;
    for (const auto& [family, characters] : familyUse_) {
        // On a tie the family that sorts first stays, so the choice does not depend on the order
        // in which the text used them.
        if (characters > most) {
            most = characters;
            textFamily_ = family;
        }
    }
    // Read only now, because faces_ fills up while the paragraphs are written.
    const QString faces = fontFaces();
    // The frames in writeRuns() refer to this style by the name fr1, so the two must agree.
    const QString graphic = QStringLiteral(
        "<style:style style:name=\"fr1\" style:family=\"graphic\"><style:graphic-properties "
        "style:vertical-pos=\"top\" style:vertical-rel=\"baseline\" fo:border=\"none\" fo:padding=\"0pt\" "
        "style:wrap=\"none\"/></style:style>");
    // Joined with plus signs, so a "%1" in the user's text is never taken for a place to fill.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content")
        + QLatin1String(namespaces) + QStringLiteral("><office:font-face-decls>") + faces
        + QStringLiteral("</office:font-face-decls><office:automatic-styles>") + graphic + automaticStyles_
        + QStringLiteral("</office:automatic-styles><office:body><office:text>") + body
        + QStringLiteral("</office:text></office:body></office:document-content>");
    return xml.toUtf8();
}

QString Writer::fontFaces() const
{
    QString faces;
    for (const auto& [family, fixed] : faces_)
        faces += QStringLiteral("<style:font-face style:name=\"%1\" svg:font-family=\"&apos;%1&apos;\"%2/>")
                     .arg(escaped(family), fixed ? QStringLiteral(" style:font-pitch=\"fixed\"")
                                                 : QStringLiteral(" style:font-pitch=\"variable\""));
    return faces;
}

// Declares the named styles that writeParagraph() uses as parents, along with the default font and
// the page. A parent name changed there has to change here too.
QByteArray Writer::styles() const
{
    const QString faces = fontFaces();
    const QString textFont = textFamily_.isEmpty()
        ? QString()
        : QStringLiteral(" style:font-name=\"%1\"").arg(escaped(textFamily_));
    // Code keeps its fixed-pitch family by name, also in the style an office suite offers for it.
    const QString codeFont = codeFamily_
        ? QStringLiteral("<style:text-properties style:font-name=\"%1\" fo:font-family=\"&apos;%1&apos;\" "
                         "style:font-pitch=\"fixed\"/>")
              .arg(escaped(*codeFamily_))
        : QStringLiteral("<style:text-properties fo:font-family=\"monospace\" style:font-pitch=\"fixed\"/>");
    QString headings;
    // The _20_ in the name stands for a space, which a style name cannot hold; the display name
    // has the real one.
    for (int level = 1; level <= outlineLevels; ++level)
        headings += QStringLiteral("<style:style style:name=\"Heading_20_%1\" style:display-name=\"Heading %1\" "
                                   "style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
                                   "style:next-style-name=\"Standard\" style:default-outline-level=\"%1\" "
                                   "style:class=\"text\"/>")
                        .arg(level);
    QString outline;
    // The empty number format keeps headings unnumbered while they still take part in the outline.
    for (int level = 1; level <= outlineLevels; ++level)
        outline += QStringLiteral("<text:outline-level-style text:level=\"%1\" style:num-format=\"\"/>").arg(level);
    const Page layout = page;
    // The closing arg() applies only to the last literal, not to the whole sum, so percent signs
    // in the font names above are untouched.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles")
        + QLatin1String(namespaces) + QStringLiteral("><office:font-face-decls>") + faces
        + QStringLiteral("</office:font-face-decls><office:styles>"
                         "<style:default-style style:family=\"paragraph\"><style:text-properties")
        + textFont
        + QStringLiteral("/></style:default-style>"
                         "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>"
                         "<style:style style:name=\"Heading\" style:family=\"paragraph\" "
                         "style:parent-style-name=\"Standard\" style:class=\"text\">"
                         "<style:paragraph-properties fo:keep-with-next=\"always\"/></style:style>")
        + headings
        + QStringLiteral("<style:style style:name=\"List_20_Paragraph\" style:display-name=\"List Paragraph\" "
                         "style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:class=\"list\"/>"
                         "<style:style style:name=\"Preformatted_20_Text\" style:display-name=\"Preformatted Text\" "
                         "style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:class=\"html\">")
        + codeFont
        + QStringLiteral("</style:style><text:outline-style style:name=\"Outline\">") + outline
        + QStringLiteral("</text:outline-style></office:styles><office:automatic-styles>"
                         "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"%1\" "
                         "fo:page-height=\"%2\" fo:margin-top=\"%3\" fo:margin-bottom=\"%3\" fo:margin-left=\"%3\" "
                         "fo:margin-right=\"%3\"/></style:page-layout></office:automatic-styles>"
                         "<office:master-styles><style:master-page style:name=\"Standard\" "
                         "style:page-layout-name=\"pm1\"/></office:master-styles></office:document-styles>")
              .arg(points(layout.width), points(layout.height), points(layout.margin));
    return xml.toUtf8();
}

QByteArray Writer::meta() const
{
    // Without a heading that has text, the title element is left out altogether.
    QString title;
    if (!title_.isEmpty())
        title = QStringLiteral("<dc:title>%1</dc:title>").arg(escaped(title_));
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta")
        + QLatin1String(namespaces) + QStringLiteral("><office:meta><meta:generator>Zav</meta:generator>") + title
        + QStringLiteral("</office:meta></office:document-meta>"))
        .toUtf8();
}

// Lists the package itself, the three XML parts and the pictures. A new part added in document()
// needs an entry here as well.
QByteArray Writer::manifest() const
{
    QString entries = QStringLiteral(
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>");
    for (const char* part : {"content.xml", "styles.xml", "meta.xml"})
        entries += QStringLiteral("<manifest:file-entry manifest:full-path=\"%1\" manifest:media-type=\"text/xml\"/>")
                       .arg(QLatin1String(part));
    for (const auto& [path, bytes] : picturesByPath_)
        entries += QStringLiteral("<manifest:file-entry manifest:full-path=\"%1\" manifest:media-type=\"image/png\"/>")
                       .arg(path);
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                           "manifest:version=\"1.2\">")
        + entries + QStringLiteral("</manifest:manifest>"))
        .toUtf8();
}

} // namespace

std::optional<QByteArray> document(const AttributedString& text)
{
    Writer writer;
    ZipArchive archive;
    // The type comes first and uncompressed, so that the file's first bytes name it.
    archive.add(QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.text"),
        ZipArchive::Compression::stored);
    // Runs before the calls below because styles, title and pictures are known only once the whole
    // text has been walked.
    QByteArray content = writer.content(text);
    archive.add(QStringLiteral("content.xml"), std::move(content));
    archive.add(QStringLiteral("styles.xml"), writer.styles());
    archive.add(QStringLiteral("meta.xml"), writer.meta());
    // PNG data is already compressed, so it is stored as it is.
    for (const auto& [path, png] : writer.pictures())
        archive.add(path, png, ZipArchive::Compression::stored);
    archive.add(QStringLiteral("META-INF/manifest.xml"), writer.manifest());
    return archive.bytes();
}

// The result is an error message: an empty optional means the file was written.
std::optional<QString> write(const AttributedString& text, const QString& path)
{
    const auto bytes = document(text);
    if (!bytes)
        return QStringLiteral("%1: the document could not be written").arg(path);
    // Only FileError is turned into a message; any other exception goes on to the caller.
    try {
        writeFile(path, *bytes);
    } catch (const FileError& error) {
        return QStringLiteral("%1: %2").arg(path, error.message());
    }
    return std::nullopt;
}

} // namespace zav::OpenDocumentWriter
