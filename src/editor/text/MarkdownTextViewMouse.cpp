/*
 * Turns mouse, hover and context menu events into Markdown actions and keeps the view's frame
 * large enough for its text. A plain press is offered first to the preview hook, then to task
 * toggling, then to links, and only then to the base view. A press on a link is held in
 * pendingLink_ until the next event: a release follows the link, a drag replays the press as the
 * start of a selection. Events arrive in viewport coordinates, while hooks, hit tests and cursor
 * rectangles use view coordinates, which include the scroll offset.
 */
#include "editor/text/MarkdownTextView.h"

#include "authorship/AuthorshipTracker.h"
#include "platform/MainActor.h"
#include "platform/text/ContinuousSpelling.h"
#include "platform/ui/LinkOpener.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>

#include <chrono>

namespace zav {

namespace {

// Reads a monotonic clock, so a change of the system time cannot stretch or shorten the
// triple-click window.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The base view follows links on press; this view follows them on release only, so a press it
// hands on must not reach the base view's link handling.
class LinkHookSuspension {
public:
    // Takes the hook out for the lifetime of this object and puts it back on destruction, on early
    // returns too. The view's member is held by reference, so it must outlive the scope, and a
    // hook assigned meanwhile is overwritten.
    explicit LinkHookSuspension(std::function<bool(const QVariant&, qsizetype)>& hook)
        : hook_(hook)
        , saved_(std::move(hook))
    {
        // A moved-from std::function has an unspecified state; only the explicit null makes the
        // hook test as absent.
        hook_ = nullptr;
    }
    ~LinkHookSuspension() { hook_ = std::move(saved_); }

private:
    std::function<bool(const QVariant&, qsizetype)>& hook_;
    std::function<bool(const QVariant&, qsizetype)> saved_;
};

} // namespace

// ---- Coordinates ----------------------------------------------------------------------------

QPointF MarkdownTextView::viewPointFromViewport(QPointF point) const
{
    // Only the vertical scroll offset counts: scrolled down by 300, viewport y 20 is view y 320.
    return point + QPointF(0, verticalScrollBar()->value());
}

QPointF MarkdownTextView::viewportPointFromView(QPointF point) const
{
    return point - QPointF(0, verticalScrollBar()->value());
}

QRectF MarkdownTextView::visibleRect() const
{
    return QRectF(viewPointFromViewport(QPointF(0, 0)), QSizeF(viewport()->size()));
}

// ---- Clicks ---------------------------------------------------------------------------------

std::optional<qsizetype> MarkdownTextView::characterAt(QPointF viewPoint)
{
    const QPointF viewportPoint = viewportPointFromView(viewPoint);
    // The insertion index is a position between characters, so a point on the right half of
    // character 5 may give 6. Both neighbours are therefore tested against their drawn segments,
    // and a point beside the text matches neither and gives nothing.
    const qsizetype index = characterIndexForInsertion(viewportPoint.toPoint());
    const QPointF containerPoint = viewPoint - textContainerOrigin();
    for (const qsizetype candidate : {index, index - 1}) {
        if (candidate < 0 || candidate >= string().size())
            continue;
        for (const QRectF& segment : layoutManager().textSegments({candidate, 1}))
            if (segment.contains(containerPoint))
                return candidate;
    }
    return std::nullopt;
}

// The hook decides first, and returning true ends the matter. Otherwise the link must parse
// strictly and carry a scheme, so a bare "notes.md" opens nothing here.
void MarkdownTextView::clickedOnLinkAt(const QVariant& link, qsizetype index)
{
    if (clickedOnLink && clickedOnLink(link, index))
        return;
    // A link nobody took opens like every link of the editor: web and mail addresses at once,
    // anything else only when the reader agrees, and never a program.
    const QUrl url = link.userType() == QMetaType::QUrl ? link.toUrl() : QUrl(link.toString(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        LinkOpener::shared().open(url);
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event)
{
    assertMainActor("MarkdownTextView::mousePressEvent");
    // A new press, with whichever button, drops a link still waiting from an earlier one, so a
    // later release cannot follow it.
    pendingLink_.reset();
    if (event->button() != Qt::LeftButton)
        return TextView::mousePressEvent(event);
    // A click ends an open completion list before anything else happens, also a click this view
    // takes itself, so the list never stays over text that changed under it.
    if (isCompleting())
        finishCompletion(true, 0);
    // Qt sets the keypad flag for keys of the numeric pad; it is removed so that it does not count
    // as a held modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Qt has no triple-click event: the third press comes as an ordinary one soon after the double
    // click. With a double click at 1000 and an interval of 400, a press at 1300 counts as the
    // third and one at 1400 does not. A negative time means there was no double click yet.
    const bool tripleClick = lastDoubleClickAt_ >= 0
        && steadyMilliseconds() - lastDoubleClickAt_ < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool singleClick = !tripleClick;
    const QPointF viewPoint = viewPointFromViewport(event->position());

    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const qsizetype index = characterIndexForInsertion(event->position().toPoint());
        // A preview takes its clicks whatever their count: the third of a triple click would
        // otherwise select the text it hides.
        if (onPreviewClick && onPreviewClick(index, viewPoint)) {
            event->accept();
            return;
        }
        // The third press of a triple click must not toggle the task again, so it goes on to the
        // base view.
        if (singleClick && isEditable()) {
            if (const auto edit = MarkdownFormatting::toggleTask(string(), index)) {
                {
                    // The inner braces end the attribution scope right after the insertion, before
                    // the selection changes.
                    const InheritingAttributionScope inheriting(authorshipTracker);
                    insertText(edit->replacement, edit->range);
                }
                // Set after the insertion, because the selection has to be valid in the edited
                // text.
                setSelectedRange(edit->selection);
                event->accept();
                return;
            }
        }
    }
    // Shift is allowed here, unlike above: the press is kept with its modifiers, so a drag that
    // follows is replayed as a Shift press.
    if (singleClick && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && window()) {
        if (const auto character = characterAt(viewPoint)) {
            const QVariant link = textStorage().attribute(AttributeName::link, *character);
            if (link.isValid() && !link.isNull()) {
                // Whether this is a click or the start of a selection shows in the next event:
                // a release follows the link, a move selects text from here.
                pendingLink_ = PendingLink{link, *character, event->position(), event->modifiers()};
                event->accept();
                return;
            }
        }
    }
    const LinkHookSuspension suspension(clickedOnLink);
    TextView::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (pendingLink_ && (event->buttons() & Qt::LeftButton)) {
        const PendingLink pending = *pendingLink_;
        pendingLink_.reset();
        // Replays the press at its original point, not at the pointer's present one, so the
        // selection starts where the button went down. The real move is then passed on below and
        // extends it.
        QMouseEvent press(QEvent::MouseButtonPress, pending.viewportPoint, mapToGlobal(pending.viewportPoint),
            Qt::LeftButton, Qt::LeftButton, pending.modifiers);
        const LinkHookSuspension suspension(clickedOnLink);
        TextView::mousePressEvent(&press);
    }
    TextView::mouseMoveEvent(event);
    const QPointF viewPoint = viewPointFromViewport(event->position());
    updatePointerCursor(viewPoint);
    // While a button is held, moves also arrive from outside the viewport; those are not reported
    // as hovering.
    if (visibleRect().contains(viewPoint) && onHover)
        onHover(viewPoint);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (pendingLink_ && event->button() == Qt::LeftButton) {
        // The link is copied and cleared before it is followed, since the hook may run code that
        // brings further mouse events to this view. The base view is not told of this release
        // because it never got the press.
        const PendingLink pending = *pendingLink_;
        pendingLink_.reset();
        clickedOnLinkAt(pending.link, pending.index);
        event->accept();
        return;
    }
    TextView::mouseReleaseEvent(event);
}

void MarkdownTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pendingLink_.reset();
    // Recorded before the preview hook can return early, so a third press is recognised after a
    // double click on a preview as well.
    if (event->button() == Qt::LeftButton)
        lastDoubleClickAt_ = steadyMilliseconds();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->button() == Qt::LeftButton && onPreviewClick
        && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        && onPreviewClick(characterIndexForInsertion(event->position().toPoint()), viewPointFromViewport(event->position()))) {
        event->accept();
        return;
    }
    TextView::mouseDoubleClickEvent(event);
}

// ---- Context menu ---------------------------------------------------------------------------

std::unique_ptr<QMenu> MarkdownTextView::menuForPoint(QPointF viewPoint)
{
    // Builds the standard items first and then inserts the others above them. Added actions become
    // children of the returned menu and are deleted with it, so the caller must keep the menu
    // until it has closed.
    auto menu = std::make_unique<QMenu>(this);
    const bool hasSelection = selectedRange().length > 0;
    QAction* cutAction = menu->addAction(QStringLiteral("Cut"), this, [this] { cut(); });
    cutAction->setEnabled(hasSelection && isEditable());
    menu->addAction(QStringLiteral("Copy"), this, [this] { copy(); })->setEnabled(hasSelection);
    menu->addAction(QStringLiteral("Paste"), this, [this] { paste(); })->setEnabled(validatePasteItem());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    // A misspelled word's suggestions and choices come first, then the critique's.
    QList<QAction*> spellingItems;
    if (const std::optional<qsizetype> at = characterAt(viewPoint))
        spellingItems = spelling().menuItems(*at);
    if (critiqueMenuItems) {
        const QList<QAction*> items = critiqueMenuItems(viewPoint);
        if (!items.isEmpty()) {
            // The old first action is the fixed anchor: inserting each item before it keeps their
            // order, and the separator added last falls between them and Cut.
            QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
            for (QAction* item : items) {
                item->setParent(menu.get());
                menu->insertAction(first, item);
            }
            menu->insertSeparator(first);
        }
    }
    if (!spellingItems.isEmpty()) {
        // The front is looked up afresh, as it may now be a critique item. The menu then reads
        // spelling, separator, critique, separator, Cut and so on.
        QAction* first = menu->actions().front();
        for (QAction* item : spellingItems) {
            item->setParent(menu.get());
            menu->insertAction(first, item);
        }
        menu->insertSeparator(first);
    }
    return menu;
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click arrives through the viewport in its coordinates, the menu key on the view in
    // the view's; the global position means the same point in both.
    const QPointF viewportPoint = viewport()->mapFromGlobal(event->globalPos());
    // The preview hook is asked for mouse clicks only; the menu key goes straight to the menu.
    if (event->reason() == QContextMenuEvent::Mouse && onPreviewContextClick
        && onPreviewContextClick(characterIndexForInsertion(viewportPoint.toPoint()), viewPointFromViewport(viewportPoint))) {
        event->accept();
        return;
    }
    const std::unique_ptr<QMenu> menu = menuForPoint(viewPointFromViewport(viewportPoint));
    // exec blocks until the menu closes, so the local owner outlives the chosen action.
    menu->exec(event->globalPos());
    event->accept();
}

// ---- Cursors and hover ----------------------------------------------------------------------

std::optional<QCursor> MarkdownTextView::overlayCursorAt(QPointF viewPoint) const
{
    const QPoint viewportPoint = viewportPointFromView(viewPoint).toPoint();
    // Asks the visible overlays in child order, and the first to give a cursor wins; one that has
    // none at this point lets the next one answer. The provider interface is reached through
    // dynamic_cast from the QObject, separately from the widget cast, and a child must pass both.
    for (QObject* child : viewport()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        auto* provider = dynamic_cast<const PointerCursorProvider*>(child);
        if (!widget || !provider || widget->isHidden())
            continue;
        const QPoint local = widget->mapFrom(viewport(), viewportPoint);
        if (!widget->rect().contains(local))
            continue;
        if (std::optional<QCursor> cursor = provider->cursorAt(local))
            return cursor;
    }
    return std::nullopt;
}

// Rebuilds the list from nothing, moving each overlay's own rectangles into view coordinates. An
// overlay at viewport (40, 30) with a scroll offset of 300 turns a corner at (5, 5) into (45,
// 335).
void MarkdownTextView::resetCursorRects()
{
    cursorRects_.clear();
    for (QObject* child : viewport()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        auto* provider = dynamic_cast<const PointerCursorProvider*>(child);
        if (!widget || !provider || widget->isHidden())
            continue;
        for (const auto& [rect, cursor] : provider->cursorRects()) {
            const QPointF topLeft = viewPointFromViewport(widget->mapTo(viewport(), QPoint(0, 0)));
            cursorRects_.emplace_back(rect.translated(topLeft), cursor);
        }
    }
}

// An overlay's live answer comes before the stored rectangles, and the text beam is the fallback,
// so each call sets some shape.
void MarkdownTextView::updatePointerCursor(QPointF viewPoint)
{
    if (std::optional<QCursor> cursor = overlayCursorAt(viewPoint)) {
        viewport()->setCursor(*cursor);
        return;
    }
    for (const auto& [rect, cursor] : cursorRects_) {
        if (rect.contains(viewPoint)) {
            viewport()->setCursor(cursor);
            return;
        }
    }
    viewport()->setCursor(Qt::IBeamCursor);
}

void MarkdownTextView::updateHoverTracking()
{
    hoverTracking = QRectF(QPointF(0, 0), frameSize_);
    resetCursorRects();
}

void MarkdownTextView::wheelEvent(QWheelEvent* event)
{
    // Scrolling moves the text under a resting pointer, so the hovered place no longer holds and
    // the hook is told that there is none.
    TextView::wheelEvent(event);
    if (onHover)
        onHover(std::nullopt);
}

bool MarkdownTextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        if (onHover)
            onHover(std::nullopt);
    } else if (event->type() == QEvent::Enter) {
        // The pointer came in: show the shape of whatever lies under it.
        updatePointerCursor(viewPointFromViewport(static_cast<QEnterEvent*>(event)->position()));
    } else if (event->type() == QEvent::ToolTip) {
        // A link shows its destination, unless the hook suppresses or changes it.
        auto* help = static_cast<QHelpEvent*>(event);
        std::optional<QString> tooltip;
        if (const std::optional<qsizetype> at = characterAt(viewPointFromViewport(help->pos())))
            if (const std::optional<QUrl> link = textStorage().attributes(*at).link) {
                tooltip = link->toString();
                if (willDisplayToolTip)
                    tooltip = willDisplayToolTip(*tooltip, *at);
            }
        // No link, a hook answering with nothing and an empty text end alike: a tooltip still
        // showing is hidden.
        if (tooltip && !tooltip->isEmpty())
            QToolTip::showText(help->globalPos(), *tooltip, viewport());
        else
            QToolTip::hideText();
        // Tooltip requests stop here, while enter and leave events go on to the base view.
        return true;
    }
    return TextView::viewportEvent(event);
}

// Serves two kinds of watched objects: the viewport, whose child events tell when overlays come
// and go, and the overlays themselves, on which the filter is installed as they are added.
bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport()) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (event->type() == QEvent::ChildRemoved)
                forgetAccessibilityChildren();
            // ChildAdded can arrive while the child is still being constructed and ChildRemoved
            // while it is being destroyed, so it is asked only for isWidgetType, which QObject
            // itself answers. The Show event handled below rebuilds the rectangles once the
            // overlay is complete.
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
                if (event->type() == QEvent::ChildAdded)
                    child->installEventFilter(this);
                resetCursorRects();
            }
            break;
        default:
            break;
        }
        return TextView::eventFilter(watched, event);
    }
    // An overlay that shows, hides, moves or resizes invalidates the cursor rectangles.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (dynamic_cast<const PointerCursorProvider*>(watched))
            resetCursorRects();
        break;
    default:
        break;
    }
    // A pointer moving over an overlay shows the overlay's own cursor there.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove || event->type() == QEvent::Enter) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* provider = dynamic_cast<const PointerCursorProvider*>(watched);
        if (widget && provider) {
            // Uses the global pointer position, so the three event types need no separate
            // handling.
            const QPointF local = widget->mapFromGlobal(QCursor::pos());
            if (std::optional<QCursor> cursor = provider->cursorAt(local))
                widget->setCursor(*cursor);
            else
                widget->unsetCursor();
        }
    }
    return TextView::eventFilter(watched, event);
}

// ---- Sizing ---------------------------------------------------------------------------------

std::optional<double> MarkdownTextView::contentHeight() const
{
    // Nothing means the view does not grow with its text. Otherwise, a text bottom of 500, an
    // origin of 16 and an inset height of 16 give 532.
    if (!verticallyResizable)
        return std::nullopt;
    return layoutManager().usageBounds().bottom() + textContainerOrigin().y() + textContainerInset().height();
}

void MarkdownTextView::setFrameSize(QSizeF size)
{
    // The text sets the minimum height: with content of 532, a request for 400 gives 532 and one
    // for 700 stays 700.
    if (const std::optional<double> content = contentHeight())
        size.setHeight(std::max(size.height(), *content));
    // Stored before the two updates, because the hover area is computed from frameSize_.
    frameSize_ = size;
    updateHoverTracking();
    updateScrollBars();
}

void MarkdownTextView::growToFit()
{
    const std::optional<double> content = contentHeight();
    // Differences of up to half a unit are ignored, so rounding in the layout does not update the
    // scroll bars on each paint. This path only enlarges the frame; a smaller height has to come
    // through setFrameSize.
    if (!content || *content - frameSize_.height() <= 0.5)
        return;
    frameSize_ = QSizeF(frameSize_.width(), std::max(*content, frameSize_.height()));
    updateHoverTracking();
    updateScrollBars();
}

double MarkdownTextView::documentFrameHeight() const
{
    return std::max(frameSize_.height(), TextView::documentFrameHeight());
}

void MarkdownTextView::paintEvent(QPaintEvent* event)
{
    // Growing comes before painting, so the frame and scroll bars already match the text being
    // drawn.
    growToFit();
    TextView::paintEvent(event);
}

void MarkdownTextView::resizeEvent(QResizeEvent* event)
{
    TextView::resizeEvent(event);
    // The frame follows the viewport's width; its height is the viewport's or the text's.
    setFrameSize(QSizeF(viewport()->width(), viewport()->height()));
}

} // namespace zav
