#pragma once

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/MarkdownTextView.h"
#include "markdown/styler/EditorMode.h"

#include <QMainWindow>

class QAction;

namespace zav {

// One note in one window: the Markdown text view, its styler and the theme the preview uses.
// The note's trailing annotation block is not shown; it is written back as it was read.
class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(const QString& path, QWidget* parent = nullptr);

    // Reads the note; false with a message when it cannot be read.
    bool open(QString* error);
    // Writes the note atomically; false with a message when it cannot be written.
    bool save(QString* error);
    void setMode(EditorMode mode);

    MarkdownTextView& textView() { return *view_; }
    // After each save the window's picture is written here (PNG), when set.
    QString screenshotOnSave;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();
    void restyle(bool force);
    void scheduleCatchUp();
    bool handleCommand(const QString& command);

    QString path_;
    QString annotationTail_; // the separator and the annotation block, exactly as read
    MarkdownTextView* view_;
    MarkdownSyntaxStyler styler_;
    EditorMode mode_ = EditorMode::preview;
    QAction* sourceModeAction_ = nullptr;
    bool catchUpScheduled_ = false;
};

} // namespace zav
