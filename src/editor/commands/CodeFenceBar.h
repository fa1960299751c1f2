#pragma once

// A small bar over a fenced code block: a language picker and a "Copy Code" button. It reports
// the user's choices through its callbacks and confirms a copy with a checkmark for 1.2 s (a
// press in that time restarts the wait). Whoever shows it places it, fills the picker (each
// item's data is its language, a QString) and acts on the callbacks; the editor's coordinator
// hides it on every text change. Main thread only.

#include <QColor>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QComboBox;
class QToolButton;

namespace zav {

class Scheduler;

class CodeFenceBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds confirmation{1200};

    explicit CodeFenceBar(QWidget* parent = nullptr, Scheduler* scheduler = nullptr);
    ~CodeFenceBar() override;

    QComboBox* const languagePicker;
    QToolButton* const copyButton;
    std::function<void(const QString& language)> onPickLanguage;
    std::function<void()> onCopy;
    std::optional<qsizetype> fenceStart;
    QColor fill = Qt::transparent;

    // Whether the copy button shows its "Copied" face.
    bool isConfirmingCopy() const { return confirming_; }

    // The user's actions: the picker's item at `index` chosen, the copy button pressed.
    void picked(int index);
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showCopyFace(bool confirmed);

    Scheduler& scheduler_;
    quint64 copiedReset_ = 0; // the pending return to the normal face; a newer press supersedes it
    bool confirming_ = false;
};

} // namespace zav
