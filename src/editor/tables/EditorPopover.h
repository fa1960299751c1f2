#pragma once

#include "platform/text/TextView.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <vector>

namespace zav {

// Content shown in a small floating panel beside a rectangle of a view inside the editor's text
// view (a table widget, a toolbar button, a grid cell). The panel follows its anchor while the
// editor or any clipping view around the anchor scrolls and the window moves, and closes itself
// when the anchor leaves the visible editor or is clipped away, on an outside click or scroll, on Escape, when the window closes and when the
// application is deactivated. Configure, then `show`; the object can be shown again after it
// was dismissed. Main thread only.
class EditorPopover : public QObject {
    Q_OBJECT
public:
    // The frameless tool window that holds the content: a child window of the editor's window.
    class Panel : public QWidget {
    public:
        explicit Panel(QWidget* editorWindow);

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    // Margin between the panel's edge and the content, on every side.
    static constexpr double contentMargin = 6;

    EditorPopover();
    ~EditorPopover() override;

    // The content; the popover never owns it while hidden, and hands it back when it dismisses.
    // Its size hint is the preferred size; a content that changes it and calls updateGeometry()
    // re-places the panel.
    QPointer<QWidget> content;
    // A component greater than 0 wins over the measured size in that dimension.
    QSizeF contentSize;
    // Whether the panel becomes the active window when shown.
    bool takesFocus = true;
    // Called once each time a shown popover goes hidden, for whatever reason.
    std::function<void()> onDismiss;

    // Shows the content at `rect` of `anchorView` (in its coordinates). Shows nothing when the
    // view is not inside a text view, not in a window, or there is no content.
    void show(QWidget* anchorView, QRectF rect);
    // Recomputes the panel's frame from the current anchor, or dismisses when the anchor is gone.
    void reposition();
    void dismiss();
    bool isShown() const { return panel_ != nullptr; }

    Panel* panel() const { return panel_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    QWidget* anchorView() const { return anchorView_; }
    TextView* editor() const { return editor_; }
    QRectF anchor() const { return anchor_; }

    // Where a panel of `size` goes for `anchor` within `bounds` (global coordinates, y down):
    // 6 pt below the anchor, else 6 pt above it, else on the bottom edge of the bounds; centred
    // on the anchor horizontally; always inside the bounds.
    static QRectF panelFrame(QSizeF size, QRectF anchor, QRectF bounds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterApplicationEvent(QObject* watched, QEvent* event);
    void returnContent();

    QPointer<Panel> panel_;
    QPointer<QScrollArea> scrollArea_;
    QPointer<QWidget> anchorView_;
    QPointer<TextView> editor_;
    QPointer<QWidget> window_;
    QRectF anchor_;
    bool monitoring_ = false;
    std::vector<QMetaObject::Connection> observers_;
    bool layingOut_ = false;
};

} // namespace zav
