#pragma once

#include "platform/PasteboardContents.h"
#include "platform/TextRange.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The decisions of the Markdown editor's paste and drop, apart from the widget: which route a
// pasteboard takes, where a pasted image is written and under which name, and how a file is
// linked. Stateless; the image writer touches the file system.
namespace zav::MarkdownPaste {

// A paste of this many inserted UTF-16 units or more is reported in ask mode.
inline constexpr qsizetype askThreshold = 40;

// Lower-cased extensions that make a file reference an image link.
const QStringList& imageExtensions();

// Trimmed of white space and line breaks, free of inner white space, an http or https URL
// with a host.
bool isWebURL(const QString& string);

// A PNG or TIFF image without file URLs and without a non-blank string.
bool isImageOnlyPasteboard(const PasteboardContents& pasteboard);
// The PNG bytes as given, else the TIFF image converted to PNG; nothing when neither decodes.
std::optional<QByteArray> pastedImagePNG(const PasteboardContents& pasteboard);
// The HTML string, else the main page of the first web archive present.
std::optional<QString> pasteboardHTML(const PasteboardContents& pasteboard);

// Whether a range is in code: its start inside a fenced block, or the whole range strictly
// inside a fenced block or inline code span.
bool selectionInCode(TextRange range, const QString& text);

// "\r\n" and then every remaining "\r" become "\n".
QString normalizedLineBreaks(const QString& text);

// Where pasted images go when the document has no folder or its folder cannot be written:
// "Zav/Pasted Images" under the Application Support folder (XDG data home).
QString pastedImagesFolder();
// Creates `folder` with its missing parents, then writes the PNG as "pasted-image.png", or as
// "pasted-image-N.png" for the smallest free N from 2; the file is created exclusively, so a
// name taken in the meantime fails rather than being overwritten. Nothing on failure.
std::optional<QUrl> freePastedImageURL(const QUrl& folder, const QByteArray& png);
// The first folder that takes the image: the document's folder when given, then
// pastedImagesFolder().
std::optional<QUrl> savePastedImage(const QByteArray& png, const std::optional<QUrl>& documentFolder);

// The file's path relative to `base` (with ".." steps); the absolute path without a base or
// when the two share nothing below the root.
QString relativePath(const QUrl& file, const std::optional<QUrl>& base);
// A link destination that reads back as exactly `path`: bare when it can be, else between
// angle brackets, with the characters Markdown would take as syntax escaped.
QString linkDestination(const QString& path);
// Link text that reads back as `text`: the characters that could end or swallow the brackets
// are escaped.
QString linkText(const QString& text);
// "![name](path)" for an image file, "[name](path)" for any other; name is the file name
// without its extension, path is relative to `base`.
QString imageMarkdown(const QUrl& file, const std::optional<QUrl>& base);

// A web address pasted over selected prose: the link that replaces the selection, or nothing
// when the paste takes another route.
std::optional<QString> linkOverSelection(const PasteboardContents& pasteboard, TextRange selection, const QString& text);

// What a paste inserts, decided from the pasteboard (file URLs keep it plain; an image-only
// pasteboard becomes an image file and its link; HTML or a web archive becomes Markdown unless
// it comes with tab-separated values or lands in code; else plain text).
struct Content {
    enum class Kind {
        markdown,      // insert `text` as one paste
        plainAsIs,     // the pasteboard string, as the plain paste takes it unchanged
        imageNotSaved, // an image that could be written nowhere: alert, insert nothing
    };
    Kind kind = Kind::plainAsIs;
    QString text;
    friend bool operator==(const Content&, const Content&) = default;
};
Content content(const PasteboardContents& pasteboard, TextRange selection, const QString& text,
                const std::optional<QUrl>& documentFolder);

// The plain paste: the string with its line breaks normalised when it holds a carriage return;
// nothing when the base plain paste should take it as it is.
std::optional<QString> plainText(const PasteboardContents& pasteboard);

// The range a paste inserted, from the selection and text length before and after it; nothing
// when it inserted nothing or changed nothing.
std::optional<TextRange> pastedRange(TextRange selectionBefore, qsizetype lengthBefore, TextRange selectionAfter,
                                     qsizetype lengthAfter);

} // namespace zav::MarkdownPaste
