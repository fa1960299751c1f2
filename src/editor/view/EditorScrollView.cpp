/*
 * Stacks the text view above a find bar and searches the view's text without regard to case.
 * Typing, Return, Shift+Return and the arrow buttons lead to `findNext`, which moves the view's
 * own selection; no other search position is kept, so a search goes on from wherever the caret is.
 * Showing and closing the bar goes through `setFindBarVisible`, which also moves the keyboard
 * focus. Until `setTextView` has been given a view, searches return false and the count stays
 * blank.
 */
#include "editor/view/EditorScrollView.h"

#include "editor/text/MarkdownTextView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zav {

EditorScrollView::EditorScrollView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    findBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(findBar_);
    bar->setContentsMargins(6, 4, 6, 4);
    field_ = new QLineEdit(findBar_);
    field_->setPlaceholderText(tr("Find"));
    field_->setClearButtonEnabled(true);
    // Lets `eventFilter` see Escape and Shift+Return before the field handles them.
    field_->installEventFilter(this);
    count_ = new QLabel(findBar_);
    auto* previous = new QToolButton(findBar_);
    previous->setText(QStringLiteral("‹"));
    previous->setToolTip(tr("Previous Match"));
    auto* next = new QToolButton(findBar_);
    next->setText(QStringLiteral("›"));
    next->setToolTip(tr("Next Match"));
    auto* done = new QToolButton(findBar_);
    done->setText(tr("Done"));
    bar->addWidget(field_, 1);
    bar->addWidget(count_);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(done);
    layout->addWidget(findBar_);
    findBar_->hide();

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& query) {
        updateCount();
        if (!query.isEmpty() && view_) {
            // Search again from the start of the current match, so typing refines it in place.
            const TextRange selection = view_->selectedRange();
            // `findNext` starts at the selection's end. With "fo" selected at 10 to 12, typing
            // another "o" would search from 12 and miss the "foo" at 10; collapsing the selection
            // to 10 finds it.
            view_->setSelectedRange({selection.location, 0});
            findNext(query);
        }
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { findNext(field_->text()); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(field_->text()); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(field_->text(), true); });
    connect(done, &QToolButton::clicked, this, [this] { setFindBarVisible(false); });
}

void EditorScrollView::setTextView(MarkdownTextView* view)
{
    view_ = view;
    // Index 0 puts the view above the find bar, and the stretch of 1 gives it all the spare
    // height.
    if (view)
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, view, 1);
}

bool EditorScrollView::isFindBarVisible() const
{
    // `isHidden` tells whether the bar itself was hidden, so a bar that was opened counts as
    // visible even while its window is not on screen.
    return !findBar_->isHidden();
}

void EditorScrollView::setFindBarVisible(bool visible)
{
    // Read before the change, since the callback below depends on the bar going from shown to
    // hidden.
    const bool wasVisible = isFindBarVisible();
    findBar_->setVisible(visible);
    if (view_)
        view_->findBarVisible = visible;
    if (visible) {
        field_->setFocus();
        field_->selectAll();
        updateCount();
    } else if (view_) {
        view_->setFocus();
    }
    if (wasVisible && !visible && onFindBarClosed)
        onFindBarClosed();
}

bool EditorScrollView::findNext(const QString& query, bool backwards)
{
    if (!view_ || query.isEmpty())
        return false;
    const QString& text = view_->string();
    const TextRange selection = view_->selectedRange();
    // With 10 to 13 selected, forward starts at 13 and backward at 9, so the current match is not
    // found again at once. With the selection at 0, backward passes -1, which `lastIndexOf` takes
    // as the last character: that already wraps.
    qsizetype at = backwards ? text.lastIndexOf(query, selection.location - 1, Qt::CaseInsensitive)
                             : text.indexOf(query, selection.end(), Qt::CaseInsensitive);
    if (at < 0) // wrap around
        at = backwards ? text.lastIndexOf(query, -1, Qt::CaseInsensitive) : text.indexOf(query, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const TextRange match{at, query.size()};
    view_->setSelectedRange(match);
    view_->scrollRangeToVisible(match);
    // Pictures and diagrams above it may still be drawn and grow: the match stays in view.
    view_->revealCaret();
    if (view_->onFindMatch)
        view_->onFindMatch(match);
    return true;
}

bool EditorScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            setFindBarVisible(false);
            return true;
        }
        // Consumed here because the field emits `returnPressed` with Shift held too, which would
        // search forward again.
        if (key->key() == Qt::Key_Return && key->modifiers() & Qt::ShiftModifier) {
            findNext(field_->text(), true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorScrollView::updateCount()
{
    const QString query = field_->text();
    if (!view_ || query.isEmpty()) {
        count_->clear();
        return;
    }
    const qsizetype matches = view_->string().count(query, Qt::CaseInsensitive);
    count_->setText(matches == 1 ? tr("1 match") : tr("%1 matches").arg(matches));
}

} // namespace zav
