#pragma once

#include "render/MermaidRenderer.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zav {

// A note written as rich text a word processor opens: read and flattened as the preview reads
// it, composed with the Quick Look theme for a page column, written as OpenDocument text.
// Main thread.
namespace RichTextExport {

// The column the note is composed for, in points: the text width of a printed page.
inline constexpr double columnWidth = 480;

struct Failure {
    bool reading = false; // the note could not be read (else the file could not be written)
    QString message;
};

// Writes the note at `notePath` to `odtPath`; what failed, when something did. Diagrams are
// drawn by `mermaid` when given.
QCoro::Task<std::optional<Failure>> writeOpenDocument(QString notePath, QString odtPath, bool dark,
    QPointer<MermaidRenderer> mermaid = nullptr);

} // namespace RichTextExport

} // namespace zav
