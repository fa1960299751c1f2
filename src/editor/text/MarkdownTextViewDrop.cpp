#include "editor/text/MarkdownTextView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

// Drag and drop: stand-in bodies until dropping files as links lands.

namespace zav {

std::vector<QUrl> MarkdownTextView::draggedFileURLs(const QMimeData*)
{
    return {};
}

void MarkdownTextView::dragEnterEvent(QDragEnterEvent* event)
{
    TextView::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent* event)
{
    TextView::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent* event)
{
    TextView::dropEvent(event);
}

bool MarkdownTextView::dropFiles(const QMimeData*, QPointF)
{
    return false;
}

} // namespace zav
