/*
 * Accepts dragged files while the view is editable and turns a drop into Markdown links at the
 * drop point, leaving other drags and drops to the base view.
 */
#include "editor/text/MarkdownTextView.h"

#include "editor/text/paste/MarkdownPaste.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

// Dropping files onto the text inserts Markdown links to them where they lie (nothing is
// copied): an image link for a picture, a plain link for any other file.

namespace zav {

std::vector<QUrl> MarkdownTextView::draggedFileURLs(const QMimeData* data)
{
    return PasteboardContents(data).fileURLs();
}

void MarkdownTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (isEditable() && !draggedFileURLs(event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    TextView::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent* event)
{
    // Repeats the test of the enter event, because Qt also asks on each move whether a drop is
    // possible at that place.
    if (isEditable() && !draggedFileURLs(event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    TextView::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent* event)
{
    if (isEditable() && dropFiles(event->mimeData(), event->position())) {
        // Reports a copy whatever the source proposed, so a source that removes its files after a
        // move keeps them.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    TextView::dropEvent(event);
}

bool MarkdownTextView::dropFiles(const QMimeData* data, QPointF viewportPoint)
{
    const std::vector<QUrl> files = draggedFileURLs(data);
    if (files.empty())
        return false;
    QStringList links;
    for (const QUrl& file : files)
        links << MarkdownPaste::imageMarkdown(file, documentBaseURL);
    const qsizetype index = characterIndexForInsertion(viewportPoint.toPoint());
    // The zero-length range inserts at the drop point without replacing the selection. Links go
    // one to a line: three files give two line breaks and none at the end.
    insertText(links.join(u'\n'), TextRange{index, 0});
    return true;
}

} // namespace zav
