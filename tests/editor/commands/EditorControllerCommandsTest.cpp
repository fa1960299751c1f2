/*
 * Runs the Markdown commands of the editor controller over small texts and compares the text and
 * selection they leave. Most tests are tables: a row's text and selection are loaded into a fresh
 * view with an authorship tracker, the command runs through the controller, and the view is read
 * back. The remaining tests cover what a command does besides the edit: its undo steps, the author
 * given to inserted text and the attribution that was pending. They also run the commands on a
 * controller that has no view.
 */
#include "editor/commands/EditorController.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/text/MarkdownTextView.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zav;

namespace {

// A Markdown view with an authorship tracker, the way the editor runs its commands.
struct CommandsOverView {
    // The view is declared first because the tracker is built on a reference to it. Members are
    // destroyed in reverse order, so the tracker goes while the view still exists.
    MarkdownTextView view;
    std::unique_ptr<AuthorshipTracker> tracker;
    EditorController controller;

    CommandsOverView(const QString& text, TextRange selection)
    {
        view.setPlainText(text);
        // The text is set before the tracker exists, so loading it is not an edit the tracker
        // sees.
        tracker = std::make_unique<AuthorshipTracker>(Authorship(), view);
        view.authorshipTracker = tracker.get();
        view.setSelectedRange(selection);
        controller.textView = &view;
    }
    // The view holds a plain pointer to the tracker, which is destroyed before the view, so the
    // pointer is cleared first.
    ~CommandsOverView() { view.authorshipTracker = nullptr; }
    QString selected() const { return view.string().mid(view.selectedRange().location, view.selectedRange().length); }
};

using ControllerCommand = std::function<void(EditorController&)>;

ControllerCommand toggleMarker(const char* marker)
{
    // The marker is copied into the lambda as a QString, so the command does not depend on how
    // long the caller's characters live.
    return [m = QString::fromUtf8(marker)](EditorController& c) { c.toggleInline(m); };
}

// The last two numbers place the new selection inside the suffix. With "go " and the caret at 3,
// the placeholder fills 4 to 12 and the suffix starts at 13, so offset 2 and length 3 select "url"
// at {15, 3}.
const ControllerCommand wrapInLink = [](EditorController& c) {
    c.wrap(QStringLiteral("["), QStringLiteral("](url)"), QStringLiteral("link text"), 2, 3);
};

// A command run over a text and selection, and the text and selection it leaves.
struct ControllerCommandRow {
    const char* what;
    QString text;
    TextRange selection;
    ControllerCommand command;
    QString expected;
    TextRange expectedSelection;
};

} // namespace

TEST(EditorControllerCommands, EachCommandGivesItsTextAndSelection)
{
    const auto heading = [](int level) { return [level](EditorController& c) { c.setHeadingLevel(level); }; };
    // Some rows pin a limit. Emphasis on the word in "**word**" takes one star off each side.
    // Heading level 9 is held to six hashes, so the caret moves from 0 to 7. Level 0 removes the
    // "## " prefix and shifts the selection three back. "#word" has no space after its hash, so it
    // counts as plain text and gets a new "# " in front.
    const ControllerCommandRow rows[] = {
        {"strong on a word", "a word b", {2, 4}, toggleMarker("**"), "a **word** b", {4, 4}},
        {"strong again takes it off", "a **word** b", {4, 4}, toggleMarker("**"), "a word b", {2, 4}},
        {"strong on the word with its markers", "a **word** b", {2, 8}, toggleMarker("**"), "a word b", {2, 4}},
        {"code on a caret", "ab", {1, 0}, toggleMarker("`"), "a``b", {2, 0}},
        {"emphasis inside bold", "**word**", {2, 4}, toggleMarker("*"), "*word*", {1, 4}},
        {"link over nothing", "go ", {3, 0}, wrapInLink, "go [link text](url)", {15, 3}},
        {"link over a word", "go there", {3, 5}, wrapInLink, "go [there](url)", {11, 3}},
        {"heading 9 on a plain line", "plain", {0, 0}, heading(9), "###### plain", {7, 0}},
        {"heading 0 on a heading", "## T\nx", {3, 1}, heading(0), "T\nx", {0, 1}},
        {"heading 1 on a hash glued to a word", "#word", {0, 0}, heading(1), "# #word", {2, 0}},
        {"heading 3 on a second-level heading", "## T", {4, 0}, heading(3), "### T", {5, 0}},
    };
    for (const ControllerCommandRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh view for each row keeps the text, selection and undo history of one row out of
        // the next.
        CommandsOverView c(row.text, row.selection);
        row.command(c.controller);
        EXPECT_EQ(c.view.string(), row.expected);
        EXPECT_EQ(c.view.selectedRange(), row.expectedSelection);
    }
    // Reads the selected characters themselves, so a wrong offset shows up as wrong text and not
    // only as wrong numbers.
    CommandsOverView link2("go ", {3, 0});
    wrapInLink(link2.controller);
    EXPECT_EQ(link2.selected(), QStringLiteral("url"));
}

// Markers that touch a space or a line break on their inner side do not format: spaces, tabs and
// line breaks at a selection's edges stay outside them, and each paragraph gets its own pair.
TEST(EditorControllerCommands, InlineMarkersKeepWhiteSpaceOutsideAndWrapEachParagraph)
{
    // A single line break does not end a paragraph: "one\ntwo\n" gets one pair of markers, while
    // "one\n\ntwo" gets two. The selection left behind runs from the first wrapped character to
    // the last, inner markers included: in "**one**\n\n**two**" it starts at 2 and is 3 + 2 + 2 +
    // 2 + 3 = 12 long. A link over two paragraphs selects the first address only, {6, 3}.
    const ControllerCommandRow rows[] = {
        {"bold on a word and its space", "prefer comments", {0, 7}, toggleMarker("**"), "**prefer** comments", {2, 6}},
        {"italic on a space and a word", "a word", {1, 5}, toggleMarker("*"), "a *word*", {3, 4}},
        {"strikethrough between tabs", "a\tword\tb", {1, 6}, toggleMarker("~~"), "a\t~~word~~\tb", {4, 4}},
        {"code on a line and its line break", "line\nnext", {0, 5}, toggleMarker("`"), "`line`\nnext", {1, 4}},
        {"highlight after a line break", "x\nword", {1, 5}, toggleMarker("=="), "x\n==word==", {4, 4}},
        {"bold on a line ending in CR LF", "line\r\nnext", {0, 6}, toggleMarker("**"), "**line**\r\nnext", {2, 4}},
        {"bold on two lines of one paragraph", "one\ntwo\n", {0, 8}, toggleMarker("**"), "**one\ntwo**\n", {2, 7}},
        {"bold across a blank line", "one\n\ntwo", {0, 8}, toggleMarker("**"), "**one**\n\n**two**", {2, 12}},
        {"italic across blank lines holding spaces", " one \n \t\n\ntwo ", {0, 14}, toggleMarker("*"), " *one* \n \t\n\n*two* ", {2, 14}},
        {"bold off with its markers and a space", "**prefer** comments", {0, 11}, toggleMarker("**"), "prefer comments", {0, 6}},
        {"bold off inside the markers of two paragraphs", "**one**\n\n**two**", {2, 12}, toggleMarker("**"), "one\n\ntwo", {0, 8}},
        {"bold off over two paragraphs with their markers", "**one**\n\n**two**\n", {0, 17}, toggleMarker("**"), "one\n\ntwo\n", {0, 8}},
        {"italic off inside bold still leaves emphasis", "**word**", {2, 4}, toggleMarker("*"), "*word*", {1, 4}},
        {"bold on only white space changes nothing", "a \t\n b", {1, 4}, toggleMarker("**"), "a \t\n b", {1, 4}},
        {"link on a word and its space", "go there now", {3, 6}, wrapInLink, "go [there](url) now", {11, 3}},
        {"link across a blank line", "one\n\ntwo", {0, 8}, wrapInLink, "[one](url)\n\n[two](url)", {6, 3}},
        {"link on only white space changes nothing", "a  b", {1, 2}, wrapInLink, "a  b", {1, 2}},
    };
    for (const ControllerCommandRow& row : rows) {
        SCOPED_TRACE(row.what);
        CommandsOverView c(row.text, row.selection);
        // Taken after the view is set up, so the comparison below holds whatever loading the text
        // left in the undo history.
        const bool couldUndo = c.view.undoManager().canUndo();
        row.command(c.controller);
        EXPECT_EQ(c.view.string(), row.expected);
        EXPECT_EQ(c.view.selectedRange(), row.expectedSelection);
        // A command that changes nothing leaves no undo step behind.
        if (row.text == row.expected) {
            EXPECT_EQ(c.view.undoManager().canUndo(), couldUndo);
        }
    }
}

TEST(EditorControllerCommands, TheCurrentHeadingLevelAddsNoUndoStep)
{
    // The text is already a second-level heading, so asking for level 2 has nothing to replace and
    // must not record an empty edit.
    CommandsOverView c(QStringLiteral("## T"), {3, 0});
    const bool couldUndo = c.view.undoManager().canUndo();
    c.controller.setHeadingLevel(2);
    EXPECT_EQ(c.view.string(), QStringLiteral("## T"));
    EXPECT_EQ(c.view.undoManager().canUndo(), couldUndo);

    // A real change is one undo step.
    c.controller.setHeadingLevel(1);
    EXPECT_EQ(c.view.string(), QStringLiteral("# T"));
    // One undo has to bring back the whole earlier prefix. If the old hashes were removed and the
    // new ones inserted as two steps, this would stop halfway.
    c.view.undo();
    EXPECT_EQ(c.view.string(), QStringLiteral("## T"));
}

TEST(EditorControllerCommands, CommandsLeaveThePendingAttributionAsItWasAndNeedTheirView)
{
    const Author writer{Author::Kind::ai, QStringLiteral("Writer"), std::nullopt};
    const std::vector<std::function<void(EditorController&)>> commands = {
        [](EditorController& c) { c.toggleInline(QStringLiteral("**")); },
        [](EditorController& c) { c.wrap(QStringLiteral("["), QStringLiteral("](url)"), QStringLiteral("x"), 2, 3); },
        [](EditorController& c) { c.setHeadingLevel(2); },
        [](EditorController& c) { c.apply({QStringLiteral("> "), {0, 0}, {2, 0}}); },
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        CommandsOverView c(QStringLiteral("word"), {0, 4});
        // The word belongs to the writer while the pending attribution names the owner. With two
        // different authors, the checks can tell which one a command used and whether it put the
        // pending one back.
        c.tracker->reset(Authorship({AuthorRun{{0, 4}, writer}}));
        c.tracker->setAttribution(Authorship::Attribution(Authorship::Owner{}));
        commands[i](c.controller);
        // Makes sure the command really edited the text. A command that did nothing would leave
        // the attribution alone too, and the checks below would prove nothing.
        ASSERT_NE(c.view.string(), QStringLiteral("word"));
        ASSERT_TRUE(c.tracker->attribution().has_value());
        EXPECT_TRUE(std::holds_alternative<Authorship::Owner>(*c.tracker->attribution()));
        // A marker put before the word takes the word's author, not the pending owner.
        if (i >= 2) {
            EXPECT_EQ(c.tracker->authorship().author(0), writer);
        }
    }
    // This controller has no text view. The calls have no result to compare; they pass by
    // returning without touching a view.
    EditorController alone;
    alone.toggleInline(QStringLiteral("**"));
    alone.setHeadingLevel(1);
    alone.wrap(QStringLiteral("["), QStringLiteral("]"), QStringLiteral("x"), 0, 0);
    alone.apply({QStringLiteral("x"), {0, 0}, {1, 0}});
}
