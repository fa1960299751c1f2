// The editor host's window in process: what a save writes (permissions, byte-order mark) and
// when it refuses.
#include "EditorWindow.h"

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
