#include "editor/commands/EditorController.h"

#include "platform/ui/LinkOpener.h"
#include "support/OpenedUrls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zav;
using Target = EditorController::LinkTarget;

namespace {

// A note folder: notes (one with an upper-case extension, one with a space), a document, a
// folder, a program and a note in a sibling folder.
class EditorControllerLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath(QStringLiteral("notes/sub")));
        ASSERT_TRUE(dir.mkpath(QStringLiteral("other")));
        // Empty files are enough here, since the expected kinds differ by name and existence.
        // "bad%zz.txt" has a percent sign that starts no valid escape.
        for (const char* name : {"notes/note.md", "notes/Loud.MD", "notes/my note.md", "notes/paper.pdf", "notes/bad%zz.txt",
                                 "other/far.markdown", "notes/run.sh"})
            touch(QString::fromUtf8(name));
    }

    void touch(const QString& relative)
    {
        QFile file(path(relative));
        // Opening for writing creates the file, and the QFile closes it when it goes out of scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // The base is the notes folder, not the root, so "../" in a destination can lead to the
    // sibling folder.
    QUrl base() const { return QUrl::fromLocalFile(path(QStringLiteral("notes"))); }

    // Google Test builds a new fixture for each test, so each one gets its own folder, which is
    // removed again with this member.
    QTemporaryDir root;
};

TEST_F(EditorControllerLinksTest, ResolveTellsAddressesNotesFilesAndMissingTargetsApart)
{
    struct Case {
        QString destination;
        bool withBase;
        Target expected;
    };
    // "my%20note.md" and "my note.md" reach the same file: a valid escape is decoded and a plain
    // space is accepted. "bad%zz.txt" is taken literally. The extension is compared without regard
    // to case, and a folder counts as a file target. Without a base an absolute path still
    // resolves, but a relative one is missing even though the file exists.
    const Case cases[] = {
        {"https://example.org/a", true, Target::address(QUrl("https://example.org/a"))},
        {"mailto:someone@example.org", false, Target::address(QUrl("mailto:someone@example.org"))},
        {"note.md", true, Target::note(url("notes/note.md"))},
        {"Loud.MD", true, Target::note(url("notes/Loud.MD"))},
        {"my%20note.md", true, Target::note(url("notes/my note.md"))},
        {"my note.md", true, Target::note(url("notes/my note.md"))},
        {"sub/../note.md", true, Target::note(url("notes/note.md"))},
        {"./sub/../../other/far.markdown", true, Target::note(url("other/far.markdown"))},
        {"paper.pdf", true, Target::file(url("notes/paper.pdf"))},
        {"sub", true, Target::file(url("notes/sub"))},
        {"bad%zz.txt", true, Target::file(url("notes/bad%zz.txt"))},
        {path("notes/note.md"), false, Target::note(url("notes/note.md"))},
        {"gone.md", true, Target::missing()},
        {"note.md", false, Target::missing()},
        {"", true, Target::missing()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        // The base is passed as an empty optional where a case has none, which is different from
        // an empty URL.
        const Target target = EditorController::resolve(c.destination, c.withBase ? std::optional(base()) : std::nullopt);
        EXPECT_EQ(int(target.kind), int(c.expected.kind));
        EXPECT_EQ(target.url, c.expected.url) << target.url.toString().toStdString();
    }
}

TEST_F(EditorControllerLinksTest, OpenSendsNotesToTheEditorAndAsksBeforeFilesAndPrograms)
{
    struct Case {
        const char* name;
        Target target;
        bool withNoteOpener;
        bool answer;
        std::optional<QUrl> noteOpened;
        std::optional<QUrl> systemOpened;
        bool asked;
    };
    // A note goes to the editor without a question. With no note opener it is treated like any
    // other file, so the reader is asked first. The accepted program ends with its folder being
    // opened, not the program itself.
    const Case cases[] = {
        {"a note opens in the editor", Target::note(url("notes/note.md")), true, false, url("notes/note.md"), {}, false},
        {"a note without an editor is a file", Target::note(url("notes/note.md")), false, true, {}, url("notes/note.md"), true},
        {"an address opens at once", Target::address(QUrl("https://example.org")), true, false, {}, QUrl("https://example.org"), false},
        {"a file the reader declines", Target::file(url("notes/paper.pdf")), true, false, {}, {}, true},
        {"a file the reader accepts", Target::file(url("notes/paper.pdf")), true, true, {}, url("notes/paper.pdf"), true},
        {"a program shows its folder", Target::file(url("notes/run.sh")), true, true, {}, url("notes"), true},
        {"a missing target opens nothing", Target::missing(), true, true, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::OpenedUrls opened;
        bool asked = false;
        // The comma operator first records that the question was asked, then gives the case's
        // answer as the result.
        const LinkConfirmationScope confirmation([&](const QString&) { return asked = true, c.answer; });
        std::optional<QUrl> noteOpened;
        // Stays empty when the case has no editor to open notes in.
        EditorController::NoteOpener openNote;
        if (c.withNoteOpener)
            openNote = [&](const QUrl& note) { noteOpened = note; };
        EditorController::open(c.target, openNote);
        EXPECT_EQ(noteOpened, c.noteOpened);
        EXPECT_EQ(asked, c.asked);
        // Exactly one URL or none may reach the system. This must be fatal, because front() on an
        // empty list is undefined.
        ASSERT_EQ(opened.urls().size(), c.systemOpened ? 1u : 0u);
        if (c.systemOpened) {
            EXPECT_EQ(opened.urls().front(), *c.systemOpened);
        }
    }
}

} // namespace
