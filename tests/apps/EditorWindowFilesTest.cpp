// The editor host's window and the files it writes: a note started by naming it, and Save As,
// driven through the window's own keys with the file dialog answered by the test.
#include "EditorWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <grp.h>
#include <unistd.h>

using namespace zav;

namespace {

std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A window shown on `path`, with the questions a person would answer replaced.
struct FileWindow {
    std::unique_ptr<EditorWindow> window;
    int askedToSave = 0;
    QString chosenPath; // the Save As dialog's answer
    int askedForPath = 0;
    QString reported;   // the last save error shown

    explicit FileWindow(const QString& path)
        : window(std::make_unique<EditorWindow>(path))
    {
        window->askToSave = [this] {
            ++askedToSave;
            return QMessageBox::Cancel;
        };
        window->askSaveAsPath = [this] {
            ++askedForPath;
            return chosenPath;
        };
        window->showSaveError = [this](const QString& error) { reported = error; };
    }
    bool open()
    {
        QString error;
        const bool opened = window->open(&error);
        reported = error;
        if (!opened)
            return false;
        window->resize(600, 400);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        window->textView().setFocus();
        return true;
    }
    void type(const QString& text) { QTest::keyClicks(&window->textView(), text); }
    void save() { QTest::keyClick(&window->textView(), Qt::Key_S, Qt::ControlModifier); }
    void saveAs(const QString& path)
    {
        chosenPath = path;
        reported.clear();
        QTest::keyClick(&window->textView(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

} // namespace

// Naming a note that does not exist yet, in a folder that does, starts it empty: nothing is
// written until the first save creates it. A note in a folder that does not exist is refused.
TEST(EditorWindowFiles, ANoteThatDoesNotExistYetIsCreatedByTheFirstSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("New.md"));
    FileWindow note(path);
    EXPECT_FALSE(note.window->isModified()) << "a window before its note";
    ASSERT_TRUE(note.open()) << note.reported.toStdString();
    EXPECT_EQ(note.window->textView().string(), QString());
    EXPECT_FALSE(note.window->isModified());
    EXPECT_FALSE(QFile::exists(path)) << "opening writes nothing";
    EXPECT_TRUE(note.window->windowTitle().startsWith(QStringLiteral("New.md"))) << note.window->windowTitle().toStdString();

    note.type(QStringLiteral("# Started"));
    EXPECT_TRUE(note.window->isModified());
    note.save();
    EXPECT_EQ(fileBytes(path), QByteArray("# Started"));
    EXPECT_FALSE(note.window->isModified());
    // The saved text is known by its length and content: a change that keeps the length is
    // one, and typing back to the saved text is none.
    QTest::keyClick(&note.window->textView(), Qt::Key_Backspace);
    note.type(QStringLiteral("t"));
    EXPECT_TRUE(note.window->isModified());
    QTest::keyClick(&note.window->textView(), Qt::Key_Backspace);
    note.type(QStringLiteral("d"));
    EXPECT_FALSE(note.window->isModified());
    EXPECT_TRUE(note.window->close());
    EXPECT_EQ(note.askedToSave, 0);

    // Closing a started note unchanged leaves no file behind.
    const QString untouched = dir.filePath(QStringLiteral("Untouched.md"));
    FileWindow idle(untouched);
    ASSERT_TRUE(idle.open());
    EXPECT_TRUE(idle.window->close());
    EXPECT_EQ(idle.askedToSave, 0);
    EXPECT_FALSE(QFile::exists(untouched));

    FileWindow nowhere(dir.filePath(QStringLiteral("missing/New.md")));
    EXPECT_FALSE(nowhere.open());
    EXPECT_TRUE(nowhere.reported.contains(QStringLiteral("cannot read"))) << nowhere.reported.toStdString();
}

// Save As writes the whole note (its byte-order mark and annotation block too) to the chosen
// path, leaves the old file as it was, and the window follows the new file: title, saved state,
// the next Ctrl+S, and the folder its links and completions look in.
TEST(EditorWindowFiles, SaveAsWritesElsewhereAndTheWindowFollows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
    const QString original = dir.filePath(QStringLiteral("note.md"));
    const QString copy = dir.filePath(QStringLiteral("elsewhere/Copy.md"));
    putBytes(dir.filePath(QStringLiteral("elsewhere/Neighbour.md")), "beside the copy\n");
    const QByteArray annotations = "\n---\n@ Ann: 0,4\n...\n";
    const QByteArray before = "\xEF\xBB\xBF# Note\n" + annotations;
    putBytes(original, before);

    FileWindow note(original);
    ASSERT_TRUE(note.open());
    ASSERT_FALSE(note.window->textView().string().contains(QStringLiteral("Ann"))) << "the block is not shown";
    note.window->textView().setSelectedRange({7, 0});
    note.type(QStringLiteral("more"));
    note.saveAs(copy);
    EXPECT_EQ(note.askedForPath, 1);
    EXPECT_EQ(note.reported, QString());
    EXPECT_EQ(fileBytes(copy), "\xEF\xBB\xBF# Note\nmore" + annotations);
    EXPECT_EQ(fileBytes(original), before) << "the old file is left as it was";
    EXPECT_EQ(note.window->path(), copy);
    EXPECT_TRUE(note.window->windowTitle().startsWith(QStringLiteral("Copy.md"))) << note.window->windowTitle().toStdString();
    EXPECT_FALSE(note.window->isModified());
    EXPECT_EQ(note.window->textView().documentBaseURL, QUrl::fromLocalFile(dir.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(note.window->textView().wikiCandidates);
    EXPECT_EQ(note.window->textView().wikiCandidates(), (QStringList{QStringLiteral("Copy"), QStringLiteral("Neighbour")}));

    note.type(QStringLiteral("!"));
    note.save();
    EXPECT_EQ(fileBytes(copy), "\xEF\xBB\xBF# Note\nmore!" + annotations);
    EXPECT_EQ(fileBytes(original), before);

    // A cancelled dialog writes nothing.
    note.type(QStringLiteral("?"));
    note.saveAs(QString());
    EXPECT_EQ(note.askedForPath, 2);
    EXPECT_TRUE(note.window->isModified());
    EXPECT_EQ(fileBytes(copy), "\xEF\xBB\xBF# Note\nmore!" + annotations);
}

// A long note is written in pieces: whatever the piece size, the bytes are the note's own, its
// characters outside the basic plane (two units each, at every parity) and its annotation block
// included.
TEST(EditorWindowFiles, ALongNoteIsWrittenByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("long.md"));
    QByteArray body = "# Long\n\n";
    for (int i = 0; i < 30000; ++i)
        body += i % 7 == 0 ? "\xC3\xA9 a\n" : i % 2 ? "\xF0\x9F\x98\x80" : "x\xF0\x9F\x98\x80";
    const QByteArray annotations = "\n---\n@ Ann: 0,4\n...\n";
    putBytes(original, body + annotations);

    FileWindow note(original);
    ASSERT_TRUE(note.open());
    note.window->textView().setSelectedRange({0, 0});
    note.type(QStringLiteral("z"));
    note.save();
    EXPECT_EQ(fileBytes(original), "z" + body + annotations);
    note.saveAs(dir.filePath(QStringLiteral("copy.md")));
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("copy.md"))), "z" + body + annotations);
}

// Save As never writes over the note itself behind its back: the note's own file, however its
// path is spelt, gets an ordinary save (so a read-only note is still asked about first); another
// read-only file, a folder or a missing folder is refused with a message and the window stays.
TEST(EditorWindowFiles, SaveAsRefusesWhatItMustNotReplace)
{
    enum class Outcome { savedInPlace, refused };
    struct Case {
        const char* name;
        const char* target; // relative to the test's folder; "LINK" is a link to the note
        bool noteReadOnly;
        Outcome outcome;
        const char* message;
    };
    const Case cases[] = {
        {"the note's own path", "note.md", false, Outcome::savedInPlace, ""},
        {"the note through ..", "sub/../note.md", false, Outcome::savedInPlace, ""},
        {"the note through a link", "LINK", false, Outcome::savedInPlace, ""},
        {"a read-only note through a link is asked about first", "LINK", true, Outcome::refused, "read-only"},
        {"another read-only file", "locked.md", false, Outcome::refused, "read-only"},
        {"a folder", "sub", false, Outcome::refused, "folder"},
        {"a folder that does not exist", "gone/Copy.md", false, Outcome::refused, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        const QString path = dir.filePath(QStringLiteral("note.md"));
        putBytes(path, "Text\n");
        const QString locked = dir.filePath(QStringLiteral("locked.md"));
        putBytes(locked, "keep\n");
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
        const QString link = dir.filePath(QStringLiteral("link.md"));
        ASSERT_TRUE(QFile::link(path, link));
        if (c.noteReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
        }

        FileWindow note(path);
        ASSERT_TRUE(note.open());
        note.type(QStringLiteral("New "));
        note.saveAs(qstrcmp(c.target, "LINK") == 0 ? link : dir.filePath(QString::fromUtf8(c.target)));
        if (c.outcome == Outcome::savedInPlace) {
            EXPECT_EQ(note.reported, QString());
            EXPECT_EQ(fileBytes(path), QByteArray("New Text\n"));
            EXPECT_FALSE(note.window->isModified());
        } else {
            EXPECT_TRUE(note.reported.contains(QString::fromUtf8(c.message))) << note.reported.toStdString();
            EXPECT_EQ(fileBytes(path), QByteArray("Text\n"));
            EXPECT_TRUE(note.window->isModified());
            EXPECT_EQ(note.window->textView().string(), QStringLiteral("New Text\n"));
        }
        EXPECT_EQ(note.window->path(), path) << "the window stays on its note";
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link is not replaced by a file";
        EXPECT_EQ(fileBytes(locked), QByteArray("keep\n"));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

namespace {

// The unprivileged user ("nobody") whom a folder of mode 555 stops, when the tests run as root.
constexpr uid_t unprivilegedUser = 65534;
const char* const readOnlyFolderVariable = "ZAV_TEST_READ_ONLY_FOLDER";

const QFileDevice::Permissions notePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;

// Types into the note in `folder` and saves it with the window's own keys.
void editAndSaveIn(const QString& folder)
{
    FileWindow note(QDir(folder).filePath(QStringLiteral("note.md")));
    ASSERT_TRUE(note.open()) << note.reported.toStdString();
    note.type(QStringLiteral("New "));
    note.save();
    EXPECT_EQ(note.window->statusBar()->currentMessage().toStdString(), "Saved");
    EXPECT_FALSE(note.window->isModified());
}

} // namespace

// A note the writer may change, in a folder the writer may not add files to (mode 555), is
// written in place, and keeps its permissions and its owner. Root writes anywhere, so as root
// the save runs in a second run of this program as the unprivileged user.
TEST(EditorWindowFiles, AWritableNoteInAReadOnlyFolderIsSavedInPlace)
{
    if (qEnvironmentVariableIsSet(readOnlyFolderVariable)) {
        // The second run, as the unprivileged user.
        if (geteuid() == 0)
            GTEST_SKIP() << "could not become user " << unprivilegedUser;
        editAndSaveIn(qEnvironmentVariable(readOnlyFolderVariable));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions readOnly = open & ~QFileDevice::Permissions(QFileDevice::WriteOwner);
    ASSERT_TRUE(QFile::setPermissions(dir.path(), open)) << "the other user reaches the folder inside";
    const QString folder = dir.filePath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("note.md"));
    putBytes(path, "Text\n");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.toLocal8Bit().constData(), unprivilegedUser, unprivilegedUser), 0);
    }
    ASSERT_TRUE(QFile::setPermissions(path, notePermissions));
    ASSERT_TRUE(QFile::setPermissions(folder, readOnly));
    const auto cleanUp = qScopeGuard([&] { QFile::setPermissions(folder, open); });

    if (!root) {
        QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly))
            GTEST_SKIP() << "a folder of mode 555 does not stop this user from adding files";
        editAndSaveIn(folder);
    } else {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--gtest_filter=EditorWindowFiles.AWritableNoteInAReadOnlyFolderIsSavedInPlace")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(readOnlyFolderVariable), folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before the program starts; a failure leaves it root, which it reports.
        child.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(unprivilegedUser) != 0 || setuid(unprivilegedUser) != 0)
                return;
        });
        child.start();
        if (!child.waitForStarted())
            GTEST_SKIP() << "this program cannot run as user " << unprivilegedUser << ": " << child.errorString().toStdString();
        ASSERT_TRUE(child.waitForFinished(300000));
        const std::string output = child.readAll().toStdString();
        if (output.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << output;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(QFileInfo(path).ownerId(), unprivilegedUser);
    }
    EXPECT_EQ(fileBytes(path), QByteArray("New Text\n"));
    EXPECT_EQ(QFile::permissions(path) & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), notePermissions);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("note.md")}) << "nothing else is left in the folder";
}
