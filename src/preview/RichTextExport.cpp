/*
 * Turns one note into an OpenDocument file: its flattened text is read, composed for the page
 * column and written out. A failed read or write comes back as a value whose flag tells the two
 * apart; success is an empty optional.
 */
#include "preview/RichTextExport.h"

#include "export/ExportComposer.h"
#include "platform/FileError.h"
#include "platform/text/OpenDocumentWriter.h"
#include "preview/PreviewThemeSelection.h"
#include "preview/PreviewViewController.h"
#include "render/MermaidRenderer.h"

#include <QFileInfo>

namespace zav::RichTextExport {

QCoro::Task<std::optional<Failure>> writeOpenDocument(QString notePath, QString odtPath, bool dark,
    QPointer<MermaidRenderer> mermaid)
{
    QString text;
    try {
        text = PreviewViewController::flattenedNoteText(notePath);
    } catch (const FileError& failure) {
        co_return Failure{true, QString::fromStdString(failure.what())};
    }
    // The trailing slash makes the URL a folder: without it, a relative "a.png" would resolve
    // beside the note's folder instead of inside it.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(notePath).absolutePath() + QLatin1Char('/'));
    const Theme theme = PreviewThemeSelection::quickLookTheme(dark);
    // Pictures are cut to the page they are printed on.
    ExportComposer::Options options;
    options.pageHeight = OpenDocumentWriter::page.textHeight();
    const ExportComposer::Result composed
        = co_await ExportComposer::compose(std::move(text), theme, columnWidth, folder, mermaid, nullptr, options);
    if (const auto error = OpenDocumentWriter::write(composed.text, odtPath))
        co_return Failure{false, *error};
    co_return std::nullopt;
}

} // namespace zav::RichTextExport
