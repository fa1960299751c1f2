/*
 * Paints an embedded note's card from back to front: box, accent bar, title, body or placeholder,
 * then the fade. The heights of the title and body area come from the value itself, and `bodyArea`
 * turns them into the rectangle that places and clips the body and anchors the fade.
 */
#include "editor/view/previews/EmbedPreviewRenderer.h"

#include "editor/view/previews/PreviewPainting.h"
#include "platform/text/AttributedStringLayout.h"

#include <QLinearGradient>
#include <QPainter>

namespace zav {

QRectF EmbedPreviewRenderer::bodyArea(const QRectF& rect) const
{
    // With 14 pt of padding, a 20 pt title and an 8 pt gap, the body starts 42 pt below the card's
    // top.
    return QRectF(rect.left() + padding, rect.top() + padding + titleHeight + titleGap, rect.width() - 2 * padding,
        bodyHeight);
}

void EmbedPreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    // The 1 pt border is stroked centred on its path, so the half-point inset keeps it inside
    // `rect`.
    PreviewPainting::fillAndStroke(painter, PreviewPainting::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8),
        fillColor, borderColor);
    QColor accent = accentColor;
    accent.setAlphaF(accent.alphaF() * 0.5f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PreviewPainting::roundedRect(QRectF(rect.left(), rect.top() + 6, 3, rect.height() - 12), 1.5), accent);
    painter.restore();

    const double inner = rect.width() - 2 * padding;
    AttributedStringLayout::draw(painter, title, QRectF(rect.left() + padding, rect.top() + padding, inner, titleHeight));

    const QRectF area = bodyArea(rect);
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    if (bodyLayout) {
        bodyLayout->draw(painter, area.topLeft());
    } else if (body) {
        // As tall as the body itself: a rectangle of the largest height has no form in whole
        // pixels, and engines that clip in them would drop the body. The clip above cuts it.
        const double height = AttributedStringLayout::boundingSize(*body, inner).height();
        AttributedStringLayout::draw(painter, *body, QRectF(area.left(), area.top(), inner, height));
    } else if (placeholder)
        PreviewPainting::drawText(painter, *placeholder, area.topLeft(), placeholderFont, labelColor);
    painter.restore();

    // Comes after the body so that it covers the text; the band is measured up from the area's
    // bottom edge.
    if (fade) {
        const QRectF band(area.left(), area.bottom() - fadeHeight, inner, fadeHeight);
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        gradient.setColorAt(0, fade->top);
        gradient.setColorAt(1, fade->bottom);
        painter.fillRect(band, gradient);
    }
}

} // namespace zav
