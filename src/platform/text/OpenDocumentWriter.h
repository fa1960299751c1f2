#pragma once

#include "platform/text/AttributedString.h"

#include <QString>
#include <QTextDocument>

#include <memory>
#include <optional>

namespace zav {

// Attributed text as a rich-text file a word processor opens: the text becomes a QTextDocument
// (one block per paragraph with its spacing and indents, runs with their fonts, colours, lines
// and links, attachments as images kept in the document) and is written as OpenDocument text.
// Stateless; main thread (QTextDocument's fonts and images).
namespace OpenDocumentWriter {

// The document the attributed text stands for; its images are document resources named
// "zav-image-1", "zav-image-2", ... in text order. Its lengths are in the document's pixels, 96
// per inch, so that the written file keeps the text's points.
std::unique_ptr<QTextDocument> textDocument(const AttributedString& text);

// Writes the text as an OpenDocument text file at `path`; the reason when it cannot.
std::optional<QString> write(const AttributedString& text, const QString& path);

} // namespace OpenDocumentWriter

} // namespace zav
