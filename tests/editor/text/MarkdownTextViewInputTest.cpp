/*
 * Checks how the Markdown text view turns keystrokes into text, undo steps, completions and key
 * commands. Tables of cases run on a fresh view each, so no state passes from case to case. An
 * Editor shows and focuses a view and feeds it a clock that moves only when a test asks, which
 * makes undo pauses exact. The usual path is load() with a marked string, then type() or a direct
 * call, then a comparison of the text, selection or callback results.
 */
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/MarkdownTextView.h"
#include "platform/ui/NotificationCenter.h"

#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace zav;

namespace {

// A shown, focused editor whose undo clock the test moves by hand.
struct Editor {
    MarkdownTextView view;
    // Time the view reads through now; it stands still unless type() is given a pause, so keys
    // typed in one call share one instant.
    double clock = 100;

    Editor()
    {
        view.now = [this] { return clock; };
        view.resize(480, 320);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }

    // "a|b" puts the caret at "|"; "a[bc]d" selects "bc".
    void load(const QString& marked)
    {
        // One of the two markers has to be present. The bracket form counts only when there is no
        // "|" and a "]" follows the "[", so "[[:smile|" keeps its brackets and loses only the bar.
        QString text = marked;
        TextRange selection{0, 0};
        if (const qsizetype open = text.indexOf(u'['); open >= 0 && text.indexOf(u']', open) > open && text.indexOf(u'|') < 0) {
            const qsizetype close = text.indexOf(u']', open);
            // For ":smile[ and more]" the brackets stand at 6 and 16, which gives the range {6, 9}
            // once both are gone.
            selection = {open, close - open - 1};
            // The later bracket goes first; removing the opening one first would shift the other
            // by one.
            text.remove(close, 1);
            text.remove(open, 1);
        } else {
            selection.location = text.indexOf(u'|');
            text.remove(selection.location, 1);
        }
        view.setPlainText(text);
        view.setSelectedRange(selection);
    }

    // The pause comes once, before the first key, not between keys.
    void type(const QString& keys, double after = 0)
    {
        clock += after;
        for (const QChar c : keys) {
            if (c == u'\n')
                QTest::keyClick(&view, Qt::Key_Return);
            else
                QTest::keyClicks(&view, QString(c));
        }
    }

    // Texts are listed newest first and the last one is what load() put in, so loading must leave
    // no undo step of its own.
    std::vector<QString> undoAll()
    {
        std::vector<QString> texts;
        while (view.undoManager().canUndo()) {
            view.undo();
            texts.push_back(view.string());
        }
        return texts;
    }
};

} // namespace

TEST(MarkdownTextViewUndo, StepsFollowPausesLineBreaksAndSaves)
{
    struct Action {
        enum Kind { type, save } kind;
        QString text;
        double after = 0;
        QVariant saved = {};
    };
    struct Case {
        const char* name;
        QString initial;
        std::vector<Action> actions;
        std::vector<QString> afterEachUndo;
    };
    // Here the accent is a separate combining character, so the saved text with one composed
    // letter differs under plain QString comparison but is canonically equal.
    const QString decomposed = QStringLiteral("cafe\u0301");
    // With the first keys at 100, a key at 100.3 joins them and one at 100.5 does not. Both 100.5
    // and 0.5 are exact in binary, so the boundary case does not hang on rounding. In "ab\ncd" the
    // break stays with "ab", so the first undo leaves "ab\n".
    const std::vector<Case> cases = {
        {"keystrokes 0.3 s apart are one step", "", {{Action::type, "ab"}, {Action::type, "c", 0.3}}, {""}},
        {"a pause of exactly 0.5 s starts a step", "", {{Action::type, "ab"}, {Action::type, "c", 0.5}}, {"ab", ""}},
        {"a line break ends its step", "", {{Action::type, "ab\ncd"}}, {"ab\n", ""}},
        {"a save of the same text is a boundary", "",
            {{Action::type, "ab"}, {Action::save, {}, 0, QStringLiteral("ab")}, {Action::type, "c"}}, {"ab", ""}},
        {"a save of other text changes nothing", "",
            {{Action::type, "ab"}, {Action::save, {}, 0, QStringLiteral("abx")}, {Action::type, "c"}}, {""}},
        {"a save with a non-string object changes nothing", "",
            {{Action::type, "ab"}, {Action::save, {}, 0, QVariant(42)}, {Action::type, "c"}}, {""}},
        {"a canonically equal saved text is the same text", decomposed,
            {{Action::type, "x"}, {Action::save, {}, 0, QStringLiteral("caf\u00e9x")}, {Action::type, "y"}},
            {decomposed + "x", decomposed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.load(c.initial + "|");
        for (const Action& a : c.actions) {
            if (a.kind == Action::type)
                e.type(a.text, a.after);
            else
                NotificationCenter::shared().post(MarkdownTextView::documentDidSaveNotification, a.saved);
        }
        EXPECT_EQ(e.undoAll(), c.afterEachUndo);
    }
}

TEST(MarkdownTextViewUndo, UndoAndCompositionLeaveTheClockAlone)
{
    Editor e;
    e.load("|");
    e.type("a");
    EXPECT_EQ(e.view.undoSteps.lastEditAt, 100);
    // The clock is at 200 when undo, redo and composition run, so a lastEditAt still at 100 shows
    // that none of them stamped it.
    e.clock = 200;
    e.view.undo();
    e.view.redo();
    // This is preedit text with no commit string, so it stays marked instead of becoming typed
    // input.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QApplication::sendEvent(&e.view, &compose);
    EXPECT_TRUE(e.view.hasMarkedText());
    EXPECT_EQ(e.view.undoSteps.lastEditAt, 100);
}

TEST(MarkdownTextViewInput, ColonAfterAShortcode)
{
    const QString smile = *EmojiCompletion::emoji(QStringLiteral("smile"));
    struct Case {
        const char* name;
        QString initial;
        QString expected;
        std::optional<TextRange> replacement = std::nullopt; // inserted over this range instead of typed
    };
    // In the last case ":smile x" is eight characters long, so {8, 0} is its end while the caret
    // stays at 6, right after the shortcode. The colon must be judged by where it goes, not by the
    // caret.
    const std::vector<Case> cases = {
        {"a known shortcode becomes its emoji", ":smile|", smile},
        {"at the start of a later line", "one\n:smile| two", "one\n" + smile + " two"},
        {"an unknown name keeps the colon", ":nosuchname|", ":nosuchname:"},
        {"inside a fenced code block the colon is typed", "```\n:smile|\n```", "```\n:smile:\n```"},
        {"at the end of an unclosed fence the colon is typed", "```\n:smile|", "```\n:smile:"},
        {"inside an open wiki link the colon is typed", "[[:smile|", "[[:smile:"},
        // The selection after the shortcode goes, as under any typed character.
        {"a selection after the shortcode is replaced too", ":smile[ and more]", smile},
        // A colon a command writes elsewhere leaves the shortcode at the caret alone.
        {"a colon inserted at another place is that colon", ":smile| x", ":smile x:", TextRange{8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.load(c.initial);
        // The explicit range skips the keyboard, as a command would; the other cases send a real
        // key press.
        if (c.replacement)
            e.view.insertText(QStringLiteral(":"), *c.replacement);
        else
            e.type(":");
        EXPECT_EQ(e.view.string(), c.expected);
    }
}

TEST(MarkdownTextViewInput, TypingInsideAWikiLinkOpensCompletion)
{
    struct Case {
        const char* name;
        QString initial;
        QString typed; // one keystroke, or a paste of several characters
        bool candidates;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"one character inside [[", "see [[N|", "o", true, true},
        {"several characters at once", "see [[N|", "ot", true, false},
        {"no note-name provider", "see [[N|", "o", false, false},
        {"inside a code block", "```\n[[N|\n```", "o", true, false},
        {"no open link", "see N|", "o", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        if (c.candidates)
            e.view.wikiCandidates = [] { return QStringList{"Note one", "Notebook"}; };
        // Answers ordinary word completion too, so the list shows whichever completion runs.
        e.view.completionsHook = [](TextRange, int*) { return QStringList{"Note one", "Notebook"}; };
        e.load(c.initial);
        if (c.typed.size() == 1)
            e.type(c.typed);
        else
            e.view.insertText(c.typed);
        EXPECT_EQ(e.view.isCompleting(), c.opens);
    }
}

TEST(MarkdownTextViewInput, LocationsInCode)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype location;
        bool inCode;
    };
    // In closed the content starts at 4 and the closing fence at 9, and 9 is already outside. In
    // open nothing follows the text, so its end, 13, still counts as code.
    const QString closed = QStringLiteral("```\ncode\n```\nafter");
    const QString open = QStringLiteral("text\n```\ncode");
    const std::vector<Case> cases = {
        {"inside the content", closed, 5, true},
        {"on the opening fence", closed, 1, false},
        {"the end of a closed fence's content", closed, 9, false},
        {"the very end of an unclosed fence", open, open.size(), true},
        {"before the fence", open, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownTextView view;
        view.setPlainText(c.text);
        EXPECT_EQ(view.isLocationInCode(c.location), c.inCode);
    }
}

TEST(MarkdownTextViewInput, ControlSlashAndSelectAllInsideCode)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool focused;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"Ctrl+/ with focus", Qt::ControlModifier, true, true},
        {"Ctrl+Shift+/ goes to the base view", Qt::ControlModifier | Qt::ShiftModifier, true, false},
        {"Ctrl+/ without focus goes to the base view", Qt::ControlModifier, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.load("abc|");
        int calls = 0;
        e.view.toggleCodeComment = [&] { return ++calls > 0; };
        if (!c.focused)
            e.view.clearFocus();
        // The event goes straight to performKeyEquivalent, so the view's own test of focus
        // decides, not the delivery of the key.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Slash, c.modifiers, QStringLiteral("/"));
        EXPECT_EQ(e.view.performKeyEquivalent(&key), c.handled);
        EXPECT_EQ(calls, c.handled ? 1 : 0);
    }

    Editor e;
    e.load("```\ncode|\n```");
    e.view.codeSelectAllRange = [] { return std::optional<TextRange>(TextRange{4, 4}); };
    QTest::keyClick(&e.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e.view.selectedRange(), (TextRange{4, 4}));
    // With no range to offer, Ctrl+A has to widen the selection left by the first press to all 12
    // characters.
    e.view.codeSelectAllRange = [] { return std::optional<TextRange>(); };
    QTest::keyClick(&e.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e.view.selectedRange(), (TextRange{0, e.view.string().size()}));
}

TEST(MarkdownTextViewInput, FindBarSelectionsAreReported)
{
    Editor e;
    e.load("find me here|");
    std::vector<TextRange> reported;
    // Set before the first selection, so a wrong report of {5, 2} would show up as an extra entry.
    e.view.onFindMatch = [&](TextRange r) { reported.push_back(r); };
    e.view.setSelectedRange({5, 2}); // the view has focus: the user selected
    e.view.clearFocus();
    e.view.findBarVisible = true;
    e.view.setSelectedRange({0, 0}); // empty: nothing to report
    e.view.setSelectedRange({8, 4});
    EXPECT_EQ(reported, (std::vector<TextRange>{{8, 4}}));
}
