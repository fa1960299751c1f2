#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace zav {

// An image or a rendered diagram under its paragraph, or the box that stands in for it while it
// loads or after it failed. An immutable value; everything it draws was resolved when it was made.
struct ImagePreviewRenderer {
    std::optional<QImage> image; // none while loading or after a failure
    bool failed = false;         // picks failedLabel over loadingLabel
    QSizeF size;
    bool isCentered = true;
    bool isResizable = false;            // read by the resize handle, not by drawing
    std::optional<QSizeF> naturalSize;   // the image's own size, not read by drawing
    QString loadingLabel;
    QString failedLabel;
    QColor fillColor;
    QColor borderColor;
    QColor labelColor;

    // The image stretched over `rect`; without one, a rounded box with the label centred in it.
    void draw(QPainter& painter, const QRectF& rect) const;
};

} // namespace zav
