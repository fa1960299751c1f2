/*
 * Drives a real editor view with key events and checks the text and the selection that result. The
 * table tests parse marked text into a document and a selection, send one input through the view,
 * and turn the outcome back into marked text to compare. The remaining tests build their own
 * fixture, because they need extra state such as the paste pill or an authorship tracker. Each
 * case gets a fresh fixture, so no edit carries over to the next.
 */
#include "CoordinatorFixture.h"

#include "authorship/AuthorshipPastePill.h"
#include "authorship/AuthorshipTracker.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <variant>

using namespace zav;
using namespace zav::test;

namespace {

// A case's text marks the caret with "|", or a selection with "«" and "»".
struct MarkedText {
    QString text;
    TextRange selection;
};

// The caret mark is looked for first and gives a selection of length 0. Otherwise both guillemets
// must be present, since neither search result is checked.
MarkedText parse(QString text)
{
    if (const qsizetype caret = text.indexOf(u'|'); caret >= 0) {
        text.remove(caret, 1);
        return {text, {caret, 0}};
    }
    const qsizetype start = text.indexOf(u'«');
    text.remove(start, 1);
    // Searched after the opening mark is gone, so both offsets already refer to the clean text:
    // "«ab»" becomes "ab»", the end is found at 2, and the selection is {0, 2}.
    const qsizetype end = text.indexOf(u'»');
    text.remove(end, 1);
    return {text, {start, end - start}};
}

QString markedText(const QString& text, TextRange selection)
{
    QString out = text;
    if (selection.length == 0)
        return out.insert(selection.location, u'|');
    // The closing mark goes in first, because inserting the opening one earlier in the text would
    // shift the end by one.
    out.insert(selection.end(), u'»');
    return out.insert(selection.location, u'«');
}

// A key press, or characters typed.
using Input = std::variant<Qt::Key, QString>;

struct KeyCase {
    const char* name;
    QString before;
    Input input;
    int indentSize;
    QString after;
};

// The input goes to the view as key events, not to the coordinator directly, so cases left to the
// view also show what the view itself does. Backtab is sent with Shift held, as a keyboard sends
// it.
void run(const KeyCase& c)
{
    SCOPED_TRACE(c.name);
    CoordinatorFixture editor;
    const MarkedText before = parse(c.before);
    editor.load(before.text);
    editor.coordinator.indentSize = c.indentSize;
    editor.view.setFocus();
    editor.caret(before.selection.location, before.selection.length);
    if (const auto* key = std::get_if<Qt::Key>(&c.input))
        QTest::keyClick(&editor.view, *key, *key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    else
        QTest::keyClicks(&editor.view, std::get<QString>(c.input));
    EXPECT_EQ(markedText(editor.view.string(), editor.view.selectedRange()).toStdString(), c.after.toStdString());
}

TEST(KeyCommands, TabAndShiftTabInCodeAndOnLists)
{
    // With indent size 4, a caret at column 3 needs one space to reach column 4, while one already
    // at column 4 gets four. Outdenting goes back to the previous stop: 6 spaces lose 2, and 8
    // lose 4. With size 8 and four blanks, the four go and the caret lands at the line start.
    const KeyCase cases[] = {
        {"a soft tab at column 3 reaches the stop", "```\nabc|\n```\n", Qt::Key_Tab, 4, "```\nabc |\n```\n"},
        {"a soft tab on a stop adds a level", "```\nabcd|\n```\n", Qt::Key_Tab, 4, "```\nabcd    |\n```\n"},
        {"a soft tab with indent size 0 adds one space", "```\nab|\n```\n", Qt::Key_Tab, 0, "```\nab |\n```\n"},
        {"a soft tab at the end of an unclosed fence", "```\nx|", Qt::Key_Tab, 2, "```\nx |"},
        {"outdent from 6 spaces removes 2", "```\n      x|\n```\n", Qt::Key_Backtab, 4, "```\n    x|\n```\n"},
        {"outdent from 8 spaces removes 4", "```\n        x|\n```\n", Qt::Key_Backtab, 4, "```\n    x|\n```\n"},
        {"outdent without leading blanks is left to the view", "```\nx|\n```\n", Qt::Key_Backtab, 4, "```\nx|\n```\n"},
        {"outdent counts a tab as one unit", "```\n\t    x|\n```\n", Qt::Key_Backtab, 4, "```\n    x|\n```\n"},
        {"outdent with the caret inside the indent stops at the line start", "```\n  |  x\n```\n", Qt::Key_Backtab, 8,
         "```\n|x\n```\n"},
        {"Tab over selected code lines shifts them all", "```\n«a\nb»\n```\n", Qt::Key_Tab, 4, "```\n    «a\n    b»\n```\n"},
        {"Shift-Tab over code lines with nothing to remove is spent", "```\n«a\nb»\n```\n", Qt::Key_Backtab, 4,
         "```\n«a\nb»\n```\n"},
        {"Tab over selected prose is left to the view", "«ab»\n", Qt::Key_Tab, 4, "\t|\n"},
        {"Tab on a list item indents the whole item", "- it|em\n", Qt::Key_Tab, 4, "    - it|em\n"},
        {"Tab on prose inserts a tab", "pro|se\n", Qt::Key_Tab, 4, "pro\t|se\n"},
        {"Shift-Tab on an indented list item outdents it", "    - item|\n", Qt::Key_Backtab, 4, "- item|\n"},
    };
    for (const KeyCase& c : cases)
        run(c);
}

TEST(KeyCommands, ReturnBackspaceAndClosingBrackets)
{
    // The closing brace case starts with 8 blanks and size 4: the line drops to 4 blanks before
    // the brace goes in. With text before the caret, the indent is not touched.
    const KeyCase cases[] = {
        {"Return continues a list", "- one|", Qt::Key_Return, 4, "- one\n- |"},
        {"Return at a quote's very end passes the quote", "> first\nlazy|", Qt::Key_Return, 4, "> first\nlazy\n> |"},
        {"Return in code keeps the indent", "```\n    x|\n```\n", Qt::Key_Return, 4, "```\n    x\n    |\n```\n"},
        {"Return on plain prose is left to the view", "plain|", Qt::Key_Return, 4, "plain\n|"},
        {"Backspace on an empty quote line joins the line above", "> a\n> |", Qt::Key_Backspace, 4, "> a|"},
        {"Backspace in code deletes an empty pair", "```\nf(|)\n```\n", Qt::Key_Backspace, 4, "```\nf|\n```\n"},
        {"} on a blank code line moves back a level", "```js\nif (x) {\n        |\n```\n", QStringLiteral("}"), 4,
         "```js\nif (x) {\n    }|\n```\n"},
        {"} on a code line with text goes in as typed", "```js\nx|\n```\n", QStringLiteral("}"), 4, "```js\nx}|\n```\n"},
        {"an opening bracket in prose gets its partner", "a|", QStringLiteral("("), 4, "a(|)"},
    };
    for (const KeyCase& c : cases)
        run(c);
}

TEST(KeyCommands, AutoPairingOffLeavesTypingAlone)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("a"));
    editor.coordinator.autoPairEnabled = false;
    editor.caret(1);
    editor.type(QStringLiteral("("));
    EXPECT_EQ(editor.view.string(), QStringLiteral("a("));
}

TEST(KeyCommands, EscapeClosesThePastePillBeforeAnythingElse)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("Text :smi"));
    editor.coordinator.pastePill = std::make_unique<AuthorshipPastePill>(editor.coordinator.theme);
    editor.view.setFocus();
    editor.caret(9);
    // The pill covers "Text", while the caret at 9 stands after ":smi". Both uses of Escape are
    // therefore possible at once, and the order between them is what gets tested.
    editor.coordinator.pastePill->show(editor.view, {0, 4});
    ASSERT_TRUE(editor.coordinator.pastePill->isUp());

    QTest::keyClick(&editor.view, Qt::Key_Escape);
    EXPECT_FALSE(editor.coordinator.pastePill->isUp());
    EXPECT_FALSE(editor.view.isCompleting());

    // With the pill gone, Escape after a shortcode offers its completions.
    QTest::keyClick(&editor.view, Qt::Key_Escape);
    EXPECT_TRUE(editor.view.isCompleting());
    EXPECT_EQ(editor.view.string(), QStringLiteral("Text :smi"));
}

// The complete key is no cancel: with the pill up after a paste that ends in a shortcode,
// Ctrl+Space opens the shortcode's completions.
TEST(KeyCommands, TheCompleteKeyCompletesWhileThePastePillIsUp)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("Text :smi"));
    editor.coordinator.pastePill = std::make_unique<AuthorshipPastePill>(editor.coordinator.theme);
    editor.view.setFocus();
    editor.caret(9);
    // Here the pasted range {5, 4} is the shortcode itself, ending at the caret.
    editor.coordinator.pastePill->show(editor.view, {5, 4});
    ASSERT_TRUE(editor.coordinator.pastePill->isUp());

    QTest::keyClick(&editor.view, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(editor.view.isCompleting());
    QStringList offered;
    for (int row = 0; row < editor.view.completionList()->count(); ++row)
        offered << editor.view.completionList()->item(row)->text();
    // A substring match, so the check does not depend on the order or the exact wording of the
    // rows.
    EXPECT_TRUE(offered.filter(QStringLiteral("smile")).size() > 0) << offered.join(u',').toStdString();
}

TEST(KeyCommands, CommandEditsInheritTheirAuthorAndPutThePendingAttributionBack)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("- one"));
    editor.coordinator.authorshipTracker = std::make_unique<AuthorshipTracker>(Authorship(), editor.view);
    // The view gets a plain pointer to the tracker that the coordinator owns.
    editor.view.authorshipTracker = editor.coordinator.authorshipTracker.get();
    AuthorshipTracker& tracker = *editor.coordinator.authorshipTracker;
    const Author writer = AuthorshipTracker::writingToolsAuthor();
    // This is the pending attribution. The commands must set it aside while they edit and restore
    // it afterwards.
    tracker.setAttribution(Authorship::Attribution(writer));
    std::vector<Authorship::Attribution> duringEdits;
    const ObserverHandle observer = editor.view.textStorage().observeEdits([&](const TextStorageEdit& edit) {
        // Edits that change attributes alone are skipped. The attribution is read inside the
        // callback because the pending one is back by the time the key press returns.
        if (edit.mask & EditedCharacters)
            duringEdits.push_back(*tracker.attribution());
    });

    editor.view.setFocus();
    editor.caret(5);
    QTest::keyClick(&editor.view, Qt::Key_Return); // continues the list: "\n- "
    QTest::keyClick(&editor.view, Qt::Key_Tab);    // indents the new item
    editor.type(QStringLiteral("("));              // pairs the bracket

    // Return gives "\n- ", Tab puts 4 spaces before the new marker, and the bracket brings its
    // partner.
    EXPECT_EQ(editor.view.string(), QStringLiteral("- one\n    - ()"));
    // Without this check, the loop below would pass on an empty list.
    ASSERT_FALSE(duringEdits.empty());
    for (const Authorship::Attribution& attribution : duringEdits)
        EXPECT_TRUE(std::holds_alternative<Authorship::Inherit>(attribution));
    ASSERT_TRUE(tracker.attribution() && std::holds_alternative<Author>(*tracker.attribution()));
    EXPECT_EQ(std::get<Author>(*tracker.attribution()), writer);
    // No character may carry the pending author, neither the typed ones nor those a command added.
    for (qsizetype i = 0; i < editor.view.string().size(); ++i)
        EXPECT_NE(tracker.authorship().author(i), std::optional<Author>(writer)) << i;
}

} // namespace
