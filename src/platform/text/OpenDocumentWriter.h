#pragma once

#include "platform/text/AttributedString.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zav {

// Attributed text as an OpenDocument text file a word processor opens as a document of its own:
// paragraphs with their spacing and indents; headings (a paragraph style's `headerLevel`) as
// headings of their outline level, the first one also the document's title; list items (a
// paragraph style's `listItem`) as items of nested lists numbered or bulleted by the file; runs
// with their fonts by name (fixed-pitch ones marked so), colours, lines and links; a paragraph
// of fixed-pitch text (code) in the preformatted style, its line separators line breaks; each
// attachment an image, each distinct picture stored once however often it is shown. Stateless;
// main thread (fonts).
namespace OpenDocumentWriter {

// The page the file sets, in points: A4 with margins of 2 cm. The text area is what a picture
// must fit to stay on one page.
struct Page {
    double width = 595.28;
    double height = 841.89;
    double margin = 56.69;
    double textWidth() const { return width - 2 * margin; }
    double textHeight() const { return height - 2 * margin; }
};
inline constexpr Page page{};

// The file's bytes: a zip archive of mimetype, manifest, meta.xml, styles.xml, content.xml and
// the pictures. None when the archive cannot be made.
std::optional<QByteArray> document(const AttributedString& text);

// Writes the file at `path` (atomically for a regular file; into a device or pipe as it
// stands); the reason when it cannot.
std::optional<QString> write(const AttributedString& text, const QString& path);

} // namespace OpenDocumentWriter

} // namespace zav
