/*
 * Checks that JSON code fences are pretty-printed once the caret is away from them, first on plain
 * strings and then in an editor, and that a table can be shown as source while the caret stays in
 * it. The string tests find the fences, ask reformatAwayFrom for replacements and a mapped
 * selection, and apply them. In the editor this work is queued, so a test moves the caret or types
 * and then calls scheduler.runAll() before it looks at the text.
 */
#include "CoordinatorFixture.h"

#include "editor/view/JSONFenceFormatting.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// "|" marks the caret in a case's text.
struct Marked {
    QString text;
    // An offset into text after the marker has been removed.
    qsizetype caret;
};

// The text must contain a marker, and the first "|" is taken as the caret: "x|y" becomes "xy" with
// caret 1.
Marked marked(QString text)
{
    const qsizetype caret = text.indexOf(u'|');
    text.remove(caret, 1);
    return {text, caret};
}

// The text and caret after reformatting every "json" fence away from the caret.
QString reformatted(const QString& markedText, int indentSize = 2)
{
    const Marked before = marked(markedText);
    const auto fences = MarkdownFormatting::codeFences(before.text);
    const auto result = JSONFenceFormatting::reformatAwayFrom(before.text, fences, {before.caret, 0}, indentSize);
    // No result means there was nothing to reformat. Returning the input lets the untouched cases
    // compare against their own marked text.
    if (!result)
        return markedText;
    QString after = JSONFenceFormatting::applied(before.text, result->replacements);
    EXPECT_EQ(result->selection.length, 0);
    // The location refers to the text after the replacements, so the marker goes in last.
    after.insert(result->selection.location, u'|');
    return after;
}

TEST(JsonFenceFormattingTest, ReformatsTheFencesTheCaretIsAwayFromAndKeepsTheCaretInPlace)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    // The fence is touched from the start of its opening line to the end of its closing line, both
    // ends included; the offset after the closing LF is already outside. In the growth case the
    // content goes from 6 units, "[1,2]" and LF, to 13, so the caret moves from 23 to 30.
    const Case cases[] = {
        {"caret inside the fence: kept", "```json\n{\"a\":|1}\n```\n", "```json\n{\"a\":|1}\n```\n"},
        {"caret on the opening fence line: kept", "```js|on\n{\"a\":1}\n```\n", "```js|on\n{\"a\":1}\n```\n"},
        {"caret right before the opening fence: kept", "x\n|```json\n{\"a\":1}\n```\n", "x\n|```json\n{\"a\":1}\n```\n"},
        {"caret at the end of the closing fence: kept", "```json\n{\"a\":1}\n```|\nnext", "```json\n{\"a\":1}\n```|\nnext"},
        {"caret right after the fence: reformatted", "```json\n{\"a\":1}\n```\n|next", "```json\n{\n  \"a\": 1\n}\n```\n|next"},
        {"caret in the text below: reformatted, caret moved by the growth",
         "```json\n[1,2]\n```\nsome |text", "```json\n[\n  1,\n  2\n]\n```\nsome |text"},
        {"caret above: reformatted, caret stays", "He|llo\n```json\n{\"a\":1}\n```\n", "He|llo\n```json\n{\n  \"a\": 1\n}\n```\n"},
        {"two fences before the caret: both, caret moved by the sum",
         "```json\n[1]\n```\n```JSON\n{\"b\":[]}\n```\n|end", "```json\n[\n  1\n]\n```\n```JSON\n{\n  \"b\": []\n}\n```\n|end"},
        {"the fence with the caret kept, the other reformatted",
         "```json\n[1]\n```\n```json\n[|2]\n```\n", "```json\n[\n  1\n]\n```\n```json\n[|2]\n```\n"},
        {"an unclosed fence at the end: content without a final line feed stays so",
         "|x\n```json\n{\"a\":1}", "|x\n```json\n{\n  \"a\": 1\n}"},
        {"a shrinking fence before the caret moves the caret back",
         "```json\n{\n\n    \"a\" :   1\n}\n```\n|", "```json\n{\n  \"a\": 1\n}\n```\n|"},
        {"not JSON: untouched", "```json\n{a:1}\n```\n|", "```json\n{a:1}\n```\n|"},
        {"a scalar: untouched", "```json\n42\n```\n|", "```json\n42\n```\n|"},
        {"already formatted: untouched", "```json\n{\n  \"a\": 1\n}\n```\n|", "```json\n{\n  \"a\": 1\n}\n```\n|"},
        {"another language: untouched", "```js\n{\"a\":1}\n```\n|", "```js\n{\"a\":1}\n```\n|"},
        {"strings keep their spaces and escapes", "```json\n{\"a b\":\"x, \\\"y\\\": z\"}\n```\n|",
         "```json\n{\n  \"a b\": \"x, \\\"y\\\": z\"\n}\n```\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(reformatted(c.before).toStdString(), c.after.toStdString());
    }
}

TEST(JsonFenceFormattingTest, IndentFollowsTheIndentSize)
{
    EXPECT_EQ(reformatted("```json\n[1]\n```\n|", 4).toStdString(), "```json\n[\n    1\n]\n```\n|");
}

TEST(JsonFenceFormattingTest, ASelectionTouchingAFenceKeepsItAndMapsBothEnds)
{
    // The first fence takes offsets 0 to 15, "abc" starts at 16, and the second fence's content
    // starts at 28.
    const QString two = "```json\n[1]\n```\nabc\n```json\n[2]\n```\n";
    const auto twoFences = MarkdownFormatting::codeFences(two);
    ASSERT_EQ(twoFences.size(), 2u);
    // From inside the first fence's text to the "b": the first fence is touched, the second is not.
    const auto result = JSONFenceFormatting::reformatAwayFrom(two, twoFences, {9, 9}, 2);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->replacements.size(), 1u);
    EXPECT_EQ(result->replacements.front().range, twoFences[1].contentRange);
    // Both ends, 9 and 18, lie before the only replaced range, so neither moves.
    EXPECT_EQ(result->selection, (TextRange{9, 9}));
}

TEST(JsonFenceFormattingTest, MapLocationMovesOnlyLocationsAtOrAfterAReplacedRange)
{
    // The first replacement grows the text by 2, the second shrinks it by 3. A shift applies from
    // the end of the replaced range on: 4 lies inside the first and stays, 5 is its end and
    // becomes 7. Likewise 13 gets only the first shift, giving 15, while 14 gets both: 14 + 2 - 3
    // = 13.
    const std::vector<JSONFenceFormatting::Replacement> replacements{{{2, 3}, "abcde"}, {{10, 4}, "x"}};
    struct Case {
        qsizetype before;
        qsizetype after;
    };
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{4, 4}, Case{5, 7}, Case{9, 11}, Case{13, 15}, Case{14, 13}, Case{20, 19}}) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(JSONFenceFormatting::mapLocation(c.before, replacements), c.after);
    }
}

// ---- On the editor ----

const QString oneFence = QStringLiteral("Intro\n```json\n{\"a\":[1,2]}\n```\nAfter\n");
const QString oneFenceFormatted = QStringLiteral("Intro\n```json\n{\n  \"a\": [\n    1,\n    2\n  ]\n}\n```\nAfter\n");

// An editor that pretty-prints JSON fences with an indent of two.
struct JsonEditor : test::CoordinatorFixture {
    explicit JsonEditor(const QString& text, qsizetype caret)
    {
        // Set before the text is loaded, so loading already happens with formatting on.
        coordinator.styler.codeOptions.formatJSON = true;
        coordinator.indentSize = 2;
        load(text, caret);
        view.setFocus();
    }
};

TEST(JsonFenceEditing, TheFenceAtTheCaretIsKeptAndLeavingItReformatsItWithTheCaretInPlace)
{
    JsonEditor editor(oneFence, 0);
    const qsizetype inside = oneFence.indexOf(u"[1");
    // The caret enters the fence before the queue runs, so work already waiting from the load must
    // also respect where the caret is now.
    editor.caret(inside);
    editor.scheduler.runAll();
    EXPECT_EQ(editor.view.string(), oneFence);

    const qsizetype after = oneFence.indexOf(u"After") + 2;
    editor.caret(after);
    editor.scheduler.runAll();
    EXPECT_EQ(editor.view.string(), oneFenceFormatted);
    // The caret keeps its place within the word "After", although the text before it has grown.
    EXPECT_EQ(editor.view.selectedRange(), (TextRange{oneFenceFormatted.indexOf(u"After") + 2, 0}));
    // The reformatted text must reach the bound value too, not just the view.
    EXPECT_EQ(editor.bound, oneFenceFormatted);
}

TEST(JsonFenceEditing, TypingElsewhereReformatsAndTwoFencesAreOneUndoStep)
{
    const QString two = QStringLiteral("```json\n[1]\n```\n```json\n{\"b\":true}\n```\nEnd");
    JsonEditor editor(two, two.size());
    editor.type(QStringLiteral("!"));
    editor.scheduler.runAll();
    const QString formatted = QStringLiteral("```json\n[\n  1\n]\n```\n```json\n{\n  \"b\": true\n}\n```\nEnd!");
    EXPECT_EQ(editor.view.string(), formatted);
    EXPECT_EQ(editor.view.selectedRange(), (TextRange{formatted.size(), 0}));

    // One undo takes back both fences but leaves the typed "!", so formatting is a step separate
    // from the typing that caused it.
    QTest::keyClick(&editor.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.view.string(), two + u'!');
}

TEST(JsonFenceEditing, UndoAndRedoScheduleNothingTheNextCaretMoveDoes)
{
    JsonEditor editor(oneFence, oneFence.size());
    editor.type(QStringLiteral("!"));
    editor.scheduler.runAll();
    ASSERT_EQ(editor.view.string(), oneFenceFormatted + u'!');

    // Runs the queue after each key press, so formatting scheduled by an undo or redo would show
    // up in the returned text.
    const auto press = [&](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(&editor.view, Qt::Key_Z, modifiers);
        editor.scheduler.runAll();
        return editor.view.string().toStdString();
    };
    const auto text = [](const QString& s) { return s.toStdString(); };
    const Qt::KeyboardModifiers undo = Qt::ControlModifier;
    const Qt::KeyboardModifiers redo = Qt::ControlModifier | Qt::ShiftModifier;
    EXPECT_EQ(press(undo), text(oneFence + u'!'));
    // The caret is back after the fence: formatting now would undo the undo and lose the redo.
    EXPECT_EQ(press(undo), text(oneFence));
    // The fence stays unformatted here although the caret is outside it. Formatting at this point
    // would be a new edit in place of the redo that follows.
    EXPECT_EQ(press(redo), text(oneFence + u'!'));
    EXPECT_EQ(press(redo), text(oneFenceFormatted + u'!'));
    EXPECT_EQ(press(undo), text(oneFence + u'!'));

    // An ordinary caret move, still outside the fence, is enough to have it formatted again.
    editor.caret(1);
    editor.scheduler.runAll();
    EXPECT_EQ(editor.view.string(), oneFenceFormatted + u'!');
}

TEST(JsonFenceEditing, NothingHappensWhenFormattingIsOffOrTheViewIsReadOnly)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        JsonEditor editor(oneFence, 0);
        // Each pass blocks formatting for one reason only: first the option is off in an editable
        // view, then it is on in a read-only one.
        editor.coordinator.styler.codeOptions.formatJSON = readOnly;
        editor.view.setEditable(!readOnly);
        editor.caret(oneFence.size());
        editor.scheduler.runAll();
        EXPECT_EQ(editor.view.string(), oneFence);
    }
}

// ---- Tables shown as source ----

TEST(TableSource, ShowingASourceTableKeepsItUntilTheCaretLeavesIt)
{
    const QString text = QStringLiteral("Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter\n");
    const qsizetype key = text.indexOf(u"| a");
    // The offset just after the table's last "|", before its LF. It still counts as inside the
    // table.
    const qsizetype end = text.indexOf(u"2 |") + 3;
    test::CoordinatorFixture editor;
    editor.load(text, 0);
    // Counts afresh on each call, as the previews change when the queued work runs.
    const auto tablePreviews = [&] {
        return std::count_if(editor.coordinator.blockPreviews.begin(), editor.coordinator.blockPreviews.end(),
            [](const BlockPreview& preview) { return std::holds_alternative<TableData>(preview.kind); });
    };
    ASSERT_EQ(tablePreviews(), 1);

    // A table is identified by the offset where it starts. Showing its source also puts the caret
    // there, which keeps it in source form when the queue runs.
    editor.coordinator.showTableSource(key);
    editor.scheduler.runAll();
    EXPECT_EQ(editor.coordinator.sourceTables, (std::set<qsizetype>{key}));
    // The coordinator and the styler each hold a set of these keys, and the two must agree after
    // the queue has run.
    EXPECT_EQ(editor.coordinator.styler.sourceTables, (std::set<qsizetype>{key}));
    EXPECT_EQ(editor.view.selectedRange(), (TextRange{key, 0}));
    EXPECT_EQ(tablePreviews(), 0);

    editor.caret(end); // the very end of the table still shows the source
    editor.scheduler.runAll();
    EXPECT_EQ(editor.coordinator.sourceTables, (std::set<qsizetype>{key}));
    EXPECT_EQ(tablePreviews(), 0);

    editor.caret(end + 1); // one unit on, the table returns
    editor.scheduler.runAll();
    EXPECT_TRUE(editor.coordinator.sourceTables.empty());
    EXPECT_TRUE(editor.coordinator.styler.sourceTables.empty());
    EXPECT_EQ(tablePreviews(), 1);
}

TEST(TableSource, AKeyWhoseTableIsGoneDropsOutAndNoTableIsNoSource)
{
    const QString text = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
    test::CoordinatorFixture editor;
    editor.load(text, 0);
    editor.coordinator.showTableSource(3); // not where a table starts
    EXPECT_TRUE(editor.coordinator.sourceTables.empty());

    editor.coordinator.showTableSource(0);
    // The key is recorded at once, before any queued work.
    ASSERT_EQ(editor.coordinator.sourceTables, (std::set<qsizetype>{0}));
    editor.view.setFocus();
    // Selects the ten units of the delimiter row, its LF included, so one Backspace removes the
    // whole line.
    editor.caret(text.indexOf(u"|---"), 10);
    QTest::keyClick(&editor.view, Qt::Key_Backspace); // the delimiter row goes: no table any more
    editor.scheduler.runAll();
    // The caret is still at offset 10, within the former table's text, so the key goes because no
    // table starts at 0 any more, not because the caret left.
    EXPECT_TRUE(editor.coordinator.sourceTables.empty());
    EXPECT_TRUE(editor.coordinator.styler.sourceTables.empty());
}

} // namespace
