/*
 * Checks what the editor controller publishes about the place of the caret or selection: its
 * format and the link, wiki link, code fence or table there. The tests set a text and a selection
 * on a plain text view, call refresh, and read the controller's observable fields. Nothing is read
 * before refresh, since that call works the fields out. The last test counts change signals, to
 * show that a repeated refresh is silent, and then destroys the view under the controller.
 */
#include "editor/commands/EditorController.h"

#include "editor/tables/EditorPopover.h"
#include "platform/text/TextView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace zav;
using Format = EditorController::SelectionFormat;

namespace {

// A controller over a plain text view holding `text` with `selection`.
struct ControllerOverView {
    // Held by pointer so that a test can destroy the view while the controller lives on.
    std::unique_ptr<TextView> view = std::make_unique<TextView>();
    EditorController controller;

    explicit ControllerOverView(const QString& text, TextRange selection = {0, 0})
    {
        view->setPlainText(text);
        view->setSelectedRange(selection);
        controller.textView = view.get();
    }
};

// Builds an expected format from pointers to its flags, so a row names only what is on and the
// rest keeps its default.
Format formatWith(std::initializer_list<bool Format::*> flags, int level = 0)
{
    Format f;
    for (bool Format::*flag : flags)
        f.*flag = true;
    f.headingLevel = level;
    return f;
}

} // namespace

TEST(EditorControllerState, TheSelectionFormatNamesWhatWrapsAndPrefixesTheSelection)
{
    struct FormatRow {
        const char* what;
        QString text;
        TextRange selection;
        Format expected;
    };
    // Inline formats need a selection: a caret inside bold text reports nothing, while the bold
    // word does, with or without its markers selected. Line formats also work for a caret, as in
    // "## T" at 3. A list or quote must hold for each selected line, so a blank line between two
    // items gives no list. The heading level is the number of hashes before a space: seven give 7,
    // and "##T" gives none.
    const FormatRow rows[] = {
        {"caret between bold markers", "a **bold** b", {6, 0}, {}},
        {"word inside bold markers", "a **bold** b", {4, 4}, formatWith({&Format::strong})},
        {"bold word with its markers", "a **bold** b", {2, 8}, formatWith({&Format::strong})},
        {"one star each side", "a *it* b", {2, 4}, formatWith({&Format::emphasis})},
        {"strike", "~~s~~", {2, 1}, formatWith({&Format::strike})},
        {"code", "`c`", {0, 3}, formatWith({&Format::code})},
        {"highlight", "x ==h== y", {4, 1}, formatWith({&Format::highlight})},
        {"three bullets", "- a\n* b\n+ c", {0, 11}, formatWith({&Format::bulletList})},
        {"open and ticked tasks", "- [ ] a\n- [x] b", {0, 15}, formatWith({&Format::taskList})},
        {"dot and parenthesis", "1. a\n2) b", {0, 9}, formatWith({&Format::orderedList})},
        {"a blank line between items", "- a\n\n- b", {0, 8}, {}},
        {"quoted lines", "> a\n> b", {0, 7}, formatWith({&Format::quote})},
        {"two hashes and a space", "## T", {3, 0}, formatWith({}, 2)},
        {"two hashes on the word", "##T", {3, 0}, {}},
        {"seven hashes", "####### T", {8, 0}, formatWith({}, 7)},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerOverView c(row.text, row.selection);
        c.controller.refresh();
        EXPECT_EQ(c.controller.selectionFormat.get(), row.expected);
        EXPECT_EQ(c.controller.hasSelection.get(), row.selection.length > 0);
    }
}

TEST(EditorControllerState, WikiLinksAreFoundRightAfterTheirBracketsInDocumentOffsets)
{
    // The links stand on the second and third lines, so offsets counted from the line's start
    // would be wrong. The first link begins at 6 + 4 = 10 in the document but at 4 in its line.
    const QString text = QStringLiteral("intro\nsee [[Note]] now\nend [[Other|alias]]");
    struct WikiRow {
        const char* what;
        qsizetype caret;
        std::optional<QString> target;
        qsizetype start;
    };
    // The position just past the closing brackets, 18 here. A caret there still belongs to the
    // link, and one at 19 does not.
    const qsizetype firstEnd = text.indexOf(u"]]") + 2;
    const WikiRow rows[] = {
        {"inside the first", text.indexOf(u"Note"), QStringLiteral("Note"), 10},
        {"right after the first's brackets", firstEnd, QStringLiteral("Note"), 10},
        {"a space after it", firstEnd + 1, std::nullopt, 0},
        {"at the end of the text", text.size(), QStringLiteral("Other"), text.indexOf(u"[[Other")},
        {"on a line without links", 2, std::nullopt, 0},
    };
    for (const WikiRow& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerOverView c(text, {row.caret, 0});
        c.controller.refresh();
        const std::optional<WikiLink>& link = c.controller.wikiLinkUnderCursor.get();
        // Fatal, so that the lines below read a link only where the row expects one.
        ASSERT_EQ(link.has_value(), row.target.has_value());
        if (!link)
            continue;
        EXPECT_EQ(link->reference.target, *row.target);
        EXPECT_EQ(link->range.location, row.start);
        // The label is the part after the bar when there is one, so "[[Other|alias]]" has the
        // target "Other" but the label "alias".
        EXPECT_EQ(text.mid(link->labelRange.location, link->labelRange.length),
            row.target == QStringLiteral("Other") ? QStringLiteral("alias") : QStringLiteral("Note"));
        // The syntax ranges have to stay within the link's own range, in the same document
        // offsets.
        for (const TextRange& syntax : link->syntaxRanges)
            EXPECT_TRUE(syntax.location >= link->range.location && syntax.end() <= link->range.end());
    }
}

TEST(EditorControllerState, LinksFencesAndTablesUnderTheCaret)
{
    {
        SCOPED_TRACE("an unclosed final fence, caret at the very end");
        // With no closing fence the code runs to the end of the text, so a caret after the last
        // character is still inside it.
        const QString text = QStringLiteral("text\n```js\nlet a");
        ControllerOverView c(text, {text.size(), 0});
        c.controller.refresh();
        ASSERT_TRUE(c.controller.fenceUnderCursor.get());
        EXPECT_EQ(c.controller.fenceUnderCursor.get()->language, QStringLiteral("js"));
    }
    {
        SCOPED_TRACE("a link under the caret");
        const QString text = QStringLiteral("go [there](b.md) now");
        ControllerOverView c(text, {6, 0});
        c.controller.refresh();
        ASSERT_TRUE(c.controller.linkUnderCursor.get());
        EXPECT_EQ(c.controller.linkUnderCursor.get()->url, QStringLiteral("b.md"));
        EXPECT_FALSE(c.controller.fenceUnderCursor.get());
    }
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
    // The first "2" in the text is in the last row's second cell.
    const qsizetype inSecondCell = table.indexOf(u'2');
    {
        SCOPED_TRACE("an editable view in a table");
        ControllerOverView c(table, {inSecondCell, 0});
        c.controller.refresh();
        ASSERT_TRUE(c.controller.tableUnderCursor.get());
        // Both numbers count from 0. The header is row 0 and the line of dashes is not counted, so
        // the row below it is 1, as is the second column.
        EXPECT_EQ(c.controller.tablePositionUnderCursor.get(), (EditorController::TablePosition{1, 1}));
    }
    {
        SCOPED_TRACE("a read-only view in a table");
        ControllerOverView c(table, {inSecondCell, 0});
        // The caret has not moved; only the view's editability differs from the case above, and
        // that alone withholds the table.
        c.view->setEditable(false);
        c.controller.refresh();
        EXPECT_FALSE(c.controller.tableUnderCursor.get());
        EXPECT_FALSE(c.controller.tablePositionUnderCursor.get());
    }
}

TEST(EditorControllerState, ARepeatPublishesNothingAndAGoneViewClearsAllButThePicker)
{
    // One selection that sets several fields together: it is bold, not empty, and inside a table
    // cell.
    const QString text = QStringLiteral("| a |\n|---|\n| [[N]] **x** |\n");
    ControllerOverView c(text, {text.indexOf(u'x'), 1});
    QSignalSpy changes(&c.controller, &ObservableObject::fieldChanged);
    c.controller.refresh();
    EXPECT_GE(changes.count(), 4); // table, position, selection and format at least
    ASSERT_TRUE(c.controller.tableUnderCursor.get());
    EXPECT_TRUE(c.controller.selectionFormat.get().strong);

    // Drops the signals of the first refresh, so the count below belongs to the second one alone.
    changes.clear();
    c.controller.refresh();
    EXPECT_EQ(changes.count(), 0);

    EditorPopover picker;
    c.controller.tablePicker.set(&picker);
    // The test does not reset the controller's view, so refresh has to notice by itself that it is
    // gone.
    c.view.reset();
    c.controller.refresh();
    EXPECT_FALSE(c.controller.linkUnderCursor.get());
    EXPECT_FALSE(c.controller.fenceUnderCursor.get());
    EXPECT_FALSE(c.controller.tableUnderCursor.get());
    EXPECT_FALSE(c.controller.tablePositionUnderCursor.get());
    EXPECT_FALSE(c.controller.wikiLinkUnderCursor.get());
    EXPECT_EQ(c.controller.selectionFormat.get(), Format{});
    EXPECT_FALSE(c.controller.hasSelection.get());
    // The picker is set from outside and not worked out from the text, so refresh leaves it in
    // place.
    EXPECT_EQ(c.controller.tablePicker.get(), &picker);
}
