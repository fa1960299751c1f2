// The line ends of a note's file through the window's keys: what Return, a continued list and a
// paste write, once saved.
#include "EditorWindow.h"
#include "ShownEditorWindow.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A note file of `bytes` in `dir`, shown in a window with its text focused.
std::unique_ptr<EditorWindow> shownNote(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("note.md"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    return test::shownEditorWindow(path, QSize(600, 400));
}

QByteArray savedNoteBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace

// A note that is all CR LF stays so: Return after a line, Return on a list item (which continues
// the list) and a paste of several lines all end their lines in CR LF. A note that is all LF
// stays LF, and a note of mixed ends is written back as it was where it was not edited.
TEST(EditorWindowLineEndings, NewLineBreaksTakeTheNotesLineEnd)
{
    struct Case {
        const char* name;
        QByteArray note;
        QByteArray saved;
    };
    const Case cases[] = {
        {"all CR LF", "# Title\r\n\r\nFirst line\r\n- item\r\n",
            "# Title\r\n\r\nFirst line\r\ntyped\r\n- item\r\n- nextp1\r\np2\r\n"},
        {"all CR LF with a byte-order mark", "\xEF\xBB\xBF# Title\r\n\r\nFirst line\r\n- item\r\n",
            "\xEF\xBB\xBF# Title\r\n\r\nFirst line\r\ntyped\r\n- item\r\n- nextp1\r\np2\r\n"},
        {"all LF", "# Title\n\nFirst line\n- item\n", "# Title\n\nFirst line\ntyped\n- item\n- nextp1\np2\n"},
        {"mixed", "# Title\r\n\nFirst line\r\n- item\n", "# Title\r\n\nFirst line\ntyped\r\n- item\n- nextp1\np2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::unique_ptr<EditorWindow> window = shownNote(dir, c.note);
        MarkdownTextView& view = window->textView();

        const auto endOf = [&](const QString& line) { return view.string().indexOf(line) + line.size(); };
        view.setSelectedRange({endOf(QStringLiteral("First line")), 0});
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClicks(&view, QStringLiteral("typed"));
        view.setSelectedRange({endOf(QStringLiteral("- item")), 0});
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClicks(&view, QStringLiteral("next"));
        auto* pasted = new QMimeData;
        pasted->setText(QStringLiteral("p1\r\np2"));
        QGuiApplication::clipboard()->setMimeData(pasted);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(window->isModified());
        EXPECT_EQ(savedNoteBytes(window->path()), c.saved);
    }
}

// A CR LF note much longer than one written slice, with characters of several UTF-8 lengths, is
// written back byte for byte around an edit: no line end is doubled or lost where slices meet.
TEST(EditorWindowLineEndings, ALongCrlfNoteIsWrittenByteForByte)
{
    QByteArray note;
    for (int line = 0; line < 3000; ++line)
        note += "Line " + QByteArray::number(line) + " \xE2\x80\x94 \xC3\xBCnic\xC3\xB6" "de \xF0\x9F\x98\x80\r\n";
    QByteArray expected = note;
    expected.insert(expected.indexOf("\r\n"), "x");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::unique_ptr<EditorWindow> window = shownNote(dir, note);
    MarkdownTextView& view = window->textView();
    view.setSelectedRange({view.string().indexOf(u'\n'), 0});
    QTest::keyClicks(&view, QStringLiteral("x"));
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->isModified());
    EXPECT_EQ(savedNoteBytes(window->path()), expected);
}
