#include "authorship/AuthorshipPastePill.h"

#include "authorship/AuthorshipPastePillView.h"
#include "platform/MainActor.h"
#include "platform/text/TextView.h"

#include <QApplication>
#include <QHBoxLayout>


namespace zav {

AuthorshipPastePill::AuthorshipPastePill(Theme theme)
    : theme_(std::move(theme))
{
}

AuthorshipPastePill::~AuthorshipPastePill()
{
    assertMainActor("AuthorshipPastePill::~AuthorshipPastePill");
    if (resignObserver_)
        QObject::disconnect(resignObserver_);
    delete panel_.data();
}

void AuthorshipPastePill::show(TextView& view, TextRange pasted)
{
    assertMainActor("AuthorshipPastePill::show");
    QWidget* window = view.window();
    if (!panel_) {
        // A frameless panel floating over the editor's window: it is no window of its own, so it
        // never takes the keyboard and a click on a button acts at once.
        panel_ = new QWidget(window);
        panel_->setObjectName(QStringLiteral("paste.panel"));
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setFocusPolicy(Qt::NoFocus);
        auto* layout = new QHBoxLayout(panel_.data());
        layout->setContentsMargins(0, 0, 0, 0);
        host_ = new AuthorshipPastePillView(theme_, [this](const std::optional<Author>& author) { choose(author); }, panel_.data());
        layout->addWidget(host_);
        resignObserver_ = QObject::connect(qApp, &QApplication::focusChanged, panel_.data(),
                                           [this](QWidget*, QWidget* now) { focusChanged(now); });
    } else if (panel_->parentWidget() != window) {
        panel_->setParent(window);
    }
    view_ = &view;
    range_ = pasted;
    caret_ = view.selectedRange();

    // Below the end of the pasted text, above it when there is no room, always inside the window.
    panel_->adjustSize();
    QRectF anchor = view.firstRectForCharacterRange({pasted.end(), 0});
    if (anchor.isNull())
        anchor = QRectF(0, 0, 1, view.fontMetrics().height());
    QPoint place = view.viewport()->mapTo(window, anchor.bottomLeft().toPoint() + QPoint(0, 4));
    if (place.y() + panel_->height() > window->height())
        place.setY(view.viewport()->mapTo(window, anchor.topLeft().toPoint()).y() - panel_->height() - 4);
    place.setX(std::clamp(place.x(), 0, std::max(0, window->width() - panel_->width())));
    place.setY(std::clamp(place.y(), 0, std::max(0, window->height() - panel_->height())));
    panel_->move(place);
    panel_->raise();
    panel_->show();
}

void AuthorshipPastePill::focusChanged(QWidget* now)
{
    if (!isUp())
        return;
    // Focus staying in the editor or moving into the pill keeps it up; anywhere else (another
    // widget, another window, no window of ours) is a move away.
    if (now && view_ && (now == view_ || view_->isAncestorOf(now)))
        return;
    if (now && panel_ && panel_->isAncestorOf(now))
        return;
    if (!now && view_) {
        // No focus widget: only a window outside the editor's and the pill's counts as leaving.
        const QWidget* active = QApplication::activeWindow();
        if (active == view_->window())
            return;
    }
    dismiss();
}

void AuthorshipPastePill::dismiss()
{
    range_.reset();
    caret_.reset();
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
    }
}

void AuthorshipPastePill::selectionDidChange(TextRange selection)
{
    if (caret_ && *caret_ != selection)
        dismiss();
}

bool AuthorshipPastePill::cancel()
{
    if (!range_)
        return false;
    dismiss();
    return true;
}

void AuthorshipPastePill::choose(const std::optional<Author>& author)
{
    // The question is answered: the pill goes away once the answer is passed on.
    const std::optional<TextRange> pasted = range_;
    dismiss();
    if (pasted && onChoose)
        onChoose(*pasted, author);
}

} // namespace zav
