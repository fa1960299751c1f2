/*
 * Throws random Markdown fragments and random, often invalid, positions at the editing commands
 * and checks that what they return stays within bounds. Each round builds one text, draws a caret,
 * a selection, an indent width and a flag, and hands them to the commands in turn, without
 * applying any edit. Whether an edit is the right one is not tested here, only that it could be
 * applied. Some read-only queries at the end are merely run, with their results dropped.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/AutoPair.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "editor/text/editing/WikiCompletion.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

using namespace zav;
using namespace zav::MarkdownFormatting;

namespace {

// Every edit must replace a stretch of the text and leave a selection inside the changed text,
// whatever caret or selection the caller passes (callers can hold stale positions).
::testing::AssertionResult staysInside(const QString& text, const std::optional<Edit>& edit)
{
    // Declining to edit is a valid answer for any input.
    if (!edit)
        return ::testing::AssertionSuccess();
    // Negative lengths are tested on their own, because they could pull the end back inside the
    // text and hide a bad range.
    if (edit->range.location < 0 || edit->range.length < 0 || edit->range.end() > text.size())
        return ::testing::AssertionFailure() << "range " << edit->range.location << "," << edit->range.length << " outside "
                                             << text.size();
    // The selection refers to the text after the edit, so it is measured against the new length:
    // replacing 2 of 5 characters with 3 allows ends up to 6.
    const qsizetype newLength = text.size() - edit->range.length + edit->replacement.size();
    if (edit->selection.location < 0 || edit->selection.length < 0 || edit->selection.end() > newLength)
        return ::testing::AssertionFailure() << "selection " << edit->selection.location << "," << edit->selection.length
                                             << " outside " << newLength;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(EditBounds, EveryCommandEditsInsideTheText)
{
    // The pieces include half-open markers, different line endings, a character of two UTF-16
    // units, a combining accent and a list number of ten digits, so a caret can land between CR
    // and LF or inside a character.
    const QStringList pieces{"- ",   "* [x] ", "1. ",  "12) ", "> ",      "> > ",    "## ",  "#",    "**",    "*",   "__",
                             "==",   "`",      "```",  "~~~",  "\n",      "\r\n",    "\r",   "\t",   "    ",  " ",   "word",
                             "[a](", ")",      "<",    ">",    "http://", "\\",      "{",    "}",    "(",     "[[",  ":",
                             "tada", "|",      "#",    "^",    "\U0001F31F", "e\u0301", "\u2028", "\v", "9999999999. "};
    // The fixed seed makes a failing round come up again on the next run. Adding, removing or
    // reordering a pick changes all the rounds after it.
    std::mt19937 random(7122);
    // Returns 0 to n - 1, so n must be at least 1; the calls that use the text length add to it
    // because the text may be empty.
    const auto pick = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const qsizetype count = pick(14);
        for (qsizetype i = 0; i < count; ++i)
            text += pieces[pick(pieces.size())];
        // The caret runs from three before the text to three past it: for a text of 5, pick(12) -
        // 3 gives -3 to 8.
        const qsizetype caret = pick(text.size() + 7) - 3;
        // About one selection in six may be as long as the text and more; the others cover 0 to 3
        // units.
        const TextRange selection{caret, pick(6) == 0 ? pick(text.size() + 5) : pick(4)};
        // Widths run from -1 to 4, so zero and negative indents are tried too.
        const int indent = int(pick(6)) - 1;
        const bool flag = pick(2) == 0;
        SCOPED_TRACE(text.toStdString() + " caret " + std::to_string(caret) + " length " + std::to_string(selection.length));

        EXPECT_TRUE(staysInside(text, toggleWrap(text, selection, "**", "**")));
        // The two markers differ in length, 2 and 1 UTF-16 units, which would expose code that
        // uses one length for both.
        EXPECT_TRUE(staysInside(text, toggleWrap(text, selection, "\U0001F31F", "`")));
        EXPECT_TRUE(staysInside(text, toggleLinePrefix(text, selection, "- ")));
        EXPECT_TRUE(staysInside(text, toggleLinePrefix(text, selection, "1. ")));
        EXPECT_TRUE(staysInside(text, toggleLinePrefix(text, selection, "## ")));
        EXPECT_TRUE(staysInside(text, adjustHeadingLevel(text, caret, selection.length, int(pick(5)) - 2)));
        EXPECT_TRUE(staysInside(text, toggleTask(text, caret)));
        // The quote range is drawn apart from the caret, so it may miss the caret or run past the
        // end of the text.
        EXPECT_TRUE(staysInside(text, continueBlockOnReturn(text, caret, TextRange{pick(text.size() + 2), pick(text.size() + 2)})));
        EXPECT_TRUE(staysInside(text, backspaceEmptyQuoteLine(text, caret)));
        EXPECT_TRUE(staysInside(text, indentListItem(text, caret, indent, flag)));
        EXPECT_TRUE(staysInside(text, shiftLines(text, selection, indent, flag)));
        EXPECT_TRUE(staysInside(text, codeBackspace(text, caret, indent, flag)));
        EXPECT_TRUE(staysInside(text, codeNewline(text, caret, indent)));
        EXPECT_TRUE(staysInside(text, closeFenceOnReturn(text, caret)));
        EXPECT_TRUE(staysInside(text, skipClosingBracket(text, caret, "}", indent)));
        EXPECT_TRUE(staysInside(text, EmojiCompletion::colonReplacement(text, caret)));
        if (const auto token = WikiCompletion::token(text, caret)) {
            EXPECT_TRUE(staysInside(text, WikiCompletion::completionEdit(text, *token, "Entry")));
        }

        // The read-only commands answer within the text too.
        if (const auto found = link(text, caret)) {
            EXPECT_LE(found->range.end(), text.size());
            EXPECT_GE(found->urlRange.location, found->range.location);
            EXPECT_LE(found->urlRange.end(), found->range.end());
        }
        // The parts of a fence must keep their order: the info ends before the content starts, and
        // the content ends within the fence.
        for (const CodeFence& fence : codeFences(text)) {
            EXPECT_LE(fence.range.end(), text.size());
            EXPECT_LE(fence.contentRange.end(), fence.range.end());
            EXPECT_GE(fence.contentRange.location, fence.infoRange.end());
        }
        (void)isWrapped(text, selection, "*");
        (void)hasLinePrefix(text, selection, "> ");
        (void)headingLevel(text, caret);
        (void)isInCodeFence(text, caret);
        (void)AutoPair::decide(text, {caret, selection.length}, "`", flag, QStringLiteral("rust"));
        (void)AutoPair::decide(text, {caret, 0}, "'", flag, std::nullopt);
        (void)AutoPair::decide(text, {caret, 0}, "*", flag, std::nullopt);
    }
}
