#pragma once

// A floating card previewing the note a wiki link points to. The controller shows it while the
// pointer rests on a link (after a short wait), keeps it while the pointer is over the card,
// closes it a moment after the pointer leaves both, and opens the note on a click. The
// coordinator dismisses it on every text change. The card is drawn by the embedded-note card of
// the editor's previews; the note is read through the controller's own loader. Main thread only;
// its delayed work holds it by QPointer.

#include "editor/view/previews/EmbedPreviewRenderer.h"
#include "markdown/WikiLink.h"
#include "themes/Theme.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace zav {

class MermaidRenderer;
class Scheduler;
class WikiEmbedLoader;

// The card's view: draws its renderer, reports the pointer and clicks.
class WikiPeekContentView : public QWidget {
    Q_OBJECT
public:
    explicit WikiPeekContentView(QWidget* parent = nullptr);

    std::optional<EmbedPreviewRenderer> renderer;
    std::function<void()> onClick;
    std::function<void()> onEnter;
    std::function<void()> onExit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

namespace WikiPeekProbe {

// An invisible region laid over other views that reports the pointer entering it (with where it
// lies on screen and its window) and leaving it. Clicks pass through it to the views below: it
// follows the pointer through its parent's mouse moves, not its own.
class ProbeView : public QWidget {
    Q_OBJECT
public:
    explicit ProbeView(QWidget* parent = nullptr);

    std::function<void(const QRectF& screenRect, QWidget* window)> onEnter;
    std::function<void()> onExit;

    // The pointer came in (reported only while the probe lies in a shown window) or went out.
    void pointerEntered();
    void pointerExited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void watchParent();
    QPointer<QWidget> watched_;
    bool inside_ = false;
};

} // namespace WikiPeekProbe

class WikiPeekController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds showWait{500};
    static constexpr std::chrono::milliseconds closeWait{300};
    static constexpr double cardWidth = 360;

    // Notes are read only from inside `noteFolder`.
    explicit WikiPeekController(const QUrl& noteFolder, Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~WikiPeekController() override;

    Theme theme;
    std::function<std::optional<QUrl>(const QString& target)> resolve;
    QPointer<MermaidRenderer> mermaidRenderer;
    WikiEmbedLoader& loader;
    QPointer<QWidget> panel;
    QPointer<WikiPeekContentView> content;
    std::optional<WikiLink::Reference> shown;
    std::function<void()> openAction;
    // A target that resolves to this URL without asking `resolve` (the last one shown).
    struct Direct {
        QString target;
        QUrl url;
    };
    std::optional<Direct> direct;
    // What a click on the card does with the reference shown.
    std::function<void(const WikiLink::Reference&)> onOpen;
    // Whether the application looks dark; the card follows it.
    bool dark = false;

    // Hides the card and forgets what it showed; the panel stays for the next showing.
    void dismiss();
    // The pointer rests on a link to `reference` at `anchor` (screen coordinates) in `window`:
    // the card shows after `showWait` unless it already shows that reference.
    void hover(const WikiLink::Reference& reference, const QRectF& anchor, QWidget& window);
    // The pointer left the link: the card closes after `closeWait` unless the pointer enters it.
    void pointerLeft();

    bool isPending() const { return pending_ != 0; }
    bool isClosing() const { return closing_ != 0; }
    bool isShown() const { return panel && panel->isVisible(); }

private:
    void present(const WikiLink::Reference& reference, const QRectF& anchor, QWidget& window);
    void makePanel(QWidget& window);
    void refreshCard();
    std::optional<QUrl> urlOf(const QString& target);

    Scheduler& scheduler_;
    quint64 pending_ = 0;
    quint64 closing_ = 0;
    quint64 generation_ = 0;
};

} // namespace zav
