#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace zav {

// Display math under its paragraph: the typeset formula, or its LaTeX source in a box when it
// could not be typeset. An immutable value.
struct MathPreviewRenderer {
    std::optional<QImage> image; // none when typesetting failed
    QString latex;
    QSizeF size;
    bool isCentered = true;
    QColor fillColor;
    QColor borderColor;
    QColor textColor;

    // The formula stretched to the rectangle's width, 6 pt clear of its top and bottom; or the
    // source centred in a rounded box, cut 6 pt inside its sides.
    void draw(QPainter& painter, const QRectF& rect) const;
};

} // namespace zav
