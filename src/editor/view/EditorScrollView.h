#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace zav {

class MarkdownTextView;

// What surrounds the editor's text view (which scrolls itself): the view, and under it a find
// bar for searching the text. The owner learns when the find bar is closed. Main thread only.
class EditorScrollView : public QWidget {
    Q_OBJECT
public:
    explicit EditorScrollView(QWidget* parent = nullptr);

    // Takes the view as its content.
    void setTextView(MarkdownTextView* view);
    MarkdownTextView* textView() const { return view_; }

    bool isFindBarVisible() const;
    // Hiding a shown find bar calls `onFindBarClosed`; hiding a hidden one does not.
    void setFindBarVisible(bool visible);
    std::function<void()> onFindBarClosed;

    // Selects the next (or previous) match of `query` after the selection, wrapping at the end;
    // false when the text holds none.
    bool findNext(const QString& query, bool backwards = false);
    QLineEdit* findField() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCount();

    QPointer<MarkdownTextView> view_;
    QWidget* findBar_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace zav
