/*
 * Holds the font, text and box helpers that the preview renderers measure and paint with.
 * Measuring and drawing must use the same font, or centred labels shift. The painting helpers save
 * and restore the painter, so pen, font and hints do not leak to the caller.
 */
#include "editor/view/previews/PreviewPainting.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

namespace zav::PreviewPainting {

namespace {

QFont sized(QFontDatabase::SystemFont kind, double pointSize)
{
    QFont font = QFontDatabase::systemFont(kind);
    // Qt accepts only point sizes above zero, so zero or less becomes 1.
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QFont systemFont(double pointSize) { return sized(QFontDatabase::GeneralFont, pointSize); }

QFont monospacedSystemFont(double pointSize) { return sized(QFontDatabase::FixedFont, pointSize); }

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

void drawText(QPainter& painter, const QString& text, QPointF topLeft, const QFont& font, const QColor& color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // QPainter places text by its baseline, so the ascent is added to turn the top edge into one.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
    painter.restore();
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillAndStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    // Half of the pen's width falls outside the path.
    QPen pen(border);
    pen.setWidthF(1);
    painter.strokePath(path, pen);
    painter.restore();
}

} // namespace zav::PreviewPainting
