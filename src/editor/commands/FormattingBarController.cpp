/*
 * Decides when a floating bar appears over selected text, where it goes and which editor it acts
 * on. `update` hides the bar, moves a shown one, or starts a delayed wait that `waitForButtons`
 * continues while a mouse button is down. Both roads end in `show`, which finds the selection on
 * screen, builds the panel if there is none, rebinds the row of controls to the current controller
 * and theme, and then places it. The number in `pending_` ties each scheduled callback to its
 * wait, so `hide` cancels a wait by clearing it.
 */
#include "editor/commands/FormattingBarController.h"

#include "editor/commands/EditorController.h"
#include "editor/commands/FormattingBarView.h"
#include "platform/MainActor.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextView.h"
#include "platform/ui/Scheduler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace zav {

// A null scheduler falls back to the main one. It is kept by reference, so a scheduler passed in
// must outlive this object.
FormattingBarController::FormattingBarController(Scheduler* scheduler, QObject* parent)
    : QObject(parent)
    , pressedMouseButtons([] { return QGuiApplication::mouseButtons(); })
    , scheduler_(scheduler ? *scheduler : Scheduler::main())
{
}

FormattingBarController::~FormattingBarController()
{
    // Disconnected first, because deleting the panel may move window focus and so call back into
    // an object being destroyed. The panel may already be gone with its parent window; the
    // QPointer is null then and the delete does nothing.
    disconnect(resignObserver_);
    disconnect(formatObserver_);
    delete panel_.data();
}

bool FormattingBarController::isShown() const
{
    return panel_ && panel_->isVisible();
}

bool FormattingBarController::isKey(QWidget& window) const
{
    // Some window systems activate a tool window when it shows; the bar still belongs to the
    // editor's window then.
    return window.isActiveWindow() || (panel_ && panel_->parentWidget() == &window && panel_->isActiveWindow());
}

bool FormattingBarController::wanted(TextView& view) const
{
    return isEnabled && view.isEditable() && view.selectedRange().length > 0 && view.isVisible() && isKey(*view.window());
}

void FormattingBarController::update(TextView& view)
{
    assertMainActor("FormattingBarController::update");
    if (!wanted(view)) {
        hide();
        return;
    }
    if (isShown()) {
        show(view);
        return;
    }
    // A wait already running is kept, not restarted, so the many updates of a mouse drag do not
    // push the bar back. The selection is read only when the wait ends.
    if (pending_ != 0)
        return;
    // Numbers are not reused: if wait 1 is hidden and wait 2 starts, the late callback of wait 1
    // compares 1 with 2 and gives up.
    pending_ = ++lastPending_;
    scheduler_.after(firstWait, [self = QPointer(this), view = QPointer(&view), pending = pending_] {
        if (self)
            self->waitForButtons(view, pending, 0);
    });
}

void FormattingBarController::waitForButtons(QPointer<TextView> view, quint64 pending, int polls)
{
    if (pending != pending_)
        return; // hidden (cancelled) or superseded
    if (polls < maxButtonPolls && pressedMouseButtons() != Qt::NoButton) {
        scheduler_.after(buttonPoll, [self = QPointer(this), view, pending, polls] {
            if (self)
                self->waitForButtons(view, pending, polls + 1);
        });
        return;
    }
    pending_ = 0;
    // The wait was long enough for anything to change: the bar shows only if it is still wanted.
    if (view && wanted(*view))
        show(*view);
}

void FormattingBarController::show(TextView& view)
{
    assertMainActor("FormattingBarController::show");
    if (!view.isVisible()) {
        hide();
        return;
    }
    const std::optional<QRectF> anchor = selectionScreenRect(view);
    if (!anchor) {
        hide();
        return;
    }
    QWidget& window = *view.window();
    if (!panel_)
        makePanel(window);
    // Done on every showing, so a changed theme or controller takes effect here. It must come
    // before measuring, since it may replace the row.
    bindHost();
    host_->adjustSize();
    const QSizeF size = host_->sizeHint();
    // The bar belongs to its window: it stays inside it, and inside the part of it on the screen.
    QRectF visible(QRectF(window.mapToGlobal(QPoint(0, 0)), window.size()));
    // If the window lies wholly outside the screen's usable area, the full window rectangle stays
    // as the limit instead of an empty one.
    if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen())
        if (const QRectF onScreen = visible.intersected(QRectF(screen->availableGeometry())); !onScreen.isEmpty())
            visible = onScreen;
    const QRectF frame = place(*anchor, size, visible);
    // Qt hides a widget that changes parent, so this precedes `show`. The flags are passed again
    // because the one-argument form would drop the tool-window type and embed the panel in the
    // window.
    if (panel_->parentWidget() != &window)
        panel_->setParent(&window, panel_->windowFlags());
    panel_->setGeometry(frame.toAlignedRect());
    panel_->show();
    panel_->raise();
    // Typing goes on in the text, never into the bar.
    if (panel_->isActiveWindow())
        window.activateWindow();
}

void FormattingBarController::hide()
{
    pending_ = 0;
    if (isShown())
        panel_->hide();
}

void FormattingBarController::makePanel(QWidget& window)
{
    // A tool window of the editor's window that never takes focus, so typing stays in the text.
    panel_ = new QWidget(&window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setObjectName(QStringLiteral("formatting.bar.panel"));
    auto* layout = new QHBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    host_ = new FormattingBarView(FormattingBarView::accentColour(theme), panel_);
    layout->addWidget(host_);
    // Any window losing activation hides the bar once its own window is no longer the active one.
    resignObserver_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        QWidget* parent = panel_ ? panel_->parentWidget() : nullptr;
        if (!panel_ || !parent || !isKey(*parent->window()))
            hide();
    });
}

void FormattingBarController::bindHost()
{
    const QColor accent = FormattingBarView::accentColour(theme);
    // The row takes its accent only when built, so the accent on one of its buttons tells which
    // colour it was made with. The lookup relies on a control named exactly `Strong`.
    if (host_->control(QStringLiteral("Strong"))->style.accent != accent) {
        // A new theme: a row in its accent.
        delete host_.data();
        host_ = new FormattingBarView(accent, panel_);
        panel_->layout()->addWidget(host_);
    }
    // Without this, a former controller would go on writing its format into the row.
    disconnect(formatObserver_);
    EditorController* c = controller;
    if (!c) {
        host_->setFormat({});
        host_->setCommands(std::nullopt);
        return;
    }
    const QPointer<EditorController> weak(c);
    FormattingBarView::Commands commands;
    commands.toggleInline = [weak](const QString& marker) {
        if (weak)
            weak->toggleInline(marker);
    };
    commands.wrap = [weak](const QString& prefix, const QString& suffix, const QString& placeholder, int offset, int length) {
        if (weak)
            weak->wrap(prefix, suffix, placeholder, offset, length);
    };
    commands.setHeadingLevel = [weak](int level) {
        if (weak)
            weak->setHeadingLevel(level);
    };
    commands.apply = [weak](const MarkdownFormatting::Edit& edit) {
        if (weak)
            weak->apply(edit);
    };
    commands.textView = [weak]() -> TextView* { return weak ? weak->textView.data() : nullptr; };
    host_->setCommands(std::move(commands));
    host_->setFormat(c->selectionFormat);
    // The row is the connection's context, so deleting the row also ends the connection. Changes
    // of other fields are dropped by name.
    formatObserver_ = connect(c, &ObservableObject::fieldChanged, host_.data(), [this, weak](const QString& field) {
        if (weak && host_ && field == QLatin1String(weak->selectionFormat.name()))
            host_->setFormat(weak->selectionFormat);
    });
}

std::optional<QRectF> FormattingBarController::selectionScreenRect(TextView& view)
{
    if (!view.isVisible())
        return std::nullopt;
    const TextRange selection = view.selectedRange();
    if (selection.location < 0 || selection.end() > view.string().size())
        return std::nullopt;
    const QRectF visible(view.viewport()->rect());
    // Moves text coordinates into the viewport: with an origin of y 10 and the document scrolled
    // by 480, a segment at y 500 lands at 30. A selection that starts above the viewport is
    // therefore anchored on its first visible segment.
    const QPointF toViewport = view.textContainerOrigin() - view.documentOffset();
    for (const QRectF& segment : view.layoutManager().textSegments(selection)) {
        const QRectF inViewport = segment.translated(toViewport);
        if (inViewport.intersects(visible))
            return QRectF(view.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }
    return std::nullopt;
}

// In an 800 by 600 area at the origin, a 360 by 32 bar for an anchor centred at x 350 with top 100
// goes to x 170, y 60. With top 30 and bottom 50, y would be -10, so it drops to 58. Centred at x
// 750, x 570 is pulled back to 440. A bar wider than the area starts at the left edge.
QRectF FormattingBarController::place(const QRectF& anchor, QSizeF size, const std::optional<QRectF>& visibleArea)
{
    const QRectF visible = visibleArea.value_or(anchor);
    const double width = size.width(), height = size.height();
    double x = anchor.center().x() - 0.5 * width;
    double y = anchor.top() - gap - height;
    if (y < visible.top()) {
        y = anchor.bottom() + gap;
        if (y + height > visible.bottom())
            y = visible.top();
    }
    x = std::max(x, visible.left());
    x = std::min(std::max(visible.left(), visible.right() - width), x);
    return {x, y, width, height};
}

} // namespace zav
