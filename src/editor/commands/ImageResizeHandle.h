#pragma once

// A small round handle laid over an image preview in the editor (a child of the text view's
// viewport). Dragging it resizes the image with its aspect ratio fixed: while the drag lasts a
// dashed outline of the new size, labelled "<width> pt", lies over the image, and a drag that
// ends with the button's release reports the new width in whole points. A drag cut short (a move
// with the button already up, the handle hidden, the window deactivated, Escape) reports nothing
// and leaves no outline and no override cursor behind. A double click asks for the original size.
// The handle only reports; its owner writes the size into the document, places and shows the
// handle, and hides it on every text change. Main thread only.

#include "editor/text/MarkdownTextView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>

namespace zav {

class ImageResizeHandle : public QWidget, public PointerCursorProvider {
    Q_OBJECT
public:
    // The drag outline: never takes a click.
    class OutlineView : public QWidget {
    public:
        explicit OutlineView(QWidget* parent = nullptr);
        QString label;

        // Where the label's plate goes in an outline of `bounds` for a label of `labelSize`.
        static QRectF plateRect(const QRectF& bounds, QSizeF labelSize);
        static QFont labelFont();

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    static constexpr double minimumWidth = 32;
    static QString accessibilityLabel();      // "Resize image"
    static QString accessibilityIdentifier(); // "image.resize"
    static QString helpText();                // "Drag to resize. Double-click for the original size."
    static QCursor resizeCursor();

    explicit ImageResizeHandle(QWidget* parent = nullptr);
    ~ImageResizeHandle() override;

    QRectF imageFrame; // in the parent's coordinates
    double aspect = 1; // width / height
    double maxWidth = std::numeric_limits<double>::max();
    std::optional<int> imageKey;
    std::function<void(int width)> onResize;
    std::function<void()> onReset;

    bool isDragging() const { return dragging_; }
    OutlineView* outline() const { return outline_; }

    // The width a drag by `dx` from `startWidth` gives: whole points, at least 32, at most
    // floor(maxWidth) (but never below 32).
    static int draggedWidth(double startWidth, double dx, double maxWidth);

    std::vector<std::pair<QRectF, QCursor>> cursorRects() const override;
    std::optional<QCursor> cursorAt(QPointF point) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void track(QPointF windowPoint);
    // Ends a drag: removes the outline, restores the cursor and, when the drag was released
    // normally, reports a changed width.
    void endDrag(bool released);
    void rebuildTextViewCursorRects();

    QPointer<OutlineView> outline_;
    bool dragging_ = false;
    double startX_ = 0;
    double startWidth_ = 0;
    int width_ = 0;
};

} // namespace zav
