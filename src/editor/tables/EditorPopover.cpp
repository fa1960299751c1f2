/*
 * Floats a borrowed widget in a frameless tool window beside a rectangle of a view inside a text
 * view, and keeps it there until something dismisses it. Showing stores the anchor, wraps the
 * content in a scroll area on a new panel, subscribes to scroll bars and application state, and
 * installs an application-wide event filter. Scrolls, moves, resizes and layout requests then lead
 * to reposition(), which recomputes the frame from the live anchor or dismisses. Teardown goes
 * through dismiss(), which stops the monitoring, returns the content and clears the pointers; a
 * non-null panel_ is what counts as shown.
 */
#include "editor/tables/EditorPopover.h"

#include "platform/text/TextView.h"
#include "platform/ui/KeyWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace zav {

namespace {

// The nearest text view that holds `view` (the view itself included).
TextView* enclosingTextView(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* textView = qobject_cast<TextView*>(w))
            return textView;
    return nullptr;
}

// The part of `rect` (in `view`'s coordinates) that no ancestor clips away, in global coordinates.
QRectF visibleGlobalRect(QWidget* view, QRectF rect)
{
    QRectF visible = rect & QRectF(view->rect());
    QWidget* w = view;
    // The rectangle is moved into the parent's coordinates before the parent clips it, so the
    // order of these steps matters. Once nothing is left it stays empty, which reposition() takes
    // as a reason to dismiss.
    while (!w->isWindow() && w->parentWidget()) {
        visible.translate(w->pos());
        w = w->parentWidget();
        visible &= QRectF(w->rect());
    }
    return visible.translated(w->mapToGlobal(QPointF(0, 0)));
}

} // namespace

EditorPopover::Panel::Panel(QWidget* editorWindow)
    : QWidget(editorWindow, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void EditorPopover::Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-unit inset centres the 1-wide outline inside the widget, so its outer half is not
    // cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, palette().window());
    painter.setPen(QPen(palette().mid().color(), 1));
    painter.drawPath(path);
}

EditorPopover::EditorPopover() = default;

EditorPopover::~EditorPopover()
{
    // A popover destroyed while shown still returns its content and calls onDismiss, so whatever
    // the callback captured must be alive here.
    dismiss();
}

QRectF EditorPopover::panelFrame(QSizeF size, QRectF anchor, QRectF bounds)
{
    const double width = std::min(bounds.width(), std::max(size.width(), 0.0));
    const double height = std::min(bounds.height(), std::max(size.height(), 0.0));
    double y = anchor.bottom() + 6;
    // With bounds from 0 to 600, an anchor from 500 to 520 and a height of 100, below would end at
    // 626, so the panel goes above at 500 - 6 - 100 = 394.
    if (!(y + height <= bounds.bottom()))
        y = bounds.top() <= anchor.top() - 6 - height ? anchor.top() - 6 - height : bounds.bottom() - height;
    double x = anchor.center().x() - 0.5 * width;
    // Width and height were already cut to the bounds, so these limits cannot conflict: with
    // bounds 0 to 400, width 200 and anchor centre 350, x goes from 250 to 200.
    x = std::max(x, bounds.left());
    x = std::min(bounds.right() - width, x);
    y = std::min(y, bounds.bottom() - height);
    y = std::max(bounds.top(), y);
    return QRectF(x, y, width, height);
}

void EditorPopover::show(QWidget* anchorView, QRectF rect)
{
    // Showing again first closes the current panel, including its onDismiss call, even if the new
    // anchor is then refused.
    dismiss();
    if (!anchorView)
        return;
    TextView* textView = enclosingTextView(anchorView);
    if (!textView)
        return;
    QWidget* window = anchorView->window();
    if (!window || window == anchorView || !window->isVisible() || !content)
        return;
    editor_ = textView;
    anchorView_ = anchorView;
    anchor_ = rect;
    window_ = window;

    panel_ = new Panel(window);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    scrollArea_ = new QScrollArea(panel_);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    // The scroll area owns the content from here and would delete it along with the panel, so
    // returnContent() has to run before the panel is destroyed.
    scrollArea_->setWidget(content);
    content->show();

    const QPointer<EditorPopover> self(this);
    const auto repositionLater = [self] {
        if (self)
            self->reposition();
    };
    // These are the outer text view's own scroll bars; scrolling in a nested view is noticed
    // through Move events in the application filter.
    observers_.push_back(connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, repositionLater));
    observers_.push_back(connect(textView->horizontalScrollBar(), &QScrollBar::valueChanged, this, repositionLater));
    observers_.push_back(connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && state != Qt::ApplicationActive)
            self->dismiss();
    }));
    qApp->installEventFilter(this);
    monitoring_ = true;

    // Placing the panel before showing it avoids a first frame in the wrong spot. This call may
    // dismiss, which clears panel_ and has already told onDismiss, hence the check that follows.
    reposition();
    if (!panel_)
        return;
    panel_->show();
    if (takesFocus) {
        panel_->raise();
        panel_->activateWindow();
    }
}

void EditorPopover::reposition()
{
    // The geometry changes below can raise events that lead back here; the flag stops that
    // recursion, and Lower resets it on every way out.
    if (layingOut_)
        return;
    // The guarded pointers turn null when their objects are deleted; the window comparisons catch
    // an editor or anchor moved to another window.
    if (!panel_ || !anchorView_ || !editor_ || !window_ || editor_->window() != window_
        || anchorView_->window() != window_ || !content || !scrollArea_) {
        dismiss();
        return;
    }
    layingOut_ = true;
    struct Lower {
        bool& flag;
        ~Lower() { flag = false; }
    } lower{layingOut_};

    if (!anchorView_->isVisible()) {
        dismiss();
        return;
    }
    const QRectF anchorOnScreen = visibleGlobalRect(anchorView_, anchor_);
    if (anchorOnScreen.isEmpty()) {
        dismiss();
        return;
    }
    QWidget* clip = editor_->viewport();
    const QRectF visibleEditor = visibleGlobalRect(clip, QRectF(clip->rect()));
    // The bounds are inset by 8 on both sides, so an editor 16 wide or high would leave no room
    // for the panel.
    if (!visibleEditor.intersects(anchorOnScreen) || !(visibleEditor.width() > 16) || !(visibleEditor.height() > 16)) {
        dismiss();
        return;
    }
    const QSizeF preferred = content->sizeHint().expandedTo(content->minimumSizeHint());
    // The dimensions are chosen separately: a contentSize of (300, 0) with a preferred size of 200
    // by 120 gives 300 by 120.
    QSizeF size(contentSize.width() > 0 ? contentSize.width() : preferred.width(),
        contentSize.height() > 0 ? contentSize.height() : preferred.height());
    size = size.expandedTo(QSizeF(1, 1));
    const QRectF bounds = visibleEditor.adjusted(8, 8, -8, -8);
    const QRectF frame = panelFrame(size + QSizeF(2 * contentMargin, 2 * contentMargin), anchorOnScreen, bounds);
    panel_->setGeometry(frame.toAlignedRect());
    scrollArea_->setGeometry(panel_->rect().adjusted(contentMargin, contentMargin, -contentMargin, -contentMargin));
    // The content never gets smaller than its wanted size, so a panel cut by the bounds scrolls.
    // Wanting 300 by 120 in a viewport of 200 by 150, it becomes 300 by 150 and scrolls sideways.
    const QSize viewport = scrollArea_->maximumViewportSize();
    content->resize(std::max<int>(viewport.width(), qCeil(size.width())), std::max<int>(viewport.height(), qCeil(size.height())));
}

void EditorPopover::returnContent()
{
    if (scrollArea_ && scrollArea_->widget()) {
        // takeWidget() gives up ownership, and the content leaves without a parent, so its
        // supplier must keep or delete it.
        QWidget* widget = scrollArea_->takeWidget();
        widget->hide();
        widget->setParent(nullptr);
    }
}

void EditorPopover::dismiss()
{
    // The filter goes first, so that hiding the panel below does not feed events back into this
    // object. A repeated call finds nothing left to undo and does not notify again.
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    for (const QMetaObject::Connection& connection : observers_)
        disconnect(connection);
    observers_.clear();
    const bool wasShown = panel_ != nullptr;
    // A panel that holds the keys hands them back to the editor's window, whose focus widget
    // (the grid, the text) gets them again; no window system does this for a frameless tool window.
    const bool hadKeys = panel_ && QApplication::activeWindow() == panel_;
    const QPointer<QWidget> window = window_;
    if (panel_) {
        returnContent();
        Panel* panel = panel_;
        panel_ = nullptr;
        panel->hide();
        // The event that led here may still be on its way to the panel.
        panel->deleteLater();
    }
    scrollArea_ = nullptr;
    anchorView_ = nullptr;
    editor_ = nullptr;
    window_ = nullptr;
    if (hadKeys)
        KeyWindow::takeBack(window);
    if (wasShown && onDismiss) {
        // The callback runs last and from a copy, so it may replace onDismiss or show the popover
        // again.
        const std::function<void()> callback = onDismiss;
        callback();
    }
}

bool EditorPopover::eventFilter(QObject* watched, QEvent* event)
{
    // The panel is a child of the window and may be deleted with it while the filter is still
    // installed.
    if (!panel_)
        return false;
    return filterApplicationEvent(watched, event);
}

bool EditorPopover::filterApplicationEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The content asked for a new size.
        if (scrollArea_ && watched == scrollArea_->viewport())
            reposition();
        return false;
    case QEvent::Move:
    case QEvent::Resize:
        // The window, or a view between it and the anchor: the editor's scroll, a table
        // scrolled sideways in its own clip, a widget placed anew all move the anchor or its clip.
        if (watched == window_ || watched == anchorView_
            || (anchorView_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(anchorView_)))
            reposition();
        return false;
    case QEvent::Close:
    case QEvent::Hide:
        if (watched == window_)
            dismiss();
        return false;
    case QEvent::KeyPress: {
        // Qt also passes key events through its window objects, which are not widgets; skipping
        // those leaves the decision to the delivery that names the receiving widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        QWidget* window = widget->window();
        if (window != panel_ && window != window_) {
            dismiss();
            return false;
        }
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            dismiss();
            // Escape is the one event consumed here; the keys, clicks and wheel turns that dismiss
            // from outside still reach their target.
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != panel_)
            dismiss();
        return false;
    }
    default:
        return false;
    }
}

} // namespace zav
