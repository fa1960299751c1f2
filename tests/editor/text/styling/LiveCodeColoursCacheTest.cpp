/*
 * Checks that highlighting code a live editor already holds colours for returns those colours
 * without a new highlight run, and that a LiveCodeColours leaves the list of live instances when
 * destroyed.
 */
#include "editor/text/styling/LiveCodeColours.h"
#include "markdown/CodeHighlighter.h"
#include "shared/PerfSignposter.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

std::int64_t highlightRuns() { return perfSignposter().totals(QStringLiteral("highlight")).count; }

TEST(LiveCodeColours, rememberAllFillsTheCacheOnce)
{
    const QString code = "val live = 42 // held by the editor";
    AttributedString colours(code);
    // A hand-set colour on "val" lets the comparison below tell these colours from freshly
    // highlighted ones.
    colours.setColor(TextRange{0, 3}, QColor("#123456"));
    {
        LiveCodeColours live;
        LiveCodeColours::Block block;
        block.language = "kotlin";
        block.themeName = "xcode";
        block.colours = colours;
        live.blocks.push_back(block);
        // The total covers the whole process, so only its change counts.
        const std::int64_t before = highlightRuns();
        const auto result = CodeHighlighter::highlight(code, QString("kotlin"), "xcode");
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, colours); // taken from the live editor, not highlighted again
        EXPECT_EQ(highlightRuns(), before);
        EXPECT_TRUE(live.blocks[0].remembered);
        EXPECT_EQ(LiveCodeColours::liveInstances().size(), 1u);
    }
    EXPECT_TRUE(LiveCodeColours::liveInstances().empty());
}

} // namespace
} // namespace zav
