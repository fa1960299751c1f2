#pragma once

#include "platform/text/AttributedString.h"

#include <QRectF>
#include <QSizeF>

class QPainter;

namespace zav {

// Measuring and drawing attributed strings: the few text-layout services tables and previews
// need (sizes on one line, bounding sizes at a width, drawing in a rectangle). Texts without a
// font attribute use the application font; paragraph alignment and wrapping come from the
// paragraph style at the start of the text.
namespace AttributedStringLayout {

// Width of the whole text on one line, without wrapping.
double singleLineWidth(const AttributedString& text);

// Size of the text wrapped at `width` with unlimited height (lines include their leading).
QSizeF boundingSize(const AttributedString& text, double width);

// Draws the text wrapped in `rect`, from its top-left corner; lines below the rectangle are clipped.
void draw(QPainter& painter, const AttributedString& text, const QRectF& rect);

} // namespace AttributedStringLayout

} // namespace zav
