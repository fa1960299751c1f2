/*
 * Paints the typeset formula, or its source text in a box when there is no usable image.
 */
#include "editor/view/previews/MathPreviewRenderer.h"

#include "editor/view/previews/PreviewPainting.h"

#include <QPainter>

namespace zav {

void MathPreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    if (image && !image->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // `size` includes these 12 pt on top of the scaled formula's height, so taking them off
        // again keeps the formula's proportions.
        painter.drawImage(QRectF(rect.left(), rect.top() + 6, rect.width(), rect.height() - 12), *image);
        painter.restore();
        return;
    }
    PreviewPainting::fillAndStroke(painter, PreviewPainting::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6),
        fillColor, borderColor);
    const QFont font = PreviewPainting::monospacedSystemFont(11);
    const QSizeF textSize = PreviewPainting::textSize(latex, font);
    painter.save();
    // Source wider than the box is still centred, so the clip cuts it at both ends.
    painter.setClipRect(rect.adjusted(6, 2, -6, -2), Qt::IntersectClip);
    PreviewPainting::drawText(painter, latex,
        QPointF(rect.center().x() - textSize.width() / 2, rect.center().y() - textSize.height() / 2), font, textColor);
    painter.restore();
}

} // namespace zav
