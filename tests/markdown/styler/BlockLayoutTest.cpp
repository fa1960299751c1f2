#include "markdown/styler/BlockLayout.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(BlockLayout, variantsKeepSpacingBeforeOnTheFirstLineOnly)
{
    BlockLayout::clearCache();
    ParagraphStyle base;
    base.paragraphSpacingBefore = 12;
    base.paragraphSpacing = 99; // always replaced
    base.lineHeightMultiple = 1.3;
    const ParagraphStyle first = BlockLayout::paragraphStyle(base, true, 4);
    const ParagraphStyle later = BlockLayout::paragraphStyle(base, false, 0);
    EXPECT_EQ(first.paragraphSpacingBefore, 12);
    EXPECT_EQ(first.paragraphSpacing, 4);
    EXPECT_EQ(later.paragraphSpacingBefore, 0);
    EXPECT_EQ(later.paragraphSpacing, 0);
    EXPECT_EQ(later.lineHeightMultiple, 1.3);

    // An equal base made separately is a hit, +0 and -0 spacing are one key.
    ParagraphStyle equalBase = base;
    const std::size_t size = BlockLayout::cacheSize();
    EXPECT_EQ(BlockLayout::paragraphStyle(equalBase, true, 4), first);
    EXPECT_EQ(BlockLayout::paragraphStyle(equalBase, false, -0.0), later);
    EXPECT_EQ(BlockLayout::cacheSize(), size);
}

TEST(BlockLayout, cacheIsEmptiedWholeWhenItPassesItsLimit)
{
    BlockLayout::clearCache();
    ParagraphStyle base;
    for (int i = 0; i < 1025; ++i)
        BlockLayout::paragraphStyle(base, true, i);
    EXPECT_EQ(BlockLayout::cacheSize(), 1025u);
    BlockLayout::paragraphStyle(base, true, 0); // a hit changes nothing
    EXPECT_EQ(BlockLayout::cacheSize(), 1025u);
    BlockLayout::paragraphStyle(base, true, 5000);
    EXPECT_EQ(BlockLayout::cacheSize(), 1u);
}

TEST(BlockLayout, lineRanges)
{
    struct Case {
        QString text;
        TextRange range;
        std::vector<TextRange> lines;
    };
    const Case cases[] = {
        {"\nabc", {0, 0}, {{0, 1}}},
        {"ab\ncd\nef", {8, 0}, {}},
        {"ab\ncd\nef", {-1, 2}, {}},
        {"", {0, 0}, {}},
        {"ab\ncd\nef", {1, 4}, {{0, 3}, {3, 3}}},
        {"ab\ncd\nef", {0, 7}, {{0, 3}, {3, 3}, {6, 2}}},
        {"ab\ncd\nef", {0, 3}, {{0, 3}}},        // ending at a line start leaves that line out
        {"ab\r\ncd", {3, 0}, {{0, 4}}},          // the LF of a CR LF belongs to its line
        {"ab\u2028cd\rx", {4, 3}, {{3, 3}, {6, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockLayout::lineRanges(c.range, c.text), c.lines) << c.text.toStdString() << " @" << c.range.location;
}

TEST(BlockLayout, previousLineBlank)
{
    struct Case {
        QString text;
        qsizetype position;
        bool blank;
    };
    const Case cases[] = {
        {"first line", 4, false},
        {"", 0, false},
        {" \t\nnext", 3, true},
        {" x\nnext", 3, false},
        {"\n\nnext", 2, true},
        {"a\n \nb", 99, true},  // beyond the end: the last character's line
        {"a\r\n\r\nb", 4, false}, // on the CR LF of the blank line itself: its previous line is "a"
        {"a\r\n\r\nb", 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockLayout::isPreviousLineBlank(c.position, c.text), c.blank) << c.text.toStdString() << " @" << c.position;
}

} // namespace
} // namespace zav
