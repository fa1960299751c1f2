#pragma once

#include "markdown/styler/BlockPreview.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace zav {

// A table of contents drawn as a tinted box listing the document's headings, one row each,
// indented by level. An immutable value.
struct TocPreviewRenderer {
    TocData data;
    QSizeF size;
    QColor entryColor; // the entries' colour; a faint tint of it fills the box
    QColor borderColor;
    double rowHeight = 22;
    double padding = 12;    // of the first entry from the top and of level-1 entries from the left
    double indentStep = 16; // per level below level 1

    static constexpr bool isCentered = false;

    void draw(QPainter& painter, const QRectF& rect) const;
};

} // namespace zav
