#pragma once

// The floating formatting bar: a frameless tool window of the editor's window, shown without
// taking focus just above the selected text while there is a selection, holding the row of
// formatting controls. The coordinator calls `update` on every caret move, after refreshing the
// editor controller. A selection dragged out with the mouse shows the bar once the button is up
// (checked 120 ms after the selection, then every 40 ms for at most 8 s); a keyboard selection
// shows it after 120 ms; a shown bar follows the selection at once. It hides as soon as the
// selection is empty, the view is read-only, the bar is turned off or the editor window stops
// being the active one. The embedding application creates it and sets `isEnabled`, `theme` and
// `controller`. Main thread only; its delayed work holds it by QPointer.

#include "themes/Theme.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace zav {

class EditorController;
class FormattingBarView;
class Scheduler;
class TextView;

class FormattingBarController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds firstWait{120};
    static constexpr std::chrono::milliseconds buttonPoll{40};
    static constexpr int maxButtonPolls = 200;
    // Between the bar and the selection it belongs to.
    static constexpr double gap = 8;

    explicit FormattingBarController(Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~FormattingBarController() override;

    bool isEnabled = true;
    Theme theme;
    QPointer<EditorController> controller;
    // Which mouse buttons are held; tests replace it.
    std::function<Qt::MouseButtons()> pressedMouseButtons;

    // Shows, waits or hides for the view's current selection.
    void update(TextView& view);
    // Places the bar over the selection and shows it (hides it when the selection is out of view).
    void show(TextView& view);
    // Cancels a waiting showing and hides the bar.
    void hide();

    QWidget* panel() const { return panel_; }
    FormattingBarView* host() const { return host_; }
    bool isWaiting() const { return pending_ != 0; }
    bool isShown() const;

    // The screen rectangle of the first piece of the selection inside the visible text.
    static std::optional<QRectF> selectionScreenRect(TextView& view);
    // Where a bar of `size` goes for a selection at `anchor` in a `visible` area (the editor
    // window's part of its screen, in screen coordinates, y downward): centred 8 pt above it, else below it, else at the top;
    // pushed left to stay inside, never past the left edge.
    static QRectF place(const QRectF& anchor, QSizeF size, const std::optional<QRectF>& visible);

private:
    bool isKey(QWidget& window) const;
    bool wanted(TextView& view) const;
    void makePanel(QWidget& window);
    // Gives the row the current controller, format and accent.
    void bindHost();
    void waitForButtons(QPointer<TextView> view, quint64 pending, int polls);

    Scheduler& scheduler_;
    QPointer<QWidget> panel_;
    QPointer<FormattingBarView> host_;
    quint64 pending_ = 0; // the waiting showing; 0 when none
    quint64 lastPending_ = 0;
    QMetaObject::Connection resignObserver_;
    QMetaObject::Connection formatObserver_;
};

} // namespace zav
