#include "editor/text/MarkdownTextView.h"

#include <QMimeData>

// Paste: stand-in bodies until rich paste lands; they keep the platform's plain paste.

namespace zav {

void MarkdownTextView::paste()
{
    pasteAction();
}

void MarkdownTextView::pasteAsPlainText()
{
    plainPaste();
}

bool MarkdownTextView::validatePasteItem() const
{
    return isEditable();
}

void MarkdownTextView::pasteAction()
{
    smartPaste();
}

void MarkdownTextView::smartPaste()
{
    if (isEditable())
        plainPaste();
}

std::optional<TextRange> MarkdownTextView::pastedRange()
{
    smartPaste();
    return std::nullopt;
}

void MarkdownTextView::insertPasted(const QString& markdown)
{
    breakUndoCoalescing();
    insertText(markdown);
    breakUndoCoalescing();
    undoManager().setActionName(QStringLiteral("Paste"));
}

void MarkdownTextView::plainPaste()
{
    TextView::pasteAsPlainText();
}

bool MarkdownTextView::isImageOnlyPasteboard(const QMimeData&)
{
    return false;
}

std::optional<QByteArray> MarkdownTextView::pastedImagePNG(const QMimeData&)
{
    return std::nullopt;
}

std::optional<QUrl> MarkdownTextView::savePastedImage(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QUrl> MarkdownTextView::freePastedImageURL(const QUrl&, const QByteArray&)
{
    return std::nullopt;
}

QString MarkdownTextView::relativePath(const QUrl& file, const std::optional<QUrl>&)
{
    return file.toLocalFile();
}

QString MarkdownTextView::imageMarkdown(const QUrl& file, const std::optional<QUrl>& base)
{
    return QStringLiteral("[](") + relativePath(file, base) + QStringLiteral(")");
}

bool MarkdownTextView::selectionInCode(TextRange, const QString&)
{
    return false;
}

std::optional<QString> MarkdownTextView::pasteboardHTML(const QMimeData&)
{
    return std::nullopt;
}

bool MarkdownTextView::isWebURL(const QString&)
{
    return false;
}

} // namespace zav
