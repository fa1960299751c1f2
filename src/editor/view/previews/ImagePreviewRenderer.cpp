/*
 * Paints the image if there is one, otherwise a labelled box. The image alone decides: `failed`
 * only picks the label and does not hide an image that is present.
 */
#include "editor/view/previews/ImagePreviewRenderer.h"

#include "editor/view/previews/PreviewPainting.h"

#include <QPainter>

namespace zav {

void ImagePreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    if (image && !image->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Proportions are not kept here, so `rect` must have the image's own ratio, as `size`
        // does.
        painter.drawImage(rect, *image);
        painter.restore();
        return;
    }
    PreviewPainting::fillAndStroke(painter, PreviewPainting::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6),
        fillColor, borderColor);
    const QString& label = failed ? failedLabel : loadingLabel;
    const QFont font = PreviewPainting::systemFont(11);
    const QSizeF labelSize = PreviewPainting::textSize(label, font);
    PreviewPainting::drawText(painter, label,
        QPointF(rect.center().x() - labelSize.width() / 2, rect.center().y() - labelSize.height() / 2), font, labelColor);
}

} // namespace zav
