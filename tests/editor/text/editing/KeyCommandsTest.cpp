#include "EditTestSupport.h"

#include "editor/text/editing/MarkdownFormatting.h"

#include <gtest/gtest.h>

using namespace zav;
using zav::test::u8;
using namespace zav::MarkdownFormatting;
using zav::test::applied;
using zav::test::parseMarked;

TEST(ReturnKey, ContinuesAndEndsListsAndQuotes)
{
    struct Case {
        const char* before;
        const char* after;
    };
    // A new item repeats the marker, counts numbers up and starts a task unchecked, while Return
    // on an empty item removes its marker. With the caret in or before the marker nothing happens.
    // A list inside a quote continues only the quote. The nine-digit limit applies to the number
    // read, not to the one written: 999999999 still yields 1000000000.
    const Case cases[] = {
        {"- item‸", "- item\n- ‸"},
        {"  * item‸", "  * item\n  * ‸"},
        {"3) item‸", "3) item\n4) ‸"},
        {"9. item‸\nnext", "9. item\n10. ‸\nnext"},
        {"- [x] done‸", "- [x] done\n- [ ] ‸"},
        {"- it‸em", "- it\n- ‸em"},
        {"- ‸", "‸"},
        {"a\n1. ‸\nb", "a\n‸\nb"},
        {"-‸ item", "<none>"},
        {"‸- item", "<none>"},
        {"plain‸", "<none>"},
        {"> quoted‸", "> quoted\n> ‸"},
        {"> > nested‸", "> > nested\n> > ‸"},
        {">>deep‸", ">>deep\n>>‸"},
        {"> ‸", "‸"},
        {"> > ‸", "‸"},
        {"> - item in quote‸", "> - item in quote\n> ‸"},
        {"***‸***", "***\n‸"},
        {"___‸___", "___\n‸"},
        {"**‸**", "<none>"},
        {"***‸", "<none>"},
        // Numbers longer than nine digits are text, never a list to count on.
        {"9223372036854775807. x‸", "<none>"},
        {"1234567890. x‸", "<none>"},
        {"999999999. x‸", "999999999. x\n1000000000. ‸"},
        {"- item‸\r\nnext", "- item\n- ‸\r\nnext"},
        {"- ‸\r\n", "‸\r\n"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, continueBlockOnReturn(input.text, input.selection.location)), u8(c.after)) << c.before;
    }
}

TEST(ReturnKey, ContinuesAQuoteOnLinesWithoutMarkers)
{
    const auto input = parseMarked(u8("intro\n> first\n> > second\nlazy line‸\nafter"));
    // The range covers 6 to 36 and the caret is at 34, so the lazy line counts as quoted. It takes
    // its markers from the line just above, "> > ", not from the first line of the quote. The
    // range {6, 10} further down ends at 16, before the caret.
    const TextRange quote{6, 30};
    EXPECT_EQ(applied(input.text, continueBlockOnReturn(input.text, input.selection.location, quote)),
              u8("intro\n> first\n> > second\nlazy line\n> > ‸\nafter"));
    // Without the quote range the line is plain text.
    EXPECT_EQ(applied(input.text, continueBlockOnReturn(input.text, input.selection.location)), "<none>");
    // A quote range that ends before the caret does not count.
    EXPECT_EQ(applied(input.text, continueBlockOnReturn(input.text, input.selection.location, TextRange{6, 10})), "<none>");
}

TEST(ReturnKey, OutOfRangeCaretGivesNothing)
{
    // The text has six characters, so 6 is the last valid caret and 7 the first invalid one.
    for (qsizetype caret : {qsizetype(-1), qsizetype(7), qsizetype(100)})
        EXPECT_EQ(applied("- item", continueBlockOnReturn("- item", caret)), "<none>") << caret;
    // A quote range that overshoots both ends does no harm; the line continues by its own marker.
    EXPECT_EQ(applied("- item", continueBlockOnReturn("- item", 6, TextRange{-5, 100})), u8("- item\n- ‸"));
}

TEST(ReturnKey, ThematicBreakNeedsThreeMarksBeforeTheCaret)
{
    // The arguments are the line, where it starts in the text, and the caret in the whole text: 5
    // - 2 leaves three characters before the caret. Nothing follows them here, so the line is
    // finished and Return stays ordinary.
    EXPECT_EQ(applied("x\n***", thematicBreakOnReturn(u"***", 2, 5)), "<none>");
    EXPECT_EQ(applied("x\n*** **", thematicBreakOnReturn(u"*** **", 2, 5)), "<none>");
    EXPECT_EQ(applied("x\n  ****  **", thematicBreakOnReturn(u"  ****  **", 2, 8)), "<none>");
    // Three marks stand before the caret and one after it; the one after is dropped and the caret
    // moves to a new line.
    EXPECT_EQ(applied("x\n****", thematicBreakOnReturn(u"****", 2, 5)), u8("x\n***\n‸"));
    EXPECT_EQ(applied("x\n*_**", thematicBreakOnReturn(u"*_**", 2, 5)), "<none>");
}

TEST(BackspaceKey, RemovesAnEmptyQuoteLineWithItsLineBreak)
{
    struct Case {
        const char* before;
        const char* after;
    };
    // A CR LF goes as one line break, and nested markers go together. The first line has no break
    // before it to remove, so it gives no edit. Neither does a caret ahead of a trailing space,
    // nor a marker indented by four spaces.
    const Case cases[] = {
        {"a\n> ‸", "a‸"},
        {"a\r\n> ‸", "a‸"},
        {"a\n> > ‸\nb", "a‸\nb"},
        {"\n>‸", "‸"},
        {"> ‸", "<none>"},
        {"a\n> x‸", "<none>"},
        {"a\n>‸ ", "<none>"},
        {"a\n    > ‸", "<none>"},
        {"‸", "<none>"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, backspaceEmptyQuoteLine(input.text, input.selection.location)), u8(c.after)) << c.before;
    }
}

TEST(TabKeys, IndentAndOutdentListItems)
{
    struct Case {
        const char* before;
        bool outdent;
        const char* after;
    };
    // With a width of 4, outdenting takes up to four spaces or one tab: six spaces leave two, and
    // two spaces leave none. The caret moves along with its text.
    const Case cases[] = {
        {"- it‸em", false, "    - it‸em"},
        {"    - it‸em", true, "- it‸em"},
        {"      - it‸em", true, "  - it‸em"},
        {"\t\t- it‸em", true, "\t- it‸em"},
        {"- it‸em", true, "- it‸em"},
        {"  ‸- item", true, "‸- item"},
        {"plain‸", false, "<none>"},
        {"a\n1. ‸", false, "a\n    1. ‸"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, indentListItem(input.text, input.selection.location, 4, c.outdent)), u8(c.after)) << c.before;
    }
    // Shift-Tab on a list line without indentation still consumes the key.
    const auto unchanged = indentListItem("- item", 3, 4, true);
    // The next line dereferences the result, so a missing edit must stop the test here.
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, (Edit{QString(), {0, 0}, {3, 0}}));
    EXPECT_FALSE(indentListItem("- item", 7, 4, false));
}

TEST(TabKeys, ShiftSelectedLines)
{
    struct Case {
        const char* before;
        bool outdent;
        const char* after;
    };
    // Whole lines shift even when the selection starts in the middle of one, and blank lines get
    // no indentation. A selection at the start of a line stays on the text and does not grow over
    // the new spaces. If it covered only removed spaces, it shrinks to a caret. Outdenting lines
    // without indentation gives no edit, unlike the list command.
    const Case cases[] = {
        {"a «b\nc» d", false, "    a «b\n    c» d"},
        {"«a\n\nb»", false, "    «a\n\n    b»"},
        {"    «a\n  b\n\tc\nd»", true, "«a\nb\nc\nd»"},
        {"  a«b»", true, "a«b»"},
        {"«  »ab", true, "‸ab"},
        {"«a\nb»", true, "<none>"},
        {"«\n\n»", false, "<none>"},
        {"x\n«  y\n»z", true, "x\n«y\n»z"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, shiftLines(input.text, input.selection, 4, c.outdent)), u8(c.after)) << c.before;
    }
    // The selection would end at 6 in a text of three characters.
    EXPECT_FALSE(shiftLines("abc", {1, 5}, 4, false));
}

TEST(CodeKeys, BackspaceDeletesPairsAndSoftTabs)
{
    struct Case {
        const char* before;
        bool pairing;
        const char* after;
    };
    // In leading spaces Backspace goes back to the previous multiple of 4, so 6 becomes 4 and 8
    // becomes 4. Where only one space would go, as with 5, the command declines, and it does so
    // after other text too. A pair is deleted only with pairing on, the caret between its halves
    // and both halves matching.
    const Case cases[] = {
        {"      ‸", true, "    ‸"},
        {"        ‸", true, "    ‸"},
        {" ‸", true, "<none>"},
        {"     ‸", true, "<none>"},
        {"x   ‸", true, "<none>"},
        {"a\n   ‸", true, "a\n‸"},
        {"f(‸)", true, "f‸"},
        {"f(‸)", false, "<none>"},
        {"[‸]", true, "‸"},
        {"'‸'", true, "‸"},
        {"`‸`", true, "‸"},
        {"(‸]", true, "<none>"},
        {"‸()", true, "<none>"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, codeBackspace(input.text, input.selection.location, 4, c.pairing)), u8(c.after)) << c.before;
    }
    EXPECT_FALSE(codeBackspace("ab", 3, 4, true));
}

TEST(CodeKeys, ReturnKeepsAndDeepensIndentation)
{
    struct Case {
        const char* before;
        const char* after;
    };
    // An opening bracket or a colon before the caret adds one level: two spaces become six. A
    // closer directly after the caret moves to its own line at the old indentation, but a space in
    // between keeps it behind the caret. A line with neither indentation nor an opener gives no
    // edit.
    const Case cases[] = {
        {"  if (x) {‸}", "  if (x) {\n      ‸\n  }"},
        {"f(‸)", "f(\n    ‸\n)"},
        {"list = [‸", "list = [\n    ‸"},
        {"def f():‸", "def f():\n    ‸"},
        {"  x = 1‸", "  x = 1\n  ‸"},
        {"\tx‸", "\tx\n\t‸"},
        {"x‸", "<none>"},
        {"  {‸ }", "  {\n      ‸ }"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, codeNewline(input.text, input.selection.location, 4)), u8(c.after)) << c.before;
    }
}

TEST(CodeKeys, ReturnClosesAFreshFence)
{
    struct Case {
        const char* before;
        const char* after;
    };
    // The closing fence copies the indentation, the mark, its count and the line ending of the
    // opening one. There is no edit if the fence is already closed, if the caret is not at the end
    // of the line, or if the line opens no fence: two marks, four spaces of indentation, or a
    // backtick in the info text.
    const Case cases[] = {
        {"```swift‸", "```swift\n‸\n```"},
        {"  ~~~~‸\ntext", "  ~~~~\n  ‸\n  ~~~~\ntext"},
        {"```swift‸\r\n", "```swift\r\n‸\r\n```\r\n"},
        {"```swift‸\ncode\n```", "<none>"},
        {"```sw‸ift", "<none>"},
        {"``‸", "<none>"},
        {"    ```‸", "<none>"},
        {"```a`b‸", "<none>"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, closeFenceOnReturn(input.text, input.selection.location)), u8(c.after)) << c.before;
    }
    EXPECT_FALSE(closeFenceOnReturn("```", 4));
}

TEST(CodeKeys, ClosingBracketOnABlankLineDedentsFirst)
{
    struct Case {
        const char* before;
        const char* typed;
        const char* after;
    };
    // The bracket lands one level back, on a multiple of 4: from 8 or 6 spaces to 4, from 4 to 0,
    // and from two tabs to one. Spaces after the caret stay. Other text on the line, no
    // indentation, or anything typed but one closing bracket gives no edit.
    const Case cases[] = {
        {"        ‸", "}", "    }‸"},
        {"      ‸", "]", "    ]‸"},
        {"    ‸", ")", ")‸"},
        {"\t\t‸", "}", "\t}‸"},
        {"a\n    ‸\nb", "}", "a\n}‸\nb"},
        {"    ‸  ", "}", "}‸  "},
        {"  x ‸", "}", "<none>"},
        {"‸", "}", "<none>"},
        {"    ‸", "x", "<none>"},
        {"    ‸", "}}", "<none>"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        EXPECT_EQ(applied(input.text, skipClosingBracket(input.text, input.selection.location, u8(c.typed), 4)), u8(c.after))
            << c.before << " typing " << c.typed;
    }
    EXPECT_FALSE(skipClosingBracket("    ", 5, "}", 4));
}
