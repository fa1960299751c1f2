// Home, End and their Shift forms in zav-edit's window after edits above the line: the caret and
// the selection land on the line's boundaries in the text, in both modes, also on lines whose
// Markdown markers are hidden.
#include "EditorWindow.h"
#include "ShownEditorWindow.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zav;

namespace {

// A note written into a fresh folder and shown in a window in one mode.
struct LineMovesNote {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<EditorWindow> window;

    LineMovesNote(const QString& text, EditorMode mode)
    {
        path = dir.filePath(QStringLiteral("note.md"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        window = test::shownEditorWindow(path);
        window->setMode(mode);
        test::processEvents(std::chrono::milliseconds(50));
    }
    ~LineMovesNote() { QApplication::setActiveWindow(nullptr); }

    MarkdownTextView& view() { return window->textView(); }
    QString text() { return view().string(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), key, modifiers);
    }
    void type(const QString& keys) { QTest::keyClicks(&view(), keys); }
    // What the note holds on disk after Ctrl+S.
    QString saved()
    {
        key(Qt::Key_S, Qt::ControlModifier);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

const char* modeName(EditorMode mode) { return mode == EditorMode::source ? "source" : "preview"; }

struct Edit {
    const char* name;
    qsizetype changeInLength;
    std::function<void(LineMovesNote&)> keys; // starts with the caret at the document's start
};

std::string describe(TextRange range)
{
    std::ostringstream out;
    out << '{' << range.location << ", " << range.length << '}';
    return out.str();
}

// Presses Home, End, Shift+Home and Shift+End from the middle of every non-empty line that
// starts at or after `from`, and gives what differs from the line's boundaries in the text.
std::vector<std::string> lineMoveFaults(LineMovesNote& note, qsizetype from)
{
    std::vector<std::string> faults;
    const QString text = note.text();
    for (qsizetype start = from; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const qsizetype middle = start + (end - start) / 2;
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            TextRange expected;
        } presses[] = {
            {"Home", Qt::Key_Home, Qt::NoModifier, {start, 0}},
            {"End", Qt::Key_End, Qt::NoModifier, {end, 0}},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, {start, middle - start}},
            {"Shift+End", Qt::Key_End, Qt::ShiftModifier, {middle, end - middle}},
        };
        for (const auto& press : presses) {
            if (end == start)
                break;
            note.view().setSelectedRange({middle, 0});
            note.key(press.key, press.modifiers);
            const TextRange got = note.view().selectedRange();
            if (got != press.expected)
                faults.push_back(press.name + std::string(" on \"") + text.mid(start, end - start).toStdString()
                    + "\": " + describe(got) + " instead of " + describe(press.expected));
        }
        start = end + 1;
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Edits of the first line that move the lines below it: deletions, an insertion and the undo
// of a deletion (which inserts).
const std::vector<Edit>& editsOfTheFirstLine()
{
    static const std::vector<Edit> edits = {
        {"delete one character", -1, [](LineMovesNote& n) { n.key(Qt::Key_End); n.key(Qt::Key_Backspace); }},
        {"delete three characters", -3,
            [](LineMovesNote& n) {
                n.key(Qt::Key_End);
                for (int i = 0; i < 3; ++i)
                    n.key(Qt::Key_Backspace);
            }},
        {"cut a selection", -6,
            [](LineMovesNote& n) {
                n.key(Qt::Key_Right);
                for (int i = 0; i < 6; ++i)
                    n.key(Qt::Key_Right, Qt::ShiftModifier);
                n.key(Qt::Key_X, Qt::ControlModifier);
            }},
        {"delete a line break", -1, [](LineMovesNote& n) { n.key(Qt::Key_End); n.key(Qt::Key_Delete); }},
        {"paste over a selection", -3,
            [](LineMovesNote& n) {
                QApplication::clipboard()->setText(QStringLiteral("xy"));
                for (int i = 0; i < 5; ++i)
                    n.key(Qt::Key_Right, Qt::ShiftModifier);
                n.key(Qt::Key_V, Qt::ControlModifier);
            }},
        {"insert a word", +5, [](LineMovesNote& n) { n.key(Qt::Key_End); n.type(QStringLiteral(" crlf")); }},
        {"undo a deletion", +3,
            [](LineMovesNote& n) {
                n.key(Qt::Key_End);
                n.type(QStringLiteral("abc"));
                // A pause ends the typing's undo step: the deletion is a step of its own.
                test::processEvents(std::chrono::milliseconds(600));
                for (int i = 0; i < 5; ++i)
                    n.key(Qt::Key_Backspace);
                n.key(Qt::Key_Z, Qt::ControlModifier);
            }},
    };
    return edits;
}

// Every later line is laid out before the edit, as a person reads the note before editing it.
void runEdits(const QString& text, const std::vector<Edit>& edits)
{
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(modeName(mode)) + " mode, " + edit.name);
            LineMovesNote note(text, mode);
            note.view().setSelectedRange({0, 0});
            const std::vector<std::string> before = lineMoveFaults(note, text.indexOf(u'\n') + 1);
            EXPECT_TRUE(before.empty()) << "before the edit:\n" << joined(before);
            note.view().setSelectedRange({0, 0});
            edit.keys(note);
            test::processEvents(std::chrono::milliseconds(50));
            EXPECT_EQ(note.text().size() - text.size(), edit.changeInLength) << note.text().toStdString();
            const std::vector<std::string> faults = lineMoveFaults(note, note.text().indexOf(u'\n') + 1);
            EXPECT_TRUE(faults.empty()) << note.text().toStdString() << "\n" << joined(faults);
        }
    }
}

} // namespace

// After an edit above them, Home and End (with Shift or not) on the lines below land on those
// lines' own start and end: never on a neighbour's, never a few characters off.
TEST(EditorWindowLineMoves, HomeAndEndFollowEditsAbove)
{
    runEdits(QStringLiteral("Alpha line here.\n\nBravo line.\nCharlie line.\nDelta line.\n\n- first item\n- second item\n"),
        editsOfTheFirstLine());
}

// The same on lines whose markers are hidden in preview mode (wiki links, links, emphasis,
// inline code, at the start, inside and at the end of the line).
TEST(EditorWindowLineMoves, HomeAndEndFollowEditsAboveHiddenMarkers)
{
    runEdits(QStringLiteral("# Projects\n\nA list of what is going on, linked from [[Welcome]].\n\n"
                            "[Home](https://example.com/home) comes *first* here\n"
                            "Some `inline code` and **strong words**\n"
                            "*emphasis* and a link to [[Glossary]]\n"),
        editsOfTheFirstLine());
}

// The steps a writer took on the tour's Projects note: the heading grows, then End on the line
// with a wiki link and a letter typed there. The letter goes after the line's last character.
TEST(EditorWindowLineMoves, EndAfterTheHeadingGrewTypesAfterTheWikiLink)
{
    QFile projects(test::sourcePath(QStringLiteral("examples/tour/Projects.md")));
    ASSERT_TRUE(projects.open(QIODevice::ReadOnly));
    const QString original = QString::fromUtf8(projects.readAll());
    const QString line = QStringLiteral("A list of what is going on, linked from [[Welcome]].");
    ASSERT_TRUE(original.contains(line));
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        for (const bool editAbove : {false, true}) {
            SCOPED_TRACE(std::string(modeName(mode)) + (editAbove ? " mode, heading grown" : " mode, no edit above"));
            LineMovesNote note(original, mode);
            note.key(Qt::Key_Home, Qt::ControlModifier);
            note.key(Qt::Key_End);
            if (editAbove)
                note.type(QStringLiteral(" crlf"));
            note.key(Qt::Key_Down);
            note.key(Qt::Key_Down);
            note.key(Qt::Key_End);
            note.type(QStringLiteral("X"));
            const QString saved = note.saved();
            EXPECT_TRUE(saved.contains(line + u'X')) << saved.toStdString();
            EXPECT_EQ(saved.startsWith(QStringLiteral("# Projects crlf\n")), editAbove) << saved.toStdString();
        }
    }
}
