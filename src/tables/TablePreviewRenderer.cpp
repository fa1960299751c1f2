#include "tables/TablePreviewRenderer.h"

#include <QPainter>

namespace zav {

void TablePreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // Rows outside the clip are skipped, not just clipped away.
    const QRectF dirty = painter.hasClipping() ? painter.clipBoundingRect() : rect;
    layout.draw(painter, dirty, borderColor, headerBackground, highlights, rect.topLeft(), appearance);
    painter.restore();
}

} // namespace zav
