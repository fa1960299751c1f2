// The window and its note on disk while another program changes it: a shell appends, replaces
// the file by renaming, edits it in place with sed or deletes it, in a process of its own.
#include "EditorWindow.h"

#include "support/FakeScheduler.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "tables/MarkdownTable.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zav;
using namespace std::chrono_literals;

namespace {

std::optional<QByteArray> bytesOnDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeOnDisk(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Another program changes the files: `command` runs in a shell in `folder`.
void shell(const QString& folder, const QString& command)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(process.waitForFinished(10000)) << command.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << command.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// A window shown on a note, with the questions a person would answer replaced.
struct WatchedWindow {
    std::unique_ptr<EditorWindow> window;
    int askedToReload = 0;
    bool reloads = false;
    int askedToOverwrite = 0;
    bool overwrites = false;

    explicit WatchedWindow(const QString& path)
        : window(std::make_unique<EditorWindow>(path))
    {
        window->askToReload = [this] {
            ++askedToReload;
            return reloads;
        };
        window->askToOverwrite = [this] {
            ++askedToOverwrite;
            return overwrites;
        };
        window->askToSave = [] { return QMessageBox::Discard; };
        QString error;
        EXPECT_TRUE(window->open(&error)) << error.toStdString();
        window->resize(600, 400);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        window->textView().setFocus();
    }
    MarkdownTextView& view() { return window->textView(); }
    QString text() { return view().string(); }
    void type(const QString& text) { QTest::keyClicks(&view(), text); }
    void save() { QTest::keyClick(&view(), Qt::Key_S, Qt::ControlModifier); }
    QString status() { return window->statusBar()->currentMessage(); }
};

// A question as a person meets it: a box over the window, which has the keys while it is open and
// `whileOpen` runs.
void inAQuestionBox(QWidget& window, const std::function<void()>& whileOpen = [] {})
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("zav-edit"), QStringLiteral("A question"), QMessageBox::Ok, &window);
    box.show();
    box.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    whileOpen();
    box.hide();
}

// Where a character's line is shown, from the top of the viewport, once the window has painted.
double shownAt(MarkdownTextView& view, qsizetype offset)
{
    test::processEvents(100ms);
    view.layoutManager().ensureLayout(TextRange{offset, 0});
    const auto segments = view.layoutManager().textSegments(TextRange{offset, 0});
    EXPECT_FALSE(segments.empty());
    return segments.empty() ? 0 : segments.front().top() - view.documentOffset().y();
}

QByteArray numberedLines(int count)
{
    QByteArray lines;
    for (int i = 1; i <= count; ++i)
        lines += "Line " + QByteArray::number(i) + "\n";
    return lines;
}

} // namespace

// A window without unsaved changes takes what another program wrote at once: appended to, edited
// in place, or replaced by a file renamed over it (and watched still after that). The caret and
// the scroll stay with the text they were at, and each reload is one step that undo takes back.
TEST(EditorWindowDiskChanges, AnUnchangedWindowReloadsWhatAnotherProgramWrote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("note.md"));
    const QByteArray original = numberedLines(200);
    writeOnDisk(path, original);
    WatchedWindow note(path);
    const qsizetype caret = note.text().indexOf(QStringLiteral("Line 150")) + 2;
    note.view().setSelectedRange({caret, 0});
    // Laid out whole first, so the caret is scrolled to by the lines' real heights.
    note.view().layoutManager().ensureLayout(TextRange{0, note.text().size()});
    note.view().scrollRangeToVisible({caret, 0});
    test::processEvents(50ms);
    ASSERT_GT(note.view().verticalScrollBar()->value(), 0) << "the caret's line is far down";
    const double caretShownAt = shownAt(note.view(), caret);
    ASSERT_GT(caretShownAt, 0);
    ASSERT_LT(caretShownAt, note.view().viewport()->height()) << "the caret is in view";

    shell(dir.path(), QStringLiteral("echo 'Appended from shell' >> note.md"));
    ASSERT_TRUE(test::waitUntil([&] { return note.text().endsWith(QStringLiteral("Appended from shell\n")); }, 10s))
        << "the window never took the appended line";
    EXPECT_EQ(note.text(), QString::fromUtf8(original + "Appended from shell\n"));
    EXPECT_FALSE(note.window->isModified());
    EXPECT_EQ(note.view().selectedRange(), (TextRange{caret, 0}));
    EXPECT_NEAR(shownAt(note.view(), caret), caretShownAt, 1);

    // sed writes a new file and renames it over the note; the caret follows its text down.
    shell(dir.path(), QStringLiteral("sed -i '1i A new first line' note.md"));
    ASSERT_TRUE(test::waitUntil([&] { return note.text().startsWith(QStringLiteral("A new first line\n")); }, 10s));
    const qsizetype shifted = caret + QStringLiteral("A new first line\n").size();
    EXPECT_EQ(note.view().selectedRange(), (TextRange{shifted, 0}));
    EXPECT_NEAR(shownAt(note.view(), shifted), caretShownAt, 1) << "the caret's line stays where it was shown";
    EXPECT_EQ(note.text().mid(shifted - 2, 8), QStringLiteral("Line 150"));

    shell(dir.path(), QStringLiteral("printf 'Replaced\\n' > new.md && mv new.md note.md"));
    ASSERT_TRUE(test::waitUntil([&] { return note.text() == QStringLiteral("Replaced\n"); }, 10s));
    shell(dir.path(), QStringLiteral("echo 'After the rename' >> note.md"));
    ASSERT_TRUE(test::waitUntil([&] { return note.text() == QStringLiteral("Replaced\nAfter the rename\n"); }, 10s))
        << "the file renamed over the note is watched too";
    EXPECT_FALSE(note.window->isModified());

    QTest::keyClick(&note.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(note.text(), QStringLiteral("Replaced\n")) << "one undo takes back one reload";
    EXPECT_TRUE(note.window->isModified());
    EXPECT_EQ(note.askedToReload, 0);
}

// With unsaved changes the writer is asked at once, once per change: reloading takes the file's
// text, keeping leaves the window's. A save after keeping asks before it writes over the change,
// and a declined save writes nothing and never says "Saved".
TEST(EditorWindowDiskChanges, AWindowWithUnsavedChangesAsksWhatToKeep)
{
    struct Case {
        const char* name;
        bool reloads;
    };
    for (const Case c : {Case{"reload", true}, Case{"keep the window's text", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, "Text\n");
        WatchedWindow note(path);
        note.reloads = c.reloads;
        note.type(QStringLiteral("Mine "));

        shell(dir.path(), QStringLiteral("printf 'Theirs\\n' > new.md && mv new.md note.md"));
        ASSERT_TRUE(test::waitUntil([&] { return note.askedToReload > 0; }, 10s)) << "the writer is told at once";
        test::processEvents(300ms);
        EXPECT_EQ(note.askedToReload, 1);
        if (c.reloads) {
            EXPECT_EQ(note.text(), QStringLiteral("Theirs\n"));
            EXPECT_FALSE(note.window->isModified());
            continue;
        }
        EXPECT_EQ(note.text(), QStringLiteral("Mine Text\n"));
        EXPECT_TRUE(note.window->isModified());

        note.save();
        EXPECT_EQ(note.askedToOverwrite, 1);
        EXPECT_EQ(bytesOnDisk(path), QByteArray("Theirs\n"));
        EXPECT_NE(note.status().toStdString(), "Saved");
        EXPECT_TRUE(note.status().contains(QStringLiteral("changed on disk"))) << note.status().toStdString();
        EXPECT_TRUE(note.window->isModified());

        note.overwrites = true;
        note.save();
        EXPECT_EQ(note.askedToOverwrite, 2);
        EXPECT_EQ(bytesOnDisk(path), QByteArray("Mine Text\n"));
        EXPECT_EQ(note.status().toStdString(), "Saved");
        EXPECT_FALSE(note.window->isModified());
        test::processEvents(300ms);
        EXPECT_EQ(note.askedToReload, 1) << "the window's own save is no change to ask about";
    }
}

// Ctrl+S right after another program wrote, before the window has heard of it, with or without
// typing first: the save asks, and declined it leaves the other program's text on disk.
TEST(EditorWindowDiskChanges, ASaveNeverWritesOverAChangeUnasked)
{
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed first" : "nothing typed");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, "Text\n");
        WatchedWindow note(path);
        if (typed)
            note.type(QStringLiteral("Mine "));
        // No event is handled between the shell and the key: the watcher's report waits.
        shell(dir.path(), QStringLiteral("echo 'Appended from shell' >> note.md"));
        note.save();
        EXPECT_EQ(note.askedToOverwrite, 1);
        EXPECT_EQ(bytesOnDisk(path), QByteArray("Text\nAppended from shell\n"));
        EXPECT_NE(note.status().toStdString(), "Saved");
    }
}

// Ctrl+S comes during the short wait after another program changed the note of a window with
// unsaved changes: Save asks whether to write over the change, and the wait that ends while that
// question is open asks nothing more. The answer holds for the change: written over, the note on
// disk is the window's and no reload question follows; not written over, the window keeps its
// text. The question is a box that takes the keys while it is open; once it has closed, the
// window has them again, so Ctrl+S writes what is typed next.
TEST(EditorWindowDiskChanges, ASaveDuringTheWaitIsTheOneQuestionAboutTheChange)
{
    for (const bool overwrites : {true, false}) {
        SCOPED_TRACE(overwrites ? "written over" : "not written over");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, "Text\n");
        WatchedWindow note(path);
        test::FakeScheduler clock;
        note.window->scheduler = &clock;
        note.type(QStringLiteral("Mine "));
        note.window->askToOverwrite = [&] {
            ++note.askedToOverwrite;
            inAQuestionBox(*note.window, [&] {
                // While the writer reads it, the window hears of the change, and the note stays
                // still past the wait.
                EXPECT_TRUE(test::waitUntil([&] { return !clock.pending.empty(); }, 10s)) << "no report of the change";
                for (int i = 0; i < 5; ++i) {
                    clock.advance(500ms);
                    test::processEvents(50ms);
                }
            });
            return overwrites;
        };

        // No event is handled between the shell and the key: the report comes during the question.
        shell(dir.path(), QStringLiteral("printf 'Theirs\\n' > note.md"));
        note.save();
        EXPECT_EQ(note.askedToOverwrite, 1);
        EXPECT_EQ(note.askedToReload, 0) << "a second question came over the first";
        for (int i = 0; i < 5; ++i) {
            clock.advance(500ms);
            test::processEvents(20ms);
        }
        EXPECT_EQ(note.askedToReload, 0) << "the change was asked about again";
        EXPECT_EQ(note.text(), QStringLiteral("Mine Text\n"));
        EXPECT_EQ(bytesOnDisk(path), overwrites ? QByteArray("Mine Text\n") : QByteArray("Theirs\n"));
        EXPECT_EQ(note.window->isModified(), !overwrites);

        test::waitUntil([&] { return QApplication::activeWindow() == note.window.get(); }, 5s);
        // A kept change is asked about again before it is written over: yes this time.
        note.window->askToOverwrite = [] { return true; };
        note.type(QStringLiteral("K"));
        note.save();
        EXPECT_EQ(bytesOnDisk(path), QByteArray("Mine KText\n")) << "Ctrl+S did nothing after the question closed";
        EXPECT_FALSE(note.window->isModified());
    }
}

// Every question the window asks takes the keys while it is open; once it has closed, the window
// has them again without a click, so Ctrl+S writes what is typed next. (The question on closing is
// shown on a real display, in ZavEditXvfbTest.)
TEST(EditorWindowDiskChanges, TheWindowHasTheKeysAgainAfterEachQuestion)
{
    const struct {
        const char* name;
        std::function<void(WatchedWindow&, const QString& folder)> ask;
    } cases[] = {
        {"the reload question, the window's text kept",
            [](WatchedWindow& note, const QString& folder) {
                note.window->askToReload = [&note] {
                    ++note.askedToReload;
                    inAQuestionBox(*note.window);
                    return false;
                };
                shell(folder, QStringLiteral("printf 'Theirs\\n' > note.md"));
                EXPECT_TRUE(test::waitUntil([&] { return note.askedToReload > 0; }, 10s));
            }},
        {"Save As's question where, cancelled",
            [](WatchedWindow& note, const QString&) {
                note.window->askSaveAsPath = [&note] {
                    inAQuestionBox(*note.window);
                    return QString();
                };
                QTest::keyClick(&note.view(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            }},
        {"the message that Save As failed",
            [](WatchedWindow& note, const QString& folder) {
                note.window->askSaveAsPath = [folder] { return folder; };
                note.window->showSaveError = [&note](const QString&) { inAQuestionBox(*note.window); };
                QTest::keyClick(&note.view(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, "Text\n");
        WatchedWindow note(path);
        note.overwrites = true;
        note.type(QStringLiteral("Mine "));
        c.ask(note, dir.path());
        // The window system's word of what has the keys comes after the question has closed.
        test::processEvents(100ms);

        test::waitUntil([&] { return QApplication::activeWindow() == note.window.get(); }, 5s);
        note.type(QStringLiteral("K"));
        note.save();
        EXPECT_EQ(bytesOnDisk(path), QByteArray("Mine KText\n")) << "Ctrl+S did nothing after the question closed";
    }
}

// A note deleted on disk keeps the window's text, the status bar says it is gone, and Save
// writes it again without asking; the note written again is watched as before.
TEST(EditorWindowDiskChanges, ADeletedNoteKeepsItsTextAndSaveWritesItAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("note.md"));
    writeOnDisk(path, "Text\n");
    WatchedWindow note(path);
    shell(dir.path(), QStringLiteral("rm note.md"));
    ASSERT_TRUE(test::waitUntil([&] { return note.status().contains(QStringLiteral("gone")); }, 10s))
        << note.status().toStdString();
    EXPECT_TRUE(note.status().contains(QStringLiteral("note.md"))) << note.status().toStdString();
    EXPECT_EQ(note.text(), QStringLiteral("Text\n"));
    note.save();
    EXPECT_EQ(note.askedToOverwrite, 0);
    EXPECT_EQ(bytesOnDisk(path), QByteArray("Text\n"));
    EXPECT_EQ(note.status().toStdString(), "Saved");
    shell(dir.path(), QStringLiteral("echo 'Appended from shell' >> note.md"));
    EXPECT_TRUE(test::waitUntil([&] { return note.text() == QStringLiteral("Text\nAppended from shell\n"); }, 10s));
}

// Another program changes the note in more than one place at once: the caret, the selection
// and the line at the top of the window stay with their text, and what is typed next lands
// where the caret was shown. The note's paragraphs are many, so the window shows its middle.
TEST(EditorWindowDiskChanges, TheCaretAndTheViewKeepToTheirTextWhereverTheNoteChanged)
{
    QByteArray original;
    for (int i = 1; i <= 120; ++i)
        original += "Paragraph " + QByteArray::number(i) + " says what the writer meant, in one line.\n\n";
    const QString caretLine = QStringLiteral("Paragraph 60 says what the writer meant, in one line.");
    const struct {
        const char* name;
        const char* command;
    } cases[] = {
        {"a line above made twenty characters longer, a line appended",
            "sed -i -e '3s/^Paragraph 2 /Paragraph 2 (twenty more) /' -e '$a Appended.' note.md"},
        {"lines inserted at the top, a line appended",
            "{ printf 'New top.\\n\\nAnother new paragraph.\\n\\n'; cat note.md; echo 'Appended.'; } > new.md && mv new.md note.md"},
        {"the lines around the caret's line changed, one removed below",
            "sed -i -e 's/^Paragraph 59 says/Paragraph 59 now says/' -e 's/^Paragraph 61 says what/P61:/' -e '/^Paragraph 80 /d' note.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, original);
        WatchedWindow note(path);
        const qsizetype lineStart = note.text().indexOf(caretLine);
        const qsizetype caret = lineStart + caretLine.size();
        // "what" selected in the caret's line, then the caret at the line's end, in the middle of the window.
        note.view().layoutManager().ensureLayout(TextRange{0, note.text().size()});
        note.view().scrollRangeToVisible({caret, 0});
        note.view().verticalScrollBar()->setValue(note.view().verticalScrollBar()->value() + 100);
        test::processEvents(50ms);
        const double lineShownAt = shownAt(note.view(), lineStart);
        ASSERT_GT(lineShownAt, 0);
        ASSERT_LT(lineShownAt, note.view().viewport()->height());
        const qsizetype what = caretLine.indexOf(QStringLiteral("what"));
        note.view().setSelectedRange({lineStart + what, 4});

        shell(dir.path(), QString::fromUtf8(c.command));
        ASSERT_TRUE(test::waitUntil([&] { return note.text().endsWith(QStringLiteral("Appended.\n"))
                                              || !note.text().contains(QStringLiteral("Paragraph 80 ")); }, 10s))
            << "the window never took the change";
        const qsizetype movedStart = note.text().indexOf(caretLine);
        ASSERT_GE(movedStart, 0);
        EXPECT_EQ(note.view().selectedRange(), (TextRange{movedStart + what, 4})) << "the selection keeps its word";
        EXPECT_NEAR(shownAt(note.view(), movedStart), lineShownAt, 1) << "the caret's line stays where it was shown";

        note.view().setSelectedRange({movedStart + caretLine.size(), 0});
        shell(dir.path(), QStringLiteral("sed -i -e '1s/^/Top: /' -e '$a Appended again.' note.md"));
        ASSERT_TRUE(test::waitUntil([&] { return note.text().endsWith(QStringLiteral("Appended again.\n")); }, 10s));
        note.type(QStringLiteral("Q"));
        EXPECT_TRUE(note.text().contains(caretLine + QStringLiteral("Q\n")))
            << "Q landed in: "
            << note.text().mid(note.view().selectedRange().location - 40, 60).toStdString();
        EXPECT_NEAR(shownAt(note.view(), note.text().indexOf(caretLine)), lineShownAt, 1);
    }
}

// A program that writes the note in pieces (a shell's `{ printf ...; sleep; cat ...; } > note`,
// a copy of a long note, appends close together) is read once the file has been still a while:
// the window never shows the half-written note, takes the whole as one reload that one undo takes
// back, and asks at most once about the burst. The window waits on a clock the test moves, so the
// pieces count as close together however slow the machine.
TEST(EditorWindowDiskChanges, ANoteWrittenInPiecesIsReadOnceItIsStill)
{
    const QByteArray whole = numberedLines(40);
    const struct {
        const char* name;
        bool typedFirst;
        bool reloads;
        QString firstPiece;
        QString secondPiece;
        QByteArray onDisk;
    } cases[] = {
        {"truncated, then written in two pieces", false, true, QStringLiteral("printf 'New top.\\n\\n' > note.md"),
            QStringLiteral("cat whole.md >> note.md"), "New top.\n\n" + whole},
        {"two appends to a changed window, reloaded", true, true, QStringLiteral("echo one >> note.md"),
            QStringLiteral("echo two >> note.md"), whole + "one\ntwo\n"},
        {"two appends to a changed window, kept", true, false, QStringLiteral("echo one >> note.md"),
            QStringLiteral("echo two >> note.md"), whole + "one\ntwo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, whole);
        writeOnDisk(dir.filePath(QStringLiteral("whole.md")), whole);
        WatchedWindow note(path);
        test::FakeScheduler clock;
        note.window->scheduler = &clock;
        note.reloads = c.reloads;
        const qsizetype caret = note.text().indexOf(QStringLiteral("Line 12\n")) + 7;
        note.view().setSelectedRange({caret, 0});
        if (c.typedFirst)
            note.type(QStringLiteral("Mine "));
        const QString before = note.text();
        std::vector<QString> shown;
        QObject::connect(&note.view(), &TextView::textChanged, &note.view(), [&] {
            if (note.text() != before && note.text().size() < 40)
                shown.push_back(note.text());
        });

        shell(dir.path(), c.firstPiece);
        // The window hears of the first piece; the writer is still at work when the second lands.
        ASSERT_TRUE(test::waitUntil([&] { return !clock.pending.empty() || note.askedToReload > 0 || !shown.empty(); }, 10s))
            << "the window never heard of the change";
        clock.advance(100ms);
        test::processEvents(50ms);
        shell(dir.path(), c.secondPiece);
        const auto settled = [&] {
            clock.advance(100ms);
            test::processEvents(10ms);
            return c.reloads ? note.text() == QString::fromUtf8(c.onDisk) : note.askedToReload > 0;
        };
        ASSERT_TRUE(test::waitUntil(settled, 10s)) << "the window never took the whole note";
        for (int i = 0; i < 20; ++i)
            settled();
        EXPECT_TRUE(shown.empty()) << "the window showed a half-written note: " << shown.front().toStdString();
        EXPECT_EQ(note.askedToReload, c.typedFirst ? 1 : 0);
        if (!c.reloads) {
            EXPECT_EQ(note.text(), before);
            note.save();
            EXPECT_EQ(note.askedToOverwrite, 1) << "the kept change is asked about before it is written over";
            EXPECT_EQ(bytesOnDisk(path), c.onDisk);
            continue;
        }
        EXPECT_FALSE(note.window->isModified());
        const qsizetype moved = note.text().indexOf(QStringLiteral("Line 12\n")) + 7;
        EXPECT_EQ(note.view().selectedRange(), (TextRange{moved, 0})) << "the caret stays with its text";
        QTest::keyClick(&note.view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(note.text(), before) << "one undo takes back the one reload";
    }
}

// In preview mode a cell of a table is selected when another program changes the note: the same
// cell of the same table stays selected wherever the table moved, so what is typed next goes
// into it; a table that is gone leaves the caret where it stood, shown, with nothing selected,
// and typing goes there: never over the paragraph the text had selected far above.
TEST(EditorWindowDiskChanges, TheSelectedCellStaysSelectedThroughAReload)
{
    QByteArray original = "# Notes\n\n";
    for (int i = 1; i <= 60; ++i)
        original += "Paragraph " + QByteArray::number(i) + " before the table, long enough to fill a line or two of the window.\n\n";
    original += "| Name | Value |\n|------|-------|\n| one  | 1     |\n| two  | 2     |\n\n### API\n\n";
    for (int i = 1; i <= 60; ++i)
        original += "Paragraph " + QByteArray::number(i) + " after the table.\n\n";
    const struct {
        const char* name;
        const char* command;
        bool tableStays;
    } cases[] = {
        {"a line appended", "echo 'Appended.' >> note.md", true},
        {"lines inserted above the table, one appended",
            "sed -i -e '3i New paragraph.\\n' -e '$a Appended.' note.md", true},
        {"another row of the table rewritten", "sed -i -e 's/^| two  | 2 /| deux | 2 /' note.md", true},
        {"the table removed", "sed -i -e '/^|/d' note.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, original);
        WatchedWindow note(path);
        const auto widgetOfTable = [&]() -> TableWidgetView* {
            TableWidgetView* widget = nullptr;
            test::waitUntil([&] {
                widget = note.window->tableWidgets().widget(note.text().indexOf(QStringLiteral("| Name")));
                return widget && widget->isVisible() && widget->grid()->tableLayout;
            });
            return widget;
        };
        // The window settles (its first layouts and resizes); the writer selects a paragraph near
        // the top, then pages down to the table with the scroll bar, which leaves that selection.
        test::processEvents(200ms);
        const QString firstParagraph = QStringLiteral("Paragraph 1 before the table");
        note.view().setSelectedRange(TextRange{note.text().indexOf(firstParagraph), firstParagraph.size()});
        const qsizetype tableStart = note.text().indexOf(QStringLiteral("| Name"));
        for (int i = 0; i < 40 && shownAt(note.view(), tableStart) > note.view().viewport()->height() / 2; ++i)
            note.view().verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        TableWidgetView* widget = widgetOfTable();
        ASSERT_TRUE(widget);
        TableGridView* grid = widget->grid();
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center().toPoint());
        test::processEvents(100ms);
        ASSERT_EQ(grid->selection, (MarkdownTable::CellRange{{1, 0}, {1, 0}}));
        const QString before = note.text();

        shell(dir.path(), QString::fromUtf8(c.command));
        ASSERT_TRUE(test::waitUntil([&] { return note.text() != before; }, 10s)) << "the window never took the change";
        test::processEvents(100ms);
        const QString reloaded = note.text();
        for (const char key : {'X', 'Y'})
            QTest::keyClick(QApplication::focusWidget(), key, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        test::processEvents(50ms);
        if (c.tableStays) {
            const qsizetype table = note.text().indexOf(QStringLiteral("| Name"));
            const std::optional<MarkdownTable> parsed = MarkdownTable::parse(note.text(), table);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->texts({1, 0}, {1, 0}), (std::vector<std::vector<QString>>{{QStringLiteral("XY")}}))
                << "XY went elsewhere: " << note.text().mid(note.text().indexOf(QStringLiteral("XY")) - 30, 60).toStdString();
            TableWidgetView* now = note.window->tableWidgets().widget(table);
            ASSERT_TRUE(now);
            EXPECT_EQ(now->grid()->selection, (MarkdownTable::CellRange{{1, 1}, {1, 1}})) << "Tab moved to the next cell";
            continue;
        }
        EXPECT_EQ(QApplication::focusWidget(), &note.view()) << "the caret is in the text";
        const TextRange caret = note.view().selectedRange();
        EXPECT_EQ(caret, (TextRange{tableStart + 3, 0})) << "the caret is where the table stood";
        EXPECT_EQ(note.text(), QString(reloaded).insert(tableStart, QStringLiteral("XY\t")))
            << "what is typed goes where the table stood";
        const double caretShownAt = shownAt(note.view(), caret.location);
        EXPECT_GE(caretShownAt, 0);
        EXPECT_LT(caretShownAt, note.view().viewport()->height()) << "the caret shows";
    }
}

// The writer has a cell's editor open (Return on "one") when another program changes the note.
// With nothing typed the window takes the change and the editor stays open on the same cell with
// the cell's text from disk; with text typed the writer is asked: Reload drops what was typed,
// keeping the window's text keeps it in the editor. Either way what is typed next and Tab land in
// that cell, and Save writes what the window shows.
TEST(EditorWindowDiskChanges, AnOpenCellEditorMeetsAReload)
{
    const QByteArray original = "# Notes\n\n| Name | Value |\n|------|-------|\n| one  | 1     |\n| two  | 2     |\n\nText after.\n";
    const char* const rewriteOtherRow = "sed -i -e 's/^| two  | 2 /| deux | 2 /' note.md";
    const char* const rewriteEditedCell = "sed -i -e 's/^| one  |/| uno  |/' note.md";
    const struct {
        const char* name;
        const char* typed;
        bool reloads;
        const char* command;
        const char* cellAfterTyping;
    } cases[] = {
        {"nothing typed, another row rewritten", "", false, rewriteOtherRow, "oneZ"},
        {"nothing typed, a line appended", "", false, "echo 'Appended.' >> note.md", "oneZ"},
        {"nothing typed, the edited cell rewritten", "", false, rewriteEditedCell, "unoZ"},
        {"typed, Reload, another row rewritten", "XY", true, rewriteOtherRow, "oneZ"},
        {"typed, Reload, the edited cell rewritten", "XY", true, rewriteEditedCell, "unoZ"},
        {"typed, keep the window's text", "XY", false, rewriteEditedCell, "oneXYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, original);
        WatchedWindow note(path);
        note.reloads = c.reloads;
        note.overwrites = true;
        const auto gridOfTable = [&]() -> TableGridView* {
            TableWidgetView* widget = nullptr;
            test::waitUntil([&] {
                widget = note.window->tableWidgets().widget(note.text().indexOf(QStringLiteral("| Name")));
                return widget && widget->isVisible() && widget->grid()->tableLayout;
            });
            return widget ? widget->grid() : nullptr;
        };
        test::processEvents(200ms);
        TableGridView* grid = gridOfTable();
        ASSERT_TRUE(grid);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center().toPoint());
        QTest::keyClick(grid, Qt::Key_Return);
        ASSERT_TRUE(grid->editingCell);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.typed));
        const QString before = note.text();
        const bool typed = *c.typed != '\0';
        ASSERT_EQ(note.window->isModified(), typed);

        shell(dir.path(), QString::fromUtf8(c.command));
        const QString onDisk = QString::fromUtf8(*bytesOnDisk(path));
        if (typed) {
            ASSERT_TRUE(test::waitUntil([&] { return note.askedToReload > 0; }, 10s)) << "the writer is asked";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return note.text() == onDisk; }, 10s))
                << "the window never took the change: " << note.text().toStdString();
        }
        test::processEvents(100ms);
        if (!typed || c.reloads) {
            EXPECT_EQ(note.text(), onDisk) << "the window shows the note as it is on disk";
            EXPECT_FALSE(note.window->isModified());
        } else {
            EXPECT_EQ(note.text(), before);
            EXPECT_TRUE(note.window->isModified());
        }
        grid = gridOfTable();
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->editingCell, (MarkdownTable::CellPosition{1, 0})) << "the editor stays open on its cell";

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Z"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        test::processEvents(50ms);
        const qsizetype table = note.text().indexOf(QStringLiteral("| Name"));
        const std::optional<MarkdownTable> parsed = MarkdownTable::parse(note.text(), table);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->texts({1, 0}, {1, 0}), (std::vector<std::vector<QString>>{{QString::fromUtf8(c.cellAfterTyping)}}))
            << note.text().toStdString();
        const QString shown = note.text();
        note.save();
        EXPECT_EQ(QString::fromUtf8(*bytesOnDisk(path)), shown) << "Save writes what the window shows";
        EXPECT_FALSE(note.window->isModified());
    }
}

// The status bar says the window kept its text when the writer kept it or the note on disk was no
// UTF-8 text; once the window takes the note from disk after all, it no longer says so.
TEST(EditorWindowDiskChanges, AReloadEndsTheWordThatTheWindowKeptItsText)
{
    const struct {
        const char* name;
        const char* typed;
        const char* keptFrom;
    } cases[] = {
        {"kept over a change, then reloaded", "Mine ", "printf 'Theirs\\n' > note.md"},
        {"not UTF-8 text, then text again", "", "printf 'Bad \\377\\n' > note.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("note.md"));
        writeOnDisk(path, "Text\n");
        WatchedWindow note(path);
        note.type(QString::fromUtf8(c.typed));

        shell(dir.path(), QString::fromUtf8(c.keptFrom));
        ASSERT_TRUE(test::waitUntil([&] { return note.status().contains(QStringLiteral("keeps its text")); }, 10s))
            << note.status().toStdString();
        note.reloads = true;
        shell(dir.path(), QStringLiteral("printf 'Theirs again\\n' > note.md"));
        ASSERT_TRUE(test::waitUntil([&] { return note.text() == QStringLiteral("Theirs again\n"); }, 10s))
            << note.text().toStdString();
        EXPECT_FALSE(note.status().contains(QStringLiteral("keeps its text"))) << note.status().toStdString();
    }
}
