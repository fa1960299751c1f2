/*
 * Paints a rounded, tinted box and then the entries downwards in one font, each a fixed row height
 * below the last. Rows beyond the bottom of the rectangle are clipped, so the caller has to pass
 * one tall enough.
 */
#include "editor/view/previews/TocPreviewRenderer.h"

#include "editor/view/previews/PreviewPainting.h"

#include <QPainter>

#include <algorithm>

namespace zav {

void TocPreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    QColor tint = entryColor;
    tint.setAlphaF(0.06f);
    PreviewPainting::fillAndStroke(painter, PreviewPainting::roundedRect(rect, 6), tint, borderColor);
    const QFont font = PreviewPainting::systemFont(12.5);
    double y = rect.top() + padding;
    for (const TocData::Entry& entry : data.entries) {
        // Levels 0 and 1 both start at the padding; with the default step, level 3 starts 2 * 16 =
        // 32 points further in.
        const double x = rect.left() + padding + std::max(0, entry.level - 1) * indentStep;
        painter.save();
        // A long entry stops short of the box's edge.
        painter.setClipRect(rect.adjusted(2, 2, -2, -2), Qt::IntersectClip);
        PreviewPainting::drawText(painter, entry.text, QPointF(x, y + 3), font, entryColor);
        painter.restore();
        y += rowHeight;
    }
}

} // namespace zav
