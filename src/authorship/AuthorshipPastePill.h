#pragma once

#include "authorship/Author.h"
#include "platform/TextRange.h"
#include "authorship/AuthorshipPastePillView.h"
#include "themes/Theme.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace zav {

class TextView;

// After a paste, asks who wrote the pasted text in a small frameless panel next to it, floating
// over the editor's window. It goes
// away when the user types, moves the caret away, presses Escape, or focus leaves the editor.
// Main thread only.
class AuthorshipPastePill {
public:
    explicit AuthorshipPastePill(Theme theme);
    AuthorshipPastePill(const AuthorshipPastePill&) = delete;
    AuthorshipPastePill& operator=(const AuthorshipPastePill&) = delete;
    ~AuthorshipPastePill();

    // The pasted range and the choice (none: the owner's own writing).
    std::function<void(TextRange, const std::optional<Author>&)> onChoose;

    // Shows the pill below the end of `pasted` in `view` and remembers the view's selection.
    void show(TextView& view, TextRange pasted);
    void dismiss();

    // The editor's cues: text changes dismiss; a selection other than the remembered caret
    // dismisses; Escape dismisses while the pill is up and is then handled (true).
    void textDidChange() { dismiss(); }
    void selectionDidChange(TextRange selection);
    bool cancel();

    bool isUp() const { return range_.has_value(); }
    const std::optional<TextRange>& range() const { return range_; }
    const std::optional<TextRange>& caret() const { return caret_; }
    QWidget* panel() const { return panel_; }
    AuthorshipPastePillView* host() const { return host_; }

private:
    void choose(const std::optional<Author>& author);
    void focusChanged(QWidget* now);

    Theme theme_;
    std::optional<TextRange> range_;
    std::optional<TextRange> caret_;
    QPointer<QWidget> panel_; // a child of the editor's window, gone with it
    QPointer<AuthorshipPastePillView> host_; // owned by the panel
    QPointer<TextView> view_;
    QMetaObject::Connection resignObserver_;
};

} // namespace zav
