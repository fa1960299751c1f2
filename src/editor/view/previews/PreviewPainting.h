#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace zav {

// The few drawing steps every block preview shares: the system fonts at a size, plain text
// placed by its top-left corner, and rounded boxes.
namespace PreviewPainting {

QFont systemFont(double pointSize);
QFont monospacedSystemFont(double pointSize);

// The text's advance and line height (ascent plus descent) in the font.
QSizeF textSize(const QString& text, const QFont& font);

// One line of text whose top-left corner is at `topLeft`, in one font and colour.
void drawText(QPainter& painter, const QString& text, QPointF topLeft, const QFont& font, const QColor& color);

// A rounded rectangle with the same radius both ways.
QPainterPath roundedRect(const QRectF& rect, double radius);

// Fills the box with `fill` and strokes it 1 pt wide with `border`.
void fillAndStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& border);

} // namespace PreviewPainting

} // namespace zav
