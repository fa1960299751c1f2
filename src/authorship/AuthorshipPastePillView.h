#pragma once

#include "authorship/Author.h"
#include "themes/Theme.h"

#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

namespace zav {

// The pill's content: "Pasted:" and the buttons "Mine", "AI" and "Reference" in a capsule.
// A click reports the choice through `choose` and does nothing else.
class AuthorshipPastePillView : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(const std::optional<Author>&)>;

    AuthorshipPastePillView(const Theme& theme, Choose choose, QWidget* parent = nullptr);

    // What each title reports: no author for "Mine" (the owner's text gets no run), an author
    // of kind ai or reference without name or identifier for the others.
    static std::optional<Author> choice(const QString& title);
    QToolButton* button(const QString& title) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Choose choose_;
};

} // namespace zav
