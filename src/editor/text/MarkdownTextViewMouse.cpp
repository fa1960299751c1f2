#include "editor/text/MarkdownTextView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace zav {

std::optional<qsizetype> MarkdownTextView::characterAt(QPointF) { return std::nullopt; }
void MarkdownTextView::clickedOnLinkAt(const QVariant& link, qsizetype index)
{
    if (clickedOnLink)
        clickedOnLink(link, index);
}
std::unique_ptr<QMenu> MarkdownTextView::menuForPoint(QPointF) { return std::make_unique<QMenu>(); }
std::optional<QCursor> MarkdownTextView::overlayCursorAt(QPointF) const { return std::nullopt; }
void MarkdownTextView::resetCursorRects() {}
std::optional<double> MarkdownTextView::contentHeight() const { return std::nullopt; }
void MarkdownTextView::setFrameSize(QSizeF size) { frameSize_ = size; }
void MarkdownTextView::growToFit() {}
QPointF MarkdownTextView::viewPointFromViewport(QPointF p) const { return p + QPointF(0, verticalScrollBar()->value()); }
QPointF MarkdownTextView::viewportPointFromView(QPointF p) const { return p - QPointF(0, verticalScrollBar()->value()); }
QRectF MarkdownTextView::visibleRect() const { return QRectF(viewPointFromViewport({0, 0}), QSizeF(viewport()->size())); }
double MarkdownTextView::documentFrameHeight() const { return TextView::documentFrameHeight(); }
void MarkdownTextView::mousePressEvent(QMouseEvent* e) { TextView::mousePressEvent(e); }
void MarkdownTextView::mouseMoveEvent(QMouseEvent* e) { TextView::mouseMoveEvent(e); }
void MarkdownTextView::mouseReleaseEvent(QMouseEvent* e) { TextView::mouseReleaseEvent(e); }
void MarkdownTextView::mouseDoubleClickEvent(QMouseEvent* e) { TextView::mouseDoubleClickEvent(e); }
void MarkdownTextView::wheelEvent(QWheelEvent* e) { TextView::wheelEvent(e); }
void MarkdownTextView::contextMenuEvent(QContextMenuEvent* e) { TextView::contextMenuEvent(e); }
void MarkdownTextView::paintEvent(QPaintEvent* e) { TextView::paintEvent(e); }
void MarkdownTextView::resizeEvent(QResizeEvent* e) { TextView::resizeEvent(e); }
bool MarkdownTextView::viewportEvent(QEvent* e) { return TextView::viewportEvent(e); }
bool MarkdownTextView::eventFilter(QObject* w, QEvent* e) { return TextView::eventFilter(w, e); }
void MarkdownTextView::updateHoverTracking() {}
void MarkdownTextView::updatePointerCursor(QPointF) {}

} // namespace zav
