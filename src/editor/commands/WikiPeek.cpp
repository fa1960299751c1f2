/*
 * Shows and hides the card through delayed calls that can be called off. A hover or leave that
 * starts a wait takes a new number from generation_ and stores it in pending_ or closing_; the
 * scheduled call acts only if its number still stands there, and 0 means no wait is running. A
 * hover that lasts reaches present(), which resolves the target, creates the panel on first use,
 * has refreshCard() build the card and then places the panel by the card's size. The loader's
 * onLoad runs refreshCard() again for the card on show. ProbeView works apart from the controller
 * and learns of the pointer from its parent's events.
 */
#include "editor/commands/WikiPeek.h"

#include "editor/view/previews/BlockPreviewRenderer.h"
#include "editor/view/previews/PreviewRendererContext.h"
#include "platform/MainActor.h"
#include "platform/ui/Scheduler.h"
#include "preview/WikiEmbedLoader.h"
#include "render/MermaidRenderer.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace zav {

// ---- Content view ---------------------------------------------------------------------------

WikiPeekContentView::WikiPeekContentView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void WikiPeekContentView::paintEvent(QPaintEvent*)
{
    // Empty until refreshCard() has stored a first card.
    if (!renderer)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->draw(painter, QRectF(rect()));
}

void WikiPeekContentView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onEnter)
        onEnter();
}

void WikiPeekContentView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onExit)
        onExit();
}

void WikiPeekContentView::mousePressEvent(QMouseEvent* event)
{
    // The press itself opens the note, without waiting for the release. Accepting it keeps it from
    // travelling on to the panel.
    event->accept();
    if (onClick)
        onClick();
}

// ---- Probe ----------------------------------------------------------------------------------

namespace WikiPeekProbe {

ProbeView::ProbeView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The parent given to the constructor is picked up here, because this class's event() is not
    // reached while the base class is being built.
    watchParent();
}

// Moves the event filter from the former parent to the present one. Runs at construction and on
// every ParentChange; with the parent unchanged it does nothing.
void ProbeView::watchParent()
{
    if (watched_ == parentWidget())
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = parentWidget();
    if (watched_) {
        // Without tracking, a widget gets mouse moves only while a button is held, so plain
        // hovering would go unnoticed.
        watched_->setMouseTracking(true);
        watched_->installEventFilter(this);
    }
}

bool ProbeView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        watchParent();
    return QWidget::event(event);
}

bool ProbeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watched_) {
        if (event->type() == QEvent::MouseMove) {
            // The event's position and geometry() are both in the parent's coordinates, so they
            // compare directly. A hidden probe counts as outside: the next move after hiding it
            // reports the exit.
            const bool inside = isVisible() && geometry().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (inside && !inside_)
                pointerEntered();
            else if (!inside && inside_)
                pointerExited();
            // Recorded even when pointerEntered() declined to report, so each crossing is handled
            // once and not on every move.
            inside_ = inside;
        } else if (event->type() == QEvent::Leave && inside_) {
            inside_ = false;
            pointerExited();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProbeView::pointerEntered()
{
    // A probe outside any shown window has no place on screen to report.
    if (!parentWidget() || !window()->isVisible() || !onEnter)
        return;
    onEnter(QRectF(mapToGlobal(QPointF(0, 0)), QSizeF(size())), window());
}

void ProbeView::pointerExited()
{
    if (onExit)
        onExit();
}

} // namespace WikiPeekProbe

// ---- Controller -----------------------------------------------------------------------------

WikiPeekController::WikiPeekController(const QUrl& noteFolder, Scheduler* scheduler, QObject* parent)
    : QObject(parent)
    , loader(*new WikiEmbedLoader(noteFolder, this))
    , scheduler_(scheduler ? *scheduler : Scheduler::main())
{
    // The loader and present() both resolve through urlOf(), so a `direct` entry wins for the
    // card's content as well as for the check before showing.
    loader.resolve = [this](const QString& target) { return urlOf(target); };
    loader.onLoad = [self = QPointer(this)] {
        if (self)
            self->refreshCard();
    };
}

WikiPeekController::~WikiPeekController()
{
    // The panel is a child of the window it was last shown for, not of this controller, and its
    // callbacks hold a bare `this`. It has to go first; if its window already deleted it, the
    // QPointer is null and this does nothing.
    delete panel.data();
}

std::optional<QUrl> WikiPeekController::urlOf(const QString& target)
{
    if (direct && direct->target == target)
        return direct->url;
    return resolve ? resolve(target) : std::nullopt;
}

void WikiPeekController::dismiss()
{
    assertMainActor("WikiPeekController::dismiss");
    // Clearing both numbers disarms calls already scheduled: they still fire, but find no match.
    pending_ = 0;
    closing_ = 0;
    shown.reset();
    openAction = nullptr;
    if (panel)
        panel->hide();
}

void WikiPeekController::hover(const WikiLink::Reference& reference, const QRectF& anchor, QWidget& window)
{
    // Coming back to a link keeps an open card from closing, even when the link is another one:
    // the old card stays until present() replaces it.
    closing_ = 0;
    if (shown == reference && isShown())
        return;
    const quint64 generation = ++generation_;
    pending_ = generation;
    // Example: hovering link A stores 7, then link B stores 8. A's call finds 8 in pending_ and
    // returns, so only B is shown.
    scheduler_.after(showWait, [self = QPointer(this), reference, anchor, window = QPointer(&window), generation] {
        if (!self || self->pending_ != generation)
            return;
        self->pending_ = 0;
        if (window && window->isVisible())
            self->present(reference, anchor, *window);
    });
}

void WikiPeekController::pointerLeft()
{
    pending_ = 0;
    // A close already under way keeps its first deadline; further leave reports do not push it
    // back.
    if (!isShown() || closing_ != 0)
        return;
    const quint64 generation = ++generation_;
    closing_ = generation;
    // Example: a leave at 0 ms stores 5, entering the card at 100 ms clears it, and a leave at 200
    // ms stores 6. The call at 300 ms finds 6, not 5, and does nothing; the one at 500 ms closes
    // the card.
    scheduler_.after(closeWait, [self = QPointer(this), generation] {
        if (self && self->closing_ == generation)
            self->dismiss();
    });
}

void WikiPeekController::makePanel(QWidget& window)
{
    // The card must not take activation or keyboard focus, or typing in the editor would stop
    // whenever it appears.
    panel = new QWidget(&window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setObjectName(QStringLiteral("wiki.peek"));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    content = new WikiPeekContentView(panel);
    layout->addWidget(content);
    // Over the card the peek stays; leaving it closes it like leaving the link.
    content->onEnter = [this] { closing_ = 0; };
    content->onExit = [this] { pointerLeft(); };
    content->onClick = [this] {
        // Opening dismisses the peek, which lets go of the action while it runs.
        if (const std::function<void()> open = openAction)
            open();
    };
}

void WikiPeekController::present(const WikiLink::Reference& reference, const QRectF& anchor, QWidget& window)
{
    // A target that no longer resolves also closes a card still open for another link.
    if (!urlOf(reference.target)) {
        dismiss();
        return;
    }
    // An existing panel gets its flags passed again on a change of window, since setParent()
    // without them would turn it into an ordinary child widget.
    if (!panel)
        makePanel(window);
    else if (panel->parentWidget() != &window)
        panel->setParent(&window, panel->windowFlags());
    // Set before refreshCard(), which returns at once while `shown` is empty.
    shown = reference;
    openAction = [this, reference] {
        // dismiss() resets openAction, the std::function holding this closure, so the reference is
        // copied to a local first.
        const WikiLink::Reference opened = reference;
        dismiss();
        if (onOpen)
            onOpen(opened);
    };
    refreshCard();
    if (!content || !content->renderer)
        return;
    // The size is known only after refreshCard() has built the card, so placing comes after it.
    const QSizeF size = content->renderer->size;
    QRectF frame(QPointF(anchor.left(), anchor.bottom() + 4), size);
    // Kept on the screen: above the link when there is no room below it.
    if (QScreen* screen = window.screen()) {
        const QRectF visible = screen->availableGeometry();
        if (frame.bottom() > visible.bottom())
            frame.moveBottom(anchor.top() - 4);
        // On a screen from 0 to 1920 a card 360 wide gets a left edge of at most 1560. The inner
        // max keeps the upper limit from falling below the lower one on a screen narrower than the
        // card, which std::clamp does not allow.
        frame.moveLeft(std::clamp(frame.left(), visible.left(), std::max(visible.left(), visible.right() - size.width())));
    }
    panel->setGeometry(frame.toAlignedRect());
    panel->show();
    panel->raise();
}

void WikiPeekController::refreshCard()
{
    // A load that finishes after dismiss() ends here, because `shown` is then empty.
    if (!shown || !content)
        return;
    BlockPreview preview;
    preview.kind = WikiEmbed{shown->target, shown->anchor, shown->displayText()};
    PreviewRendererContext context;
    context.theme = &theme;
    context.embedLoader = &loader;
    context.mermaidRenderer = mermaidRenderer;
    context.visibleHeight = 480;
    context.dark = dark;
    context.appearance = dark ? DrawingAppearance::dark : DrawingAppearance::light;
    loader.mermaidRenderer = mermaidRenderer;
    const BlockPreviewRenderer renderer = makePreviewRenderer(preview, cardWidth, context);
    // Any other kind of renderer leaves the previous card in place.
    if (const auto* card = renderer.as<EmbedPreviewRenderer>()) {
        content->renderer = *card;
        // A visible panel follows a card whose size changed on loading and keeps its top left
        // corner; a hidden one gets its geometry from present().
        if (panel && panel->isVisible())
            panel->resize(card->size.toSize());
        content->update();
    }
}

} // namespace zav
