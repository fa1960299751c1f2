// What the window's commands and modes leave of text the writer did not touch: formatting
// commands around brackets and quotes, JSON blocks formatted inside lists, focus mode's colours
// and a phrase the writer chose never to see flagged.
#include "EditorWindow.h"

#include "critique/CritiqueFlag.h"
#include "editor/view/EditorModeControllers.h"
#include "platform/UserDefaults.h"
#include "shared/PerfSignposter.h"
#include "platform/syntax/SyntaxDocument.h"
#include "platform/syntax/SyntaxNode.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zav;

namespace {

// A shown, active window on a note written into a fresh folder.
struct EditedNote {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<EditorWindow> window;

    explicit EditedNote(const QString& text)
    {
        path = dir.filePath(QStringLiteral("note.md"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        reopen();
    }

    // A new window on the note as it is on disk, as a restart of the program makes it.
    void reopen()
    {
        window.reset();
        window = test::shownEditorWindow(path);
    }

    MarkdownTextView& view() { return window->textView(); }
    QString text() { return view().string(); }

    QAction* menuAction(const QString& title)
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << "no action " << title.toStdString();
        return nullptr;
    }

    // The window's inline formatting command (Strong "**", Emphasis "*", Code "`"), as its
    // formatting bar runs it.
    void toggle(const QString& marker) { window->editorController().toggleInline(marker); }
};

} // namespace

// A command that takes markers away puts back the character they wrapped, even a bracket, quote
// or marker that typing would pair; typed text is still paired.
TEST(EditorWindowEditing, FormattingCommandsRemoveMarkersAroundPairingCharacters)
{
    struct Row {
        const char* text;
        qsizetype from, length; // the selection
        const char* marker;
        const char* expected;
    };
    const Row rows[] = {
        {"use `*` here", 4, 3, "`", "use * here"},
        {"a **(** b", 4, 1, "**", "a ( b"},
        {"x *_* y", 3, 1, "*", "x _ y"},
    };
    EditedNote note(QStringLiteral("\n"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        note.view().setSelectedRange({0, note.text().size()});
        note.view().insertText(text);
        note.view().setSelectedRange({row.from, row.length});
        note.toggle(QString::fromUtf8(row.marker));
        EXPECT_EQ(note.text().toStdString(), row.expected);
    }

    // Each toggle applied around one character and taken off again gives the text back, the
    // character selected.
    for (const QChar character : QStringLiteral("[\"'`")) {
        for (const QString& marker : {QStringLiteral("**"), QStringLiteral("*"), QStringLiteral("`")}) {
            const QString original = QStringLiteral("x %1 y").arg(character);
            SCOPED_TRACE((original + u' ' + marker).toStdString());
            note.view().setSelectedRange({0, note.text().size()});
            note.view().insertText(original);
            note.view().setSelectedRange({2, 1});
            note.toggle(marker);
            EXPECT_EQ(note.text().toStdString(), QStringLiteral("x %1%2%1 y").arg(marker, character).toStdString());
            note.toggle(marker);
            EXPECT_EQ(note.text().toStdString(), original.toStdString());
            EXPECT_EQ(note.view().selectedRange(), (TextRange{2, 1}));
        }
    }

    // Typing over a selection still pairs.
    note.view().setSelectedRange({0, note.text().size()});
    note.view().insertText(QStringLiteral("a word b"));
    note.view().setSelectedRange({2, 4});
    QTest::keyClicks(&note.view(), QStringLiteral("("));
    EXPECT_EQ(note.text().toStdString(), "a (word) b");
}

namespace {

// The blocks of a parse, nested, with each code block's language and its JSON value.
QStringList blockOutline(const QString& text)
{
    QStringList outline;
    const std::function<void(const SyntaxNode&, const QString&)> walk = [&](const SyntaxNode& node, const QString& path) {
        for (const SyntaxNode& child : node.children()) {
            if (!child.isBlock())
                continue;
            QString entry = path + QString::number(int(child.kind()));
            if (child.kind() == SyntaxNode::Kind::codeBlock)
                entry += u' ' + child.infoString() + u' '
                    + QString::fromUtf8(QJsonDocument::fromJson(child.code().toUtf8()).toJson(QJsonDocument::Compact));
            else if (child.kind() == SyntaxNode::Kind::paragraph)
                entry += u' ' + child.plainText();
            outline << entry;
            walk(child, path + QString::number(int(child.kind())) + u'/');
        }
    };
    walk(SyntaxDocument::parse(text).root(), QString());
    return outline;
}

} // namespace

// A JSON block formatted once the caret leaves it keeps its place in the document: the formatted
// lines keep the fence's indent, so the note has the same blocks as before.
TEST(EditorWindowEditing, FormattedJSONBlocksKeepTheirIndent)
{
    struct Row {
        const char* name;
        const char* text;
        const char* formatted; // none when the block is left as it is
    };
    const Row rows[] = {
        {"indent 0", "```json\n{\"a\":1}\n```\n\nAfter\n", "```json\n{\n    \"a\": 1\n}\n```\n\nAfter\n"},
        {"indent 1", " ```json\n {\"a\":1}\n ```\n\nAfter\n", " ```json\n {\n     \"a\": 1\n }\n ```\n\nAfter\n"},
        {"indent 2", "  ```json\n  {\"a\":1}\n  ```\n\nAfter\n", "  ```json\n  {\n      \"a\": 1\n  }\n  ```\n\nAfter\n"},
        {"indent 3", "   ```json\n   {\"a\":1}\n   ```\n\nAfter\n",
            "   ```json\n   {\n       \"a\": 1\n   }\n   ```\n\nAfter\n"},
        {"in a list item", "- item\n\n  ```json\n  {\"a\":1}\n  ```\n\nAfter\n",
            "- item\n\n  ```json\n  {\n      \"a\": 1\n  }\n  ```\n\nAfter\n"},
        {"in a quote", "> ```json\n> {\"a\":1}\n> ```\n\nAfter\n", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QString::fromUtf8(row.text);
        EditedNote note(text);
        QAction* formatJSON = note.menuAction(QStringLiteral("Format &JSON Blocks"));
        ASSERT_TRUE(formatJSON);
        // The window after the first one starts with the choice the first one made.
        formatJSON->setChecked(true);
        note.view().setSelectedRange({text.indexOf(u'{') + 1, 0});
        QTest::qWait(20);
        ASSERT_EQ(note.text().toStdString(), text.toStdString()) << "not while the caret is in the block";
        note.view().setSelectedRange({text.size(), 0});
        const QString expected = row.formatted ? QString::fromUtf8(row.formatted) : text;
        (void)QTest::qWaitFor([&] { return note.text() != text; }, row.formatted ? 2000 : 100);
        EXPECT_EQ(note.text().toStdString(), expected.toStdString());
        EXPECT_EQ(blockOutline(note.text()), blockOutline(text));
    }
}

namespace {

// Every run of a stretch: (colour, stashed colour).
std::vector<std::pair<QColor, QColor>> coloursOf(MarkdownTextView& view, TextRange range)
{
    std::vector<std::pair<QColor, QColor>> colours;
    for (qsizetype i = range.location; i < range.end(); ++i) {
        const TextAttributes attributes = view.textStorage().attributes(i);
        const auto stash = attributes.custom.find(FocusModeController::stashedColorKey);
        colours.emplace_back(attributes.color.value_or(QColor()),
            stash == attributes.custom.end() ? QColor() : stash->second.value<QColor>());
    }
    return colours;
}

} // namespace

// Focus mode dims what the code highlighter coloured after it settles, and turning it off puts
// back the highlighter's colours, not those the dimming first set aside.
TEST(EditorWindowEditing, FocusModeDimsSettledCodeColours)
{
    QString text = QStringLiteral("```python\n");
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("value_%1 = compute(%1, \"text\")  # note %1\n").arg(i);
    text += QStringLiteral("```\n");
    EditedNote note(text);
    MarkdownTextView& view = note.view();
    const auto lineRange = [&](int number) {
        qsizetype start = 0;
        for (int i = 1; i < number; ++i)
            start = view.string().indexOf(u'\n', start) + 1;
        return TextRange{start, view.string().indexOf(u'\n', start) - start};
    };
    ASSERT_TRUE(view.string().mid(lineRange(150).location).startsWith(QStringLiteral("value_149 ")));

    note.window->editorState().focusMode.set(true);
    view.setSelectedRange({lineRange(2).location + 5, 0});
    QTest::keyClicks(&view, QStringLiteral("a"));
    // The highlight lands and catch-up colours the block (at once when an earlier test left it
    // in the highlight cache): the number on line 150 gets a colour of its own, not the name's,
    // kept aside under the dimming.
    const auto keptColour = [&](const QString& after) {
        const qsizetype at = lineRange(150).location + after.size();
        return coloursOf(view, {at, 1}).front().second;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QColor number = keptColour(QStringLiteral("value_149 = compute("));
        return number.isValid() && number != keptColour(QString());
    }, 10000));
    // A string opened on line 2 runs to the block's end: the highlighter gives line 150 new colours.
    view.insertText(QStringLiteral("\"\"\""));
    // More typing, each key after a pause: once the live highlight of the edited block has
    // landed, the next key settles its colours over the whole block.
    const auto settles = [] { return perfSignposter().totals(QStringLiteral("settle code colours")).count; };
    const qint64 settledBefore = settles();
    for (int key = 0; key < 20 && settles() == settledBefore; ++key) {
        QTest::keyClicks(&view, QStringLiteral("b"));
        QTest::qWait(500);
    }
    ASSERT_GT(settles(), settledBefore);

    const TextRange line150 = lineRange(150);
    for (const auto& [colour, stashed] : coloursOf(view, line150)) {
        EXPECT_NEAR(colour.alphaF(), FocusModeController::dimmedAlpha, 0.01);
        EXPECT_TRUE(stashed.isValid());
    }

    note.window->editorState().focusMode.set(false);
    const std::vector<std::pair<QColor, QColor>> lit = coloursOf(view, line150);
    // What a fresh pass over the whole note colours the line with.
    note.window->coordinator().restyle(false);
    EXPECT_EQ(lit, coloursOf(view, line150));
    for (const auto& [colour, stashed] : lit) {
        EXPECT_EQ(colour.alphaF(), 1.0);
        EXPECT_FALSE(stashed.isValid());
        EXPECT_EQ(colour.name(), lit.front().first.name()) << "all of line 150 is in the string";
    }
}

namespace {

// The application's user defaults in a folder of their own for one test.
struct ScratchDefaults {
    QTemporaryDir folder;
    QByteArray previous = qgetenv("XDG_CONFIG_HOME");

    ScratchDefaults()
    {
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        UserDefaults::resetShared();
    }
    ~ScratchDefaults()
    {
        qputenv("XDG_CONFIG_HOME", previous);
        UserDefaults::resetShared();
    }
};

bool flags(EditorWindow& window, const QString& phrase)
{
    window.coordinator().repaintOverlays();
    const std::vector<CritiqueFlag>& flags = window.coordinator().critiquePainter.flags();
    return std::any_of(flags.begin(), flags.end(), [&](const CritiqueFlag& flag) { return flag.phrase == phrase; });
}

} // namespace

// "Never Flag" is the writer's choice for good: another setting changed, or the window opened
// again, the phrase stays unflagged.
TEST(EditorWindowEditing, NeverFlagOutlivesSettingsChangesAndRestarts)
{
    ScratchDefaults defaults;
    const QString text = QStringLiteral("The soup was very good. It was basically fine.\n");
    EditedNote note(text);
    // Waits for the critique to flag `phrase`: long enough for a flag to come, short for one that
    // must not.
    const auto settledWith = [&](const QString& phrase, int timeout = 5000) {
        return QTest::qWaitFor([&] { return flags(*note.window, phrase); }, timeout);
    };
    // "basically" shows that the critique has looked at the text.
    ASSERT_TRUE(settledWith(QStringLiteral("basically")));
    ASSERT_TRUE(flags(*note.window, QStringLiteral("very")));

    {
        const qsizetype very = text.indexOf(QStringLiteral("very")) + 1;
        const QPointF point = note.view().layoutManager().caretRect(very).center()
            + note.view().textContainerOrigin() + QPointF(2, 0);
        const std::unique_ptr<QMenu> menu = note.view().menuForPoint(point);
        ASSERT_TRUE(menu);
        QAction* never = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Never Flag “very”"))
                never = action;
        ASSERT_TRUE(never);
        never->trigger();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !flags(*note.window, QStringLiteral("very")); }, 3000));

    QAction* lineNumbers = note.menuAction(QStringLiteral("&Line Numbers"));
    ASSERT_TRUE(lineNumbers);
    lineNumbers->trigger();
    EXPECT_FALSE(settledWith(QStringLiteral("very"), 1500)) << "after a settings change";
    EXPECT_TRUE(flags(*note.window, QStringLiteral("basically")));

    // A restart of the program: a new window, and the user defaults read again from their file.
    note.window.reset();
    UserDefaults::resetShared();
    note.reopen();
    ASSERT_TRUE(settledWith(QStringLiteral("basically")));
    EXPECT_FALSE(settledWith(QStringLiteral("very"), 1500)) << "after a restart";
}
