#pragma once

#include "NoteFile.h"

#include "app/AppSettings.h"
#include "app/DocumentWatcher.h"
#include "app/EditorState.h"
#include "editor/commands/EditorController.h"
#include "editor/commands/FormattingBarController.h"
#include "editor/commands/FormattingBarView.h"
#include "editor/commands/WikiPeek.h"
#include "editor/view/EditorModeControllers.h"
#include "editor/view/EditorScrollView.h"
#include "editor/view/LineNumberRulerView.h"
#include "editor/tables/TableWidgetHost.h"
#include "editor/view/MarkdownEditorView.h"
#include "markdown/styler/EditorMode.h"
#include "platform/ui/Scheduler.h"

#include <QMainWindow>
#include <QPointer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace zav {

// One note in one window: the Markdown text view with the editor's coordinator, which styles
// it as the user types, follows the caret, pairs brackets and keeps previews current; and around
// it the find bar, the save and close duties of the program. The note's trailing annotation
// block is not shown; it is written back as it was read.
class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    // Without `settings` the window keeps its own defaults.
    explicit EditorWindow(const QString& path, QWidget* parent = nullptr, AppSettings* settings = nullptr);
    ~EditorWindow() override;

    // Reads the note and watches its file; false with a message when it cannot be read. A note
    // that does not exist yet, in a folder that does, opens empty; the first save creates it.
    // When the file changes on disk and has been still a short while, a window without unsaved
    // changes reloads it as one undoable step (the caret, the view and a selected table cell stay
    // with their text); a window with unsaved changes asks whether to reload or keep its text.
    bool open(QString* error);
    // Writes the note atomically (in place when its folder refuses a new file but the note may
    // be written) with its permissions, byte-order mark and line ends; false with
    // a message when it cannot be written, the first time for a read-only note, or when the file
    // changed on disk since it was last read or written and writing over it was not confirmed.
    // The text stays either way.
    bool save(QString* error);
    // Writes the note atomically to `path` and the window follows it there (title, folder, the
    // next saves). The note's own file, however its path is spelt, is saved as by save(); another
    // read-only file is not written over. False with a message; the text stays either way.
    bool saveAs(const QString& path, QString* error);
    QString path() const { return path_; }
    void setMode(EditorMode mode);
    // The text differs from what was last read or saved, or a table cell's open editor holds
    // text its cell does not (Save writes it).
    bool isModified() const;

    MarkdownTextView& textView() { return *view_; }
    EditorScrollView& scrollView() { return *scroll_; }
    MarkdownEditorView::Coordinator& coordinator() { return *coordinator_; }
    TableWidgetHost& tableWidgets() { return *tables_; }
    // The window's own interface state: focus and typewriter modes follow it.
    EditorState& editorState() { return editorState_; }
    LineNumberRulerView& ruler() { return *ruler_; }
    EditorController& editorController() { return controller_; }
    FormattingBarController& formattingBar() { return *formattingBar_; }
    // After each save the window's picture is written here (PNG), when set.
    QString screenshotOnSave;
    // Asked when a window with unsaved changes closes: Save, Discard or Cancel. Tests answer it.
    std::function<QMessageBox::StandardButton()> askToSave;
    // Told why a save failed; a message box unless replaced.
    std::function<void(const QString&)> showSaveError;
    // Asked where Save As writes; a file dialog unless replaced. An empty answer cancels.
    std::function<QString()> askSaveAsPath;
    // Asked when the note changed on disk while the window has unsaved changes: true reloads
    // it, false keeps the window's text. A message box unless replaced.
    std::function<bool()> askToReload;
    // Asked when a save would write over a note that changed on disk since it was last read or
    // written: true writes over it. A message box unless replaced.
    std::function<bool()> askToOverwrite;
    // The clock the window waits on, after another program changed the note, for the file to be
    // still before it reads it. Tests replace it.
    Scheduler* scheduler = &Scheduler::main();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // False when the person keeps the window: they cancelled, or the save they chose failed.
    bool mayClose();
    void resizeEvent(QResizeEvent* event) override;

private:
    void wireCoordinator();
    // Focus and typewriter modes follow the editor state, the ruler the line-number setting.
    void wireWritingModes(QMenu& viewMenu);
    void applyWritingModes();
    // The controls around the caret and the pointer: controller, formatting bar, code fence bar,
    // image resize handle and wiki peek.
    void wireChrome();
    void applyChromeTheme(const Theme& theme);
    // A note beside this one named by a wiki target; none when there is no such note.
    std::optional<QUrl> resolveWikiTarget(const QString& target) const;
    void openNoteWindow(const QUrl& note);
    // "Never Flag" writes the phrase into the settings' critique list, which the window's own
    // settings keep in the user defaults.
    void keepNeverFlagged();
    // The menu's writing choices (spelling, smart punctuation, focus and typewriter modes, line
    // numbers, JSON formatting): the window's own settings read them from the user defaults,
    // write each change back and take the changes made in the other windows.
    void keepMenuChoices();
    // The Format menu runs the editor controller's commands on the selection; its items are off
    // where the commands do not apply (no editable text, the caret in fenced code).
    void makeFormatMenu();
    void updateFormatMenu();
    // Shift+F10 opens the context menu of what has the focus, as the Menu key does.
    void wireContextMenuKey();
    void applySettings();
    // Spelling and smart punctuation follow the settings; a new language gets a new checker.
    void applyTypingServices();
    void applyTheme();
    // Lays out every preview and decoration again once the event loop turns (width, mode, theme).
    void relayoutPreviews();
    void updateTitle();
    // What follows a save: the saved text, the title, the undo boundary and the picture.
    void didSave(const QString& text);
    // The note's file is watched wherever the window's path is.
    void watchNote();
    // A program writing the note sends many change reports, and a note read between them is
    // half written: the note is read once its size and time of change have stayed the same for
    // a short while after the last report.
    void diskChangeReported();
    void awaitStillNote();
    void noteChangedOnDisk();
    // Puts the file's text in the window as one undoable step, the caret and scroll kept.
    void reload(const NoteFile::Contents& contents);
    // Says in the status bar that the window kept its text over the note on disk.
    void showKeptTextMessage(const QString& message);
    void saveAsChosenPath();
    // Tells why a save failed, in a box unless a test took its place.
    void showSaveErrorOf(const QString& error);
    // The embedded notes and the wiki peek read the notes beside this one.
    void makeEmbedLoader();
    void makeWikiPeek();
    // After the note moved: links, pictures, embeds and completions resolve in its folder.
    void followNoteFolder();
    QString noteFolder() const;
    // The code highlighter (a script engine of some 20 MB) starts at opening only when labelled
    // code is in the first screen; else at an idle turn once code left uncoloured comes near the
    // window, and then only the blocks holding that code are styled again.
    void scheduleHighlighterStart();
    void startHighlighterIfCodeShows();

    QString path_;
    QString annotationTail_; // the separator and the annotation block, exactly as read
    // The body as last read or written, known by its length and two hashes: a copy of a long
    // note held only to compare with would cost as much as the note itself.
    struct SavedText {
        qsizetype length = 0;
        std::size_t hash = 0;
        std::size_t secondHash = 0;

        static SavedText of(QStringView text);
        friend bool operator==(const SavedText&, const SavedText&) = default;
    };
    SavedText savedText_ = SavedText::of({}); // an empty window is no modified note
    QPointer<EditorWindow> opener_; // the window whose link opened this one
    NoteFile::Format format_;   // how the note's file spells what the window holds
    NoteFile::Stamp diskStamp_; // what the file held when last read or written
    // The change on disk the writer chose to keep the window's text over; not asked again.
    std::optional<NoteFile::Stamp> keptOverStamp_;
    // A question about the note on disk is open: the reload question or Save's question whether
    // to write over the change.
    bool askingAboutDiskChange_ = false;
    quint64 diskChangeReports_ = 0;
    bool awaitingStillNote_ = false;
    bool noteGoneReported_ = false;
    // The status bar's word that the window kept its text over the note on disk, while shown.
    QString keptTextMessage_;
    std::unique_ptr<DocumentWatcher> watcher_;
    bool readOnlyRefused_ = false; // the last save was refused for a read-only note
    AppSettings ownSettings_;
    bool takingPostedChoice_ = false; // while a choice made in another window is applied here
    AppSettings* settings_;
    EditorScrollView* scroll_;
    MarkdownTextView* view_;
    std::unique_ptr<MarkdownEditorView::Coordinator> coordinator_;
    // The live table widgets of preview mode; they go before the view that holds them.
    std::unique_ptr<TableWidgetHost> tables_;
    EditorState editorState_;
    FocusModeController focus_;
    TypewriterController typewriter_;
    LineNumberRulerView* ruler_ = nullptr; // a child of the text view
    QAction* sourceModeAction_ = nullptr;
    QMenu* formatMenu_ = nullptr;
    EditorController controller_;
    std::unique_ptr<FormattingBarController> formattingBar_;
    std::unique_ptr<WikiPeekController> wikiPeek_;
    bool relayoutScheduled_ = false;
    // The language of the spell checker the view was given; none before the first.
    std::optional<QString> spellingLanguage_;
    QTimer* highlighterStart_ = nullptr;
};

} // namespace zav
