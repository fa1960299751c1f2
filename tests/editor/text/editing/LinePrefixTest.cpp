/*
 * Checks the edits that change the start of a line: toggling list, quote and heading prefixes,
 * shifting heading levels, flipping task boxes and numbering headings. Most cases are strings in
 * which « and » enclose the selection and ‸ marks the caret. parseMarked turns such a string into
 * plain text plus a selection, the function under test returns an edit without touching the text,
 * and applied renders the outcome in the same notation. One string comparison therefore covers
 * both the new text and the place where the selection ends up.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/MarkdownFormatting.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::MarkdownFormatting;
using zav::test::applied;
using zav::test::parseMarked;

// The toggle decides for the touched lines as a whole: when each of them already has the prefix it
// is taken off, otherwise each line gets it and an older marker is replaced. That is why a quoted
// line followed by a plain one ends with both quoted instead of swapped.
TEST(LinePrefix, ToggleAddsReplacesAndRemoves)
{
    struct Case {
        const char* before;
        const char* prefix;
        const char* after;
    };
    // A selection that ends at the very start of a line leaves that line out: with a and b
    // selected up to the start of c, c gets no quote mark and the new selection stops before the
    // line break. A caret inside a removed prefix falls back to the line start. An indent goes
    // together with its marker, so an indented bullet becomes "1. indented" at the margin.
    const Case cases[] = {
        {"«a\nb\nc»", "- ", "«- a\n- b\n- c»"},
        {"«- a\n- b\n- c»", "- ", "«a\nb\nc»"},
        {"«- a\n* b\n+ c»", "1. ", "«1. a\n2. b\n3. c»"},
        {"«7. a\n9. b»", "1. ", "«a\nb»"},
        {"«- a\n- b»", "- [ ] ", "«- [ ] a\n- [ ] b»"},
        {"«- [ ] a\n- [x] b»", "- [ ] ", "«a\nb»"},
        {"«> a\nb»", "> ", "«> a\n> b»"},
        {"«  - indented»", "1. ", "«1. indented»"},
        {"«  - indented»", "- ", "«indented»"},
        {"## Ti‸tle", "# ", "# Ti‸tle"},
        {"Ti‸tle", "## ", "## Ti‸tle"},
        {"# Ti‸tle", "# ", "Ti‸tle"},
        {"#‸ Title", "# ", "‸Title"},
        {"‸", "- ", "- ‸"},
        {"x\n«a\nb\n»c", "> ", "x\n«> a\n> b»\nc"},
        {"«one\n»", "- ", "«- one»\n"},
        {"a\n‸b\nc", "> ", "a\n> ‸b\nc"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(QString::fromUtf8(c.before));
        const Edit edit = toggleLinePrefix(input.text, input.selection, c.prefix);
        EXPECT_EQ(applied(input.text, edit), QString::fromUtf8(c.after)) << c.before << " with " << c.prefix;
    }
}

TEST(LinePrefix, ToggleTwiceRoundTrips)
{
    const char* prefixes[] = {"- ", "1. ", "- [ ] ", "> ", "# ", "### "};
    // The last text has unselected lines on both sides, so an edit that reached too far would show
    // in the final comparison.
    const char* texts[] = {"«one\ntwo\nthree»", "«single»", "a\n«b\nc»\nd"};
    for (const char* prefix : prefixes)
        for (const char* marked : texts) {
            const auto input = parseMarked(QString::fromUtf8(marked));
            const Edit on = toggleLinePrefix(input.text, input.selection, prefix);
            QString text = input.text;
            // The edit is applied by hand because the next calls need the plain text. on.selection
            // counts positions in the edited text, so it fits only after this replacement.
            text.replace(on.range.location, on.range.length, on.replacement);
            EXPECT_TRUE(hasLinePrefix(text, on.selection, prefix)) << marked << prefix;
            const Edit off = toggleLinePrefix(text, on.selection, prefix);
            text.replace(off.range.location, off.range.length, off.replacement);
            EXPECT_EQ(text, input.text) << marked << prefix;
        }
}

TEST(LinePrefix, HasLinePrefixByKind)
{
    struct Case {
        const char* text;
        const char* prefix;
        bool expected;
    };
    // Bullets match each other whatever their sign, and numbers match whatever their value or
    // delimiter, but a task is not a bullet. A heading must have the exact level, a quote needs
    // its space, and the empty prefix is present on any selection tried here.
    const Case cases[] = {
        {"«- a\n* b\n+ c»", "- ", true},
        {"«- a\nb»", "- ", false},
        {"«3. a\n4) b»", "1. ", true},
        {"«- a»", "1. ", false},
        {"«- [ ] a\n- [x] b»", "- [ ] ", true},
        {"«- [ ] a»", "- ", false},
        {"«1. a»", "- ", false},
        {"«> a\n> b»", "> ", true},
        {"«> a\n>b»", "> ", false},
        {"## ‸x", "## ", true},
        {"### ‸x", "## ", false},
        {"«- a»", "", true},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(QString::fromUtf8(c.text));
        EXPECT_EQ(hasLinePrefix(input.text, input.selection, c.prefix), c.expected) << c.text << " / " << c.prefix;
    }
}

TEST(LinePrefix, NumberedPrefixRenumbers)
{
    // The second argument is a zero-based index, so the number written is the index plus one. The
    // digits passed in are ignored and the delimiter is kept: "7) " at index 2 gives "3) ". A
    // prefix without a number comes back unchanged.
    EXPECT_EQ(numberedPrefix("1. ", 0), "1. ");
    EXPECT_EQ(numberedPrefix("7) ", 2), "3) ");
    EXPECT_EQ(numberedPrefix("10. ", 9), "10. ");
    EXPECT_EQ(numberedPrefix("- ", 4), "- ");
}

TEST(HeadingLevel, AdjustsWithinOneToSix)
{
    struct Case {
        const char* before;
        int delta;
        const char* after;
    };
    // The target level is clamped to zero through six, with zero meaning plain text, and no edit
    // results when the level stays the same. The caret moves with the hashes but not past the line
    // start: at offset 3 in a level three heading, a delta of -2 puts it at offset 1.
    const Case cases[] = {
        {"###### Six‸", 1, "<none>"},
        {"# One‸", -1, "One‸"},
        {"Pl‸ain", 1, "# Pl‸ain"},
        {"Plain‸", -1, "<none>"},
        {"## T‸wo", 1, "### T‸wo"},
        {"## T‸wo", -1, "# T‸wo"},
        {"#‸## Three", -1, "‸## Three"},
        {"###‸ Three", -2, "#‸ Three"},
        {"##‸# Three", -3, "‸Three"},
        {"a\n## «Two» x\nb", 2, "a\n#### «Two» x\nb"},
        {"## «Tw»o", -5, "«Tw»o"},
        {"#### Four‸", 10, "###### Four‸"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(QString::fromUtf8(c.before));
        const auto edit = adjustHeadingLevel(input.text, input.selection.location, input.selection.length, c.delta);
        EXPECT_EQ(applied(input.text, edit), QString::fromUtf8(c.after)) << c.before << " by " << c.delta;
    }
    // A location or selection beyond the text is clamped to it.
    EXPECT_EQ(applied("# x", adjustHeadingLevel("# x", 40, 5, 1)), QString::fromUtf8("## x‸"));
    // The selection is cut to offsets 1 to 3 of the text, and the added hash then moves both ends
    // by one, giving 2 to 4.
    EXPECT_EQ(applied("# x", adjustHeadingLevel("# x", 1, 50, 1)), QString::fromUtf8("##« x»"));
}

TEST(HeadingLevel, ReadsTheCaretLine)
{
    EXPECT_EQ(headingLevel("## x", 0), 2);
    // Reading does not stop at six as adjusting does, so nine hashes count as nine. A location
    // beyond the text stands for its last line, which is why offset 99 gives different answers
    // below.
    EXPECT_EQ(headingLevel("a\n######### nine", 3), 9);
    EXPECT_EQ(headingLevel("#x", 1), 0);
    EXPECT_EQ(headingLevel("# x\nplain", 99), 0);
    EXPECT_EQ(headingLevel("plain\n# x", 99), 1);
}

TEST(ToggleTask, ClicksOnTheBoxFlipIt)
{
    const QString unchecked = "- [ ] task";
    // The loop includes the offset equal to the size, since a caret can stand after the last
    // character.
    for (qsizetype at = 0; at <= unchecked.size(); ++at) {
        // The box covers offsets 2 to 4, and offset 5, just behind the closing bracket, still
        // counts as a hit.
        const bool onBox = at >= 2 && at <= 5;
        const auto edit = toggleTask(unchecked, at);
        EXPECT_EQ(edit.has_value(), onBox) << at;
        if (edit) {
            EXPECT_EQ(applied(unchecked, edit), QString::fromUtf8("- [x]‸ task"));
        }
    }
    // Offset 7 is the X itself on the second line. A capital X counts as checked, and the indent
    // and the star survive the flip.
    EXPECT_EQ(applied("a\n  * [X] done", toggleTask("a\n  * [X] done", 7)), QString::fromUtf8("a\n  * [ ]‸ done"));
    // Offset 8 is the empty line after the line break, so the task above it must not be flipped.
    EXPECT_EQ(applied("- [x] a\n", toggleTask("- [x] a\n", 8)), "<none>");
    EXPECT_EQ(applied("- [ ] a", toggleTask("- [ ] a", 8)), "<none>");
    EXPECT_EQ(applied("- plain", toggleTask("- plain", 3)), "<none>");
    EXPECT_EQ(applied("", toggleTask("", 0)), "<none>");
}

TEST(HeadingNumbers, CountPerLevelAndShowSkippedLevelsAsZero)
{
    // A type local to this test works as input, so headingNumbers depends only on the members
    // level and range.
    struct Heading {
        int level;
        TextRange range;
    };
    // Levels are clamped to one through six: the 9 counts as level six and yields 2.0.1.0.0.1, and
    // the 0 counts as level one and yields 3. A heading resets the counts below it, so the level
    // three heading after 2 starts at 2.0.1.
    const std::vector<Heading> headings{{1, {0, 3}}, {2, {4, 3}}, {2, {8, 3}}, {1, {12, 3}}, {3, {16, 3}}, {9, {20, 3}}, {0, {24, 3}}};
    const auto numbers = headingNumbers(headings);
    const QStringList expected{"1", "1.1", "1.2", "2", "2.0.1", "2.0.1.0.0.1", "3"};
    // The sizes must agree before the loop, which uses one index for all three lists.
    ASSERT_EQ(numbers.size(), headings.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i].label, expected[qsizetype(i)]);
        EXPECT_EQ(numbers[i].range, headings[i].range);
    }
}
