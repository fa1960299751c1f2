#pragma once

#include "tables/TableHighlightPalette.h"
#include "tables/TableLayout.h"
#include "themes/DrawingAppearance.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace zav {

// A laid-out table drawn as a picture: the editor's inline table preview and the table images
// of rich-text output draw through it, so both look the same. An immutable value; drawn on the
// thread that owns the painter.
struct TablePreviewRenderer {
    TableLayout layout;
    QSizeF size;
    QColor borderColor;
    QColor headerBackground;
    TableHighlightPalette highlights;
    DrawingAppearance appearance = DrawingAppearance::light;

    // A table sits at the start of its column, never centred.
    static constexpr bool isCentered = false;

    // Header background, fills, cell texts and grid lines with the table's top-left corner at
    // the rectangle's, cut to the rectangle and to whatever clip the painter already had: a
    // table in a peek window or a page slice never paints outside its caller's area. Only the
    // rows inside both are drawn; the painter's state is restored.
    void draw(QPainter& painter, const QRectF& rect) const;
};

} // namespace zav
