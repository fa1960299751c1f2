// The editor host's window in process: what a save writes (permissions, byte-order mark) and
// when it refuses.
#include "EditorWindow.h"

#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

constexpr QFileDevice::Permissions filePermissionBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QFileDevice::Permissions permissionBits(const QString& path) { return QFile::permissions(path) & filePermissionBits; }

} // namespace

// A save keeps the note's permissions; a read-only note is refused once with a message and
// written on the second save, still read-only.
TEST(EditorWindow, SavesKeepPermissionsAndAskAgainForReadOnlyNotes)
{
    using P = QFileDevice;
    struct Case {
        const char* name;
        QFileDevice::Permissions permissions;
        bool refusedFirst;
    };
    const Case cases[] = {
        {"owner and group", P::ReadOwner | P::WriteOwner | P::ReadGroup, false},
        {"executable", P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup, false},
        {"read-only for everyone", P::ReadOwner | P::ReadGroup | P::ReadOther, true},
        {"read-only for the owner", P::ReadOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Note.md"));
        writeBytes(path, "# Note\n");
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        EditorWindow window(path);
        QString error;
        ASSERT_TRUE(window.open(&error)) << error.toStdString();
        window.textView().setSelectedRange({7, 0});
        window.textView().insertText(QStringLiteral("more"));

        const bool first = window.save(&error);
        EXPECT_EQ(first, !c.refusedFirst);
        if (c.refusedFirst) {
            EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
            EXPECT_EQ(readBytes(path), "# Note\n");
            EXPECT_TRUE(window.save(&error)) << error.toStdString();
        }
        EXPECT_EQ(readBytes(path), "# Note\nmore");
        EXPECT_EQ(permissionBits(path), c.permissions);
        QFile::setPermissions(path, P::ReadOwner | P::WriteOwner);
    }
}

// A byte-order mark is not part of the text: typing at the start goes after it, the first line
// sits where it would without it, and the save writes the mark back first.
TEST(EditorWindow, ByteOrderMarkIsKeptButNotEdited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marked = dir.filePath(QStringLiteral("Marked.md"));
    const QString plain = dir.filePath(QStringLiteral("Plain.md"));
    writeBytes(marked, "\xEF\xBB\xBF# Title\n\nText\n");
    writeBytes(plain, "# Title\n\nText\n");

    EditorWindow window(marked);
    EditorWindow reference(plain);
    QString error;
    ASSERT_TRUE(window.open(&error));
    ASSERT_TRUE(reference.open(&error));
    EXPECT_EQ(window.textView().string(), QStringLiteral("# Title\n\nText\n"));
    EXPECT_EQ(window.textView().layoutManager().caretRect(2), reference.textView().layoutManager().caretRect(2));

    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.textView().setFocus();
    window.textView().setSelectedRange({0, 0});
    QTest::keyClicks(&window.textView(), QStringLiteral("New "));
    ASSERT_TRUE(window.save(&error)) << error.toStdString();
    EXPECT_EQ(readBytes(marked), "\xEF\xBB\xBFNew # Title\n\nText\n");
}

namespace {

// A shown window on a note written into a fresh folder.
struct OpenNote {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<EditorWindow> window;

    explicit OpenNote(const QString& text)
    {
        path = dir.filePath(QStringLiteral("note.md"));
        writeBytes(path, text.toUtf8());
        window = std::make_unique<EditorWindow>(path);
        QString error;
        EXPECT_TRUE(window->open(&error)) << error.toStdString();
        window->resize(700, 500);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->textView().setFocus();
    }
};

QString longNote()
{
    QString text = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis* and `code` here.\n\n").arg(i);
    return text;
}

} // namespace

// A keystroke is styled from its edit, not by a pass over the whole note, and a caret move
// reaches the styler, which shows the markers at the caret.
TEST(EditorWindow, KeystrokesTakeTheEditPathAndCaretMovesReachTheStyler)
{
    OpenNote note(longNote());
    MarkdownSyntaxStyler& styler = note.window->coordinator().styler;
    const qint64 fullPasses = styler.fullPasses();
    const qint64 incremental = styler.incrementalPasses();
    note.window->textView().setSelectedRange({20, 0});
    QTest::keyClicks(&note.window->textView(), QStringLiteral("abc"));
    EXPECT_EQ(styler.fullPasses(), fullPasses);
    EXPECT_EQ(styler.incrementalPasses(), incremental + 3);
    EXPECT_EQ(styler.lastStyledRevision(), note.window->coordinator().textRevision);

    const qsizetype emphasis = note.window->textView().string().indexOf(QStringLiteral("*emphasis*"), 100);
    note.window->textView().setSelectedRange({emphasis + 2, 0});
    EXPECT_EQ(styler.lastCursorPosition(), emphasis + 2);
}

// Closing with unsaved changes asks; Cancel keeps the window, Discard closes without writing,
// Save writes; a save that fails says why and keeps the window and its text.
TEST(EditorWindow, ClosingWithUnsavedChangesAsks)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool removeFolder; // the save fails
        bool closes;
        bool written;
    } rows[] = {
        {"cancel", QMessageBox::Cancel, false, false, false},
        {"discard", QMessageBox::Discard, false, true, false},
        {"save", QMessageBox::Save, false, true, true},
        {"save into a folder that is gone", QMessageBox::Save, true, false, false},
    };
    for (const auto& row : rows) {
        OpenNote note(QStringLiteral("Text\n"));
        int asked = 0;
        QString reported;
        note.window->askToSave = [&] {
            ++asked;
            return row.answer;
        };
        note.window->showSaveError = [&](const QString& error) { reported = error; };
        QTest::keyClicks(&note.window->textView(), QStringLiteral("New "));
        ASSERT_TRUE(note.window->isModified()) << row.name;
        if (row.removeFolder) {
            ASSERT_TRUE(QDir(note.dir.path()).removeRecursively());
        }
        EXPECT_EQ(note.window->close(), row.closes) << row.name;
        EXPECT_EQ(asked, 1) << row.name;
        EXPECT_EQ(readBytes(note.path) == "New Text\n", row.written) << row.name;
        EXPECT_EQ(note.window->textView().string(), QStringLiteral("New Text\n")) << row.name;
        EXPECT_EQ(!reported.isEmpty(), row.removeFolder) << row.name;
    }
    // Nothing to save: no question.
    OpenNote note(QStringLiteral("Text\n"));
    int asked = 0;
    note.window->askToSave = [&] {
        ++asked;
        return QMessageBox::Cancel;
    };
    EXPECT_TRUE(note.window->close());
    EXPECT_EQ(asked, 0);
}

// Ctrl+F opens the find bar, typing selects the match, Escape closes it and tells the owner once.
TEST(EditorWindow, TheFindBarFindsAndTellsWhenClosed)
{
    OpenNote note(QStringLiteral("alpha beta gamma beta\n"));
    EditorScrollView& scroll = note.window->scrollView();
    int closed = 0;
    scroll.onFindBarClosed = [&] { ++closed; };
    QTest::keyClick(note.window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(scroll.isFindBarVisible());
    QTest::keyClicks(scroll.findField(), QStringLiteral("beta"));
    EXPECT_EQ(note.window->textView().selectedRange(), (TextRange{6, 4}));
    QTest::keyClick(scroll.findField(), Qt::Key_Return);
    EXPECT_EQ(note.window->textView().selectedRange(), (TextRange{17, 4}));
    QTest::keyClick(scroll.findField(), Qt::Key_Escape);
    EXPECT_FALSE(scroll.isFindBarVisible());
    scroll.setFindBarVisible(false);
    EXPECT_EQ(closed, 1);
}
