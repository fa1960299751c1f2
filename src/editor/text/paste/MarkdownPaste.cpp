/*
 * Turns pasteboard contents into Markdown, or tells the caller to paste the plain text as it is.
 * `content` tries its routes in a fixed order: copied files, a lone image, HTML, then plain text.
 * The image route writes a PNG to disk through `savePastedImage` and links it with
 * `imageMarkdown`, which makes the path relative to the document folder where it can and escapes
 * it. `linkOverSelection` is a separate entry that puts a pasted web address behind the selected
 * text, and `pastedRange` works out afterwards which text a paste inserted.
 */
#include "editor/text/paste/MarkdownPaste.h"

#include "editor/text/paste/HTMLMarkdown.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "markdown/WikiLink.h"
#include "platform/AppPaths.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

namespace zav::MarkdownPaste {

namespace {

bool hasInnerSpace(const QString& string)
{
    return std::any_of(string.begin(), string.end(), [](QChar c) { return c.isSpace(); });
}

// Lower-cased extension of a file name, empty when it has none (a leading dot starts no extension).
QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
}

// Splits at the same dot as `extensionOf`: "a.tar.gz" gives "a.tar", while ".png" stays whole
// because its dot is at index 0.
QString withoutExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Path components of an absolute, cleaned path: "" stands for the root.
QStringList components(const QString& path)
{
    QStringList parts = QDir::cleanPath(path).split(u'/');
    // The root "/" splits into two empty parts; dropping the last leaves one, so "/" and "/a" both
    // start with a single "" and compare part by part.
    while (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// A closing parenthesis before its opening one fails at once, so ")(" is unbalanced although the
// counts match.
bool parenthesesBalance(const QString& path)
{
    int depth = 0;
    for (QChar c : path) {
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// "&name;", "&#123;" or "&#x1F;" at `at`: an entity the parser would decode.
bool startsEntity(const QString& text, qsizetype at)
{
    static const QRegularExpression entity(QStringLiteral("\\G&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});"));
    return entity.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption).hasMatch();
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool fileNameTaken(const QString& path)
{
    // A dangling symbolic link also holds the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

const QStringList& imageExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "svg", "tiff"};
    return extensions;
}

// Accepts one http or https address with a host. Space around it is ignored, but space inside
// rejects it, so a sentence containing an address does not count.
bool isWebURL(const QString& string)
{
    const QString trimmed = string.trimmed();
    if (trimmed.isEmpty() || hasInnerSpace(trimmed))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Text made of white space alone counts as no text. A file URL rules the image out, since the
// pasteboard then stands for a file.
bool isImageOnlyPasteboard(const PasteboardContents& pasteboard)
{
    const QStringList types = pasteboard.types();
    if (types.contains(Pasteboard::fileURLType))
        return false;
    if (!types.contains(Pasteboard::pngType) && !types.contains(Pasteboard::tiffType))
        return false;
    const std::optional<QString> string = pasteboard.string(Pasteboard::stringType);
    return !string || string->trimmed().isEmpty();
}

// Prefers the PNG bytes unchanged; an absent or empty PNG falls back to converting the TIFF. Gives
// nullopt when the TIFF is missing, unreadable or cannot be encoded.
std::optional<QByteArray> pastedImagePNG(const PasteboardContents& pasteboard)
{
    if (std::optional<QByteArray> png = pasteboard.data(Pasteboard::pngType); png && !png->isEmpty())
        return png;
    const std::optional<QByteArray> tiff = pasteboard.data(Pasteboard::tiffType);
    if (!tiff)
        return std::nullopt;
    const QImage image = QImage::fromData(*tiff, "TIFF");
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

std::optional<QString> pasteboardHTML(const PasteboardContents& pasteboard)
{
    if (std::optional<QString> html = pasteboard.string(Pasteboard::htmlType))
        return html;
    // The first archive type present decides the result, even when no HTML can be read from it.
    for (const QString& type : {Pasteboard::webArchiveType, Pasteboard::legacyWebArchiveType})
        if (const std::optional<QByteArray> archive = pasteboard.data(type))
            return HTMLMarkdown::webArchiveHTML(*archive);
    return std::nullopt;
}

bool selectionInCode(TextRange range, const QString& text)
{
    // The fence test looks at the start of the selection alone; the ranges below test both ends.
    if (MarkdownFormatting::isInCodeFence(text, range.location))
        return true;
    const std::vector<TextRange> excluded = WikiLink::codeExclusionRanges(text);
    // Both comparisons are strict, so a selection touching either edge is outside: for code from
    // 10 to 20, a caret at 10 or 20 is not in code, one at 11 is.
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](TextRange code) { return range.location > code.location && range.end() < code.end(); });
}

QString normalizedLineBreaks(const QString& text)
{
    QString result = text;
    // Pairs go first; replacing lone carriage returns before them would turn each "\r\n" into two
    // line feeds.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

QString pastedImagesFolder()
{
    return AppPaths::applicationSupportDirectory() + QStringLiteral("/Zav/Pasted Images");
}

// Creates the folder if needed, writes the image under the first free name (pasted-image.png, then
// pasted-image-2.png and so on) and returns its URL. Gives nullopt when the folder is not local or
// a step fails.
std::optional<QUrl> freePastedImageURL(const QUrl& folder, const QByteArray& png)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    const QString folderPath = folder.toLocalFile();
    if (!QDir().mkpath(folderPath))
        return std::nullopt;
    const QDir dir(folderPath);
    QString path = dir.filePath(QStringLiteral("pasted-image.png"));
    for (int n = 2; fileNameTaken(path); ++n)
        path = dir.filePath(QStringLiteral("pasted-image-%1.png").arg(n));
    QFile file(path);
    // NewOnly makes the open fail if another process took the name after the check above, so an
    // existing file is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    if (file.write(png) != png.size() || !file.flush()) {
        // The file is ours (created just now): leave no half-written image behind.
        file.close();
        file.remove();
        return std::nullopt;
    }
    file.close();
    return QUrl::fromLocalFile(path);
}

// Tries the document's folder first, then the application's own folder, so an unsaved document or
// a read-only folder still gets its image stored.
std::optional<QUrl> savePastedImage(const QByteArray& png, const std::optional<QUrl>& documentFolder)
{
    std::vector<QUrl> folders;
    if (documentFolder)
        folders.push_back(*documentFolder);
    folders.push_back(QUrl::fromLocalFile(pastedImagesFolder()));
    for (const QUrl& folder : folders)
        if (std::optional<QUrl> file = freePastedImageURL(folder, png))
            return file;
    return std::nullopt;
}

// Climbs from `base` to the deepest shared folder, then descends to the file. From /a/b/c to
// /a/d/x.png the parts "" and "a" are shared, which leaves two steps up: ../../d/x.png.
QString relativePath(const QUrl& file, const std::optional<QUrl>& base)
{
    const QString filePath = QDir::cleanPath(file.toLocalFile());
    if (!base)
        return filePath;
    const QStringList fileParts = components(filePath);
    const QStringList baseParts = components(base->toLocalFile());
    qsizetype shared = 0;
    while (shared < baseParts.size() && shared < fileParts.size() && baseParts[shared] == fileParts[shared])
        ++shared;
    // One shared part is just the root; the absolute path is used then, as it is without a base.
    if (shared <= 1)
        return filePath;
    QStringList result;
    for (qsizetype i = shared; i < baseParts.size(); ++i)
        result << QStringLiteral("..");
    result << fileParts.mid(shared);
    return result.join(u'/');
}

QString linkDestination(const QString& path)
{
    // Angle brackets are needed for an empty destination, a leading "<" or unbalanced parentheses,
    // which would otherwise end the link early or break it. The loop can still turn them on: "a
    // b.png" becomes "<a b.png>".
    bool bracketed = path.isEmpty() || path.startsWith(u'<') || !parenthesesBalance(path);
    QString escaped;
    escaped.reserve(path.size() + 8);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (isLineEnd(c)) {
            // No form of destination holds a line break; percent-encoding keeps the link whole.
            escaped += c == u'\n' ? QStringLiteral("%0A") : QStringLiteral("%0D");
            continue;
        }
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>')
            bracketed = true;
        if (c == u'&' && startsEntity(path, i)) {
            // The parser decodes entities in a destination even after a backslash; a numeric
            // reference to "&" itself survives.
            escaped += QStringLiteral("&#38;");
            continue;
        }
        if (c == u'\\' || c == u'<' || c == u'>')
            escaped += u'\\';
        escaped += c;
    }
    return bracketed ? u'<' + escaped + u'>' : escaped;
}

// Escapes what could close the link text early or start code, HTML or an entity inside it: "a[1]"
// becomes "a\[1\]". Emphasis characters are left alone.
QString linkText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u'[' || c == u']' || c == u'`' || c == u'<' || (c == u'&' && startsEntity(text, i)))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// A file with a known image extension, in either case, is embedded with "!["; other files become
// ordinary links. With the file in `base` itself, "Photo 1.PNG" gives "![Photo 1](<Photo 1.PNG>)".
QString imageMarkdown(const QUrl& file, const std::optional<QUrl>& base)
{
    const QString fileName = QFileInfo(file.toLocalFile()).fileName();
    const QString prefix = imageExtensions().contains(extensionOf(fileName)) ? QStringLiteral("![") : QStringLiteral("[");
    return prefix + linkText(withoutExtension(fileName)) + QStringLiteral("](") + linkDestination(relativePath(file, base)) + u')';
}

std::optional<QString> linkOverSelection(const PasteboardContents& pasteboard, TextRange selection, const QString& text)
{
    // An empty selection has no text to link, an out-of-range one cannot be read, and inside code
    // the link syntax would show literally.
    if (selection.length < 1 || selection.end() > text.size() || selectionInCode(selection, text))
        return std::nullopt;
    const std::optional<QString> string = pasteboard.string(Pasteboard::stringType);
    if (!string || !isWebURL(*string))
        return std::nullopt;
    const QString selected = text.mid(selection.location, selection.length);
    // Pasting an address over a selected address is left to the ordinary paste, which replaces it
    // instead of nesting one in the other.
    if (isWebURL(selected))
        return std::nullopt;
    return u'[' + selected + QStringLiteral("](") + linkDestination(string->trimmed()) + u')';
}

Content content(const PasteboardContents& pasteboard, TextRange selection, const QString& text,
                const std::optional<QUrl>& documentFolder)
{
    const QStringList types = pasteboard.types();
    const auto plain = [&]() -> Content {
        if (std::optional<QString> normalized = plainText(pasteboard))
            return {Content::Kind::markdown, *normalized};
        return {Content::Kind::plainAsIs, {}};
    };
    if (types.contains(Pasteboard::fileURLType))
        return plain();
    // Image bytes that cannot be turned into PNG fall through to the routes below; a failed save
    // stops here and is reported as its own kind.
    if (isImageOnlyPasteboard(pasteboard)) {
        if (const std::optional<QByteArray> png = pastedImagePNG(pasteboard)) {
            const std::optional<QUrl> file = savePastedImage(*png, documentFolder);
            if (!file)
                return {Content::Kind::imageNotSaved, {}};
            return {Content::Kind::markdown, imageMarkdown(*file, documentFolder)};
        }
    }
    // Tab-separated data and a selection in code skip the HTML, so they keep their plain text.
    // HTML that yields no Markdown ends there as well.
    if (!types.contains(Pasteboard::tabSeparatedType) && !selectionInCode(selection, text)) {
        if (const std::optional<QString> html = pasteboardHTML(pasteboard))
            if (std::optional<QString> markdown = HTMLMarkdown::markdown(*html))
                return {Content::Kind::markdown, *markdown};
    }
    return plain();
}

// Gives nullopt both for missing text and for text without a carriage return; `content` then
// answers `plainAsIs`.
std::optional<QString> plainText(const PasteboardContents& pasteboard)
{
    const std::optional<QString> string = pasteboard.string(Pasteboard::stringType);
    if (!string || !string->contains(u'\r'))
        return std::nullopt;
    return normalizedLineBreaks(*string);
}

std::optional<TextRange> pastedRange(TextRange selectionBefore, qsizetype lengthBefore, TextRange selectionAfter,
                                     qsizetype lengthAfter)
{
    // Replacing 3 characters at 5 in a text of 20, with a new length of 24, means 24 - 20 + 3 = 7
    // inserted; with the caret at 12 the range starts at 5 and has length 7.
    const qsizetype inserted = lengthAfter - lengthBefore + selectionBefore.length;
    // Needed because an untouched non-empty selection also makes `inserted` positive.
    const bool changed = selectionAfter != selectionBefore || lengthAfter != lengthBefore;
    if (inserted <= 0 || !changed)
        return std::nullopt;
    const qsizetype caret = selectionAfter.location;
    // The start never lies after the old selection's start nor before 0; the range always ends at
    // the caret.
    const qsizetype start = std::max<qsizetype>(0, std::min(caret - inserted, selectionBefore.location));
    return TextRange{start, caret - start};
}

} // namespace zav::MarkdownPaste
