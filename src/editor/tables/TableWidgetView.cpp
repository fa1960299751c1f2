/*
 * Hosts one table's grid in a clip that scrolls sideways and keeps a floating toolbar beside it,
 * as a sibling in the parent widget. `configure` passes layout and colours to the grid, then
 * brings the fades, pointer shapes, cell editor and toolbar size into line. Pointer and editing
 * events ask for the toolbar to show or hide, and a shared token decides whether a delayed hide
 * still counts. As the toolbar's viewport is not a child, moves, resizes, visibility changes and
 * reparenting must each be carried over to it here.
 */
#include "editor/tables/TableWidgetView.h"

#include "platform/ui/Scheduler.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zav {

// ---- Toolbar viewport and fades ---------------------------------------------------------------

TableWidgetView::ToolbarViewport::ToolbarViewport(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // A toolbar wider than the parent stays reachable by scrolling sideways; `placeToolbar`
    // narrows this viewport but never the toolbar itself.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void TableWidgetView::ToolbarViewport::enterEvent(QEnterEvent* event)
{
    QScrollArea::enterEvent(event);
    if (onEnter)
        onEnter();
}

void TableWidgetView::ToolbarViewport::leaveEvent(QEvent* event)
{
    QScrollArea::leaveEvent(event);
    if (onExit)
        onExit();
}

TableWidgetView::FadeView::FadeView(QWidget* parent)
    : QWidget(parent)
    , color(palette().color(QPalette::Base))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TableWidgetView::FadeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The same colour at zero alpha, so the gradient changes only in opacity. With a width of 300
    // the trailing fade covers 276 to 300.
    QColor clear = color;
    clear.setAlphaF(0);
    const auto fade = [&](double from, const QColor& start, const QColor& end) {
        QLinearGradient gradient(QPointF(from, 0), QPointF(from + fadeWidth, 0));
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, end);
        painter.fillRect(QRectF(from, 0, fadeWidth, height()), gradient);
    };
    if (leading)
        fade(0, color, clear);
    if (trailing)
        fade(width() - fadeWidth, clear, color);
}

// ---- Widget -----------------------------------------------------------------------------------

TableWidgetView::TableWidgetView(QWidget* parent, Scheduler* scheduler)
    : QWidget(parent)
    , scheduler_(scheduler ? scheduler : &Scheduler::main())
    , grid_(new TableGridView(nullptr, scheduler_))
    , toolbar_(new TableToolbarView)
    , scrollView_(new QScrollArea(this))
    , fades_(new FadeView(this))
    , toolbarScrollView_(new ToolbarViewport)
{
    // Without tracking, Qt sends move events only while a button is pressed, and `mouseMoveEvent`
    // could not follow a plain hover.
    setMouseTracking(true);

    scrollView_->setFrameShape(QFrame::NoFrame);
    // A click on the grid away from its cells leaves the keys where they were, never with the clip.
    scrollView_->setFocusPolicy(Qt::NoFocus);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    scrollView_->setWidget(grid_);
    grid_->setAutoFillBackground(false);
    fades_->hide();
    fades_->raise();

    toolbarScrollView_->setWidget(toolbar_);
    // A click on the toolbar is no click on the text under it: a grid that has the keys keeps them,
    // and its selection, which the buttons act on.
    toolbarScrollView_->setFocusProxy(grid_);
    toolbar_->setAutoFillBackground(false);
    // The toolbar's own hidden flag records whether it is wanted; `syncViewportVisibility` derives
    // the viewport's state from it.
    toolbar_->hide();
    toolbarScrollView_->hide();
    const QPointer<TableWidgetView> self(this);
    toolbarScrollView_->onEnter = [self] {
        if (self)
            self->showToolbar();
    };
    toolbarScrollView_->onExit = [self] {
        if (self)
            self->scheduleToolbarHide();
    };
    grid_->onEditingChanged = [self](bool active) {
        if (!self)
            return;
        if (active)
            self->showToolbar();
        else
            self->scheduleToolbarHide();
    };
    connect(scrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFades(); });
    if (parent)
        toolbarScrollView_->setParent(parent);
}

TableWidgetView::~TableWidgetView()
{
    // The pointer is null when the parent has already deleted the viewport, and deleting null does
    // nothing. Otherwise the toolbar goes with the viewport that holds it.
    delete toolbarScrollView_.data();
}

MarkdownTextView* TableWidgetView::enclosingTextView() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* textView = qobject_cast<MarkdownTextView*>(w))
            return textView;
    return nullptr;
}

void TableWidgetView::configure(const TableLayout& layout, const QColor& borderColor, const QColor& headerBackground,
    const TableHighlightPalette& highlights, const QColor& accentColor, const QColor& pageBackground)
{
    const std::vector<QColor> colors{borderColor, headerBackground, accentColor, pageBackground};
    // On the first call `colors_` is empty and matches nothing, so the grid is always set up once.
    // A call that returns here also leaves a `pendingEdit` unstarted.
    const bool sameLayout = grid_->tableLayout && grid_->tableLayout->isSameLayout(layout);
    if (sameLayout && colors_ == colors && highlights_ == highlights)
        return;
    colors_ = colors;
    highlights_ = highlights;
    ++configurations;

    fades_->color = pageBackground;
    // Half a point of tolerance keeps rounding from raising fades: with 600 available, 600.4 shows
    // none and 600.6 does.
    fades_->setVisible(layout.size.width() > layout.availableWidth + 0.5);
    fades_->update();

    grid_->tableLayout = layout;
    grid_->borderColor = borderColor;
    grid_->headerBackground = headerBackground;
    grid_->highlights = highlights;
    grid_->accentColor = accentColor;
    grid_->pageBackground = pageBackground;
    // Rounded up so that a fractional last row or column is not cut off: a height of 90.2 gives
    // 91.
    grid_->resize(static_cast<int>(std::ceil(layout.size.width() + TableGridView::gripWidth)),
        static_cast<int>(std::ceil(layout.size.height())));
    grid_->update();

    // `mapTo` needs an ancestor as its target, which `enclosingTextView` guarantees. Cursor
    // rectangles are reset only when the grid's frame, columns or rows differ from the last
    // geometry.
    if (MarkdownTextView* textView = enclosingTextView()) {
        const QRectF frame(grid_->mapTo(textView, QPointF(0, 0)), QSizeF(grid_->size()));
        const TableGridView::CursorGeometry geometry{frame, layout.columnWidths, layout.rowHeights};
        if (grid_->cursorGeometry != geometry) {
            grid_->cursorGeometry = geometry;
            textView->resetCursorRects();
        }
    }

    // Comes after the grid has its new layout and size, since the cell being edited may have moved
    // or changed size.
    if (grid_->pendingEdit)
        grid_->startPendingEdit();
    else if (grid_->editingCell)
        grid_->positionField();

    // One less than the grid's row count, held at zero for an empty grid: 4 rows by 3 columns
    // gives {3, 3}.
    toolbar_->tableSize = {std::max<qint64>(grid_->rowCount() - 1, 0), grid_->columnCount()};
    updateGeometry();
    updateFades();
}

// A height of 200 leaves 164 below the band, and 36 or less leaves nothing. The mask is then one
// pixel outside the widget, because Qt takes an empty region as no mask at all.
void TableWidgetView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = std::max(height() - static_cast<int>(toolbarBand), 0);
    const QRect below(0, static_cast<int>(toolbarBand), width(), h);
    scrollView_->setGeometry(below);
    fades_->setGeometry(below);
    // The band above the table is left to the text below it, so a click there places the caret.
    setMask(below.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(below));
    placeToolbar();
    updateFades();
}

void TableWidgetView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeToolbar();
}

// Works in the parent's coordinates and pins the toolbar inside its visible area. In an 800 by 600
// parent the inset area runs from 4 to 796 and 4 to 596, so a widget at y = -50 gets its toolbar
// at y = 4.
void TableWidgetView::placeToolbar()
{
    QWidget* superview = parentWidget();
    if (!superview || !toolbarScrollView_ || toolbarScrollView_->parentWidget() != superview)
        return;
    QRectF visible(superview->rect());
    if (visible.isEmpty() || !QRectF(geometry()).intersects(visible)) {
        // Hides only the viewport. The toolbar keeps its own state, so a later placement brings it
        // back once the table is in view again.
        toolbarScrollView_->hide();
        return;
    }
    // The inset is at most a quarter of each side, so a tiny parent still leaves a positive area:
    // a width of 10 is inset by 2.5.
    const double dx = std::min(0.25 * visible.width(), 4.0);
    const double dy = std::min(0.25 * visible.height(), 4.0);
    visible.adjust(dx, dy, -dx, -dy);
    const QSize fitting = toolbar_->fittingSize();
    toolbar_->resize(fitting);
    const QPointF p = QPointF(geometry().topLeft()) + QPointF(TableGridView::gripWidth, 0);
    const QSizeF size(std::min(visible.width(), double(fitting.width())),
        std::min(visible.height(), double(TableToolbarView::height)));
    // The size was already limited to the visible area, so the clamp to the right and bottom
    // cannot push the origin past the left or top.
    const QPointF origin(std::min(visible.right() - size.width(), std::max(p.x(), visible.left())),
        std::min(visible.bottom() - size.height(), std::max(p.y(), visible.top())));
    toolbarScrollView_->setGeometry(QRectF(origin, size).toRect());
    syncViewportVisibility();
}

void TableWidgetView::syncViewportVisibility()
{
    if (!toolbarScrollView_)
        return;
    // `isHidden` reads the widget's own flag, not whether its ancestors are on screen, so the
    // answer holds before the window is shown.
    const bool shown = !isHidden() && !toolbar_->isHidden() && parentWidget();
    toolbarScrollView_->setVisible(shown);
    if (shown)
        toolbarScrollView_->raise();
}

void TableWidgetView::showToolbar()
{
    // Makes any pending hide stale. Placement comes last because it may hide the viewport again
    // when the table is out of view.
    ++hideToken;
    toolbar_->show();
    syncViewportVisibility();
    placeToolbar();
}

void TableWidgetView::scheduleToolbarHide()
{
    // Leaving the table may take token 5; entering the toolbar within the delay raises it to 6,
    // and the callback for 5 does nothing. A hide refused because of a selection or open editor is
    // not retried; a later leave or the end of editing asks again.
    const qint64 token = ++hideToken;
    const QPointer<TableWidgetView> self(this);
    scheduler_->after(hideDelay, [self, token] {
        if (!self || self->hideToken != token || self->grid_->selection || self->grid_->editingCell)
            return;
        self->toolbar_->hide();
        self->syncViewportVisibility();
    });
}

void TableWidgetView::updateFades()
{
    if (fades_->isHidden())
        return;
    const int x = scrollView_->horizontalScrollBar()->value();
    // Leaves one pixel of slack at both ends. A grid of 500 in a widget of 400 gives 99: the
    // trailing fade shows up to x = 98, the leading one from x = 2. Without overflow the limit is
    // -1 and neither shows.
    const int limit = std::max(grid_->width() - width(), 0) - 1;
    const bool leading = x > 1;
    const bool trailing = x < limit;
    if (leading != fades_->leading || trailing != fades_->trailing) {
        fades_->leading = leading;
        fades_->trailing = trailing;
        fades_->update();
    }
}

void TableWidgetView::setVisible(bool visible)
{
    // Qt does not hide a sibling along with this widget, so the toolbar's viewport has to be
    // updated by hand.
    QWidget::setVisible(visible);
    syncViewportVisibility();
}

bool TableWidgetView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && toolbarScrollView_) {
        // The toolbar's viewport follows the widget into its new parent, or out of the view.
        toolbarScrollView_->setParent(parentWidget());
        // Qt hides a widget when its parent is set, so visibility is restored before the toolbar
        // is placed in the new parent.
        syncViewportVisibility();
        placeToolbar();
    }
    return handled;
}

void TableWidgetView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    showToolbar();
}

void TableWidgetView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Hover marks are set from pointer moves, which stop once the pointer has left, so they must
    // be cleared here.
    if (grid_->hoveredEdge || grid_->hoveredGrip) {
        grid_->hoveredEdge.reset();
        grid_->hoveredGrip.reset();
        grid_->update();
    }
    scheduleToolbarHide();
}

void TableWidgetView::mouseMoveEvent(QMouseEvent* event)
{
    grid_->updateHover(grid_->mapFrom(this, event->position()));
    QWidget::mouseMoveEvent(event);
}

std::vector<std::pair<QRectF, QCursor>> TableWidgetView::cursorRects() const
{
    std::vector<std::pair<QRectF, QCursor>> rects;
    const QPointF origin = grid_->mapTo(this, QPointF(0, 0));
    const QRectF bounds(rect());
    for (const auto& [r, cursor] : grid_->cursorRects()) {
        // Parts of the grid scrolled out of the clip would otherwise set pointer shapes beyond the
        // widget's edges.
        const QRectF clipped = r.translated(origin).intersected(bounds);
        if (!clipped.isEmpty())
            rects.emplace_back(clipped, cursor);
    }
    return rects;
}

std::optional<QCursor> TableWidgetView::cursorAt(QPointF point) const
{
    // Subtracting the grid's origin covers both the band and the scroll offset: scrolled by 50,
    // the origin is (-50, 36), and the point (10, 46) becomes (60, 10).
    return grid_->cursorAt(point - grid_->mapTo(this, QPointF(0, 0)));
}

} // namespace zav
