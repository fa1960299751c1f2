/*
 * Checks by table how a note's text is split into its body and an optional closing block, which
 * runs from a line of three dashes to a final line of three dots.
 */
#include "preview/TrailingAnnotations.h"

#include "PreviewTestSupport.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(TrailingAnnotations, SplitsTheClosingBlock)
{
    // The line break before the dashes goes with the block: "body\n---" leaves "body", and a
    // further blank line leaves "body\n".
    const struct {
        const char* text;
        const char* body;
        bool hasBlock;
    } cases[] = {
        {"body\n---\n{\"a\":1}\n...\n\n", "body", true},
        {"body\n\n---\nx\n...", "body\n", true},
        {"---\ntitle: t\n---\nbody", "---\ntitle: t\n---\nbody", false},
        {"text ...", "text ...", false},
        {"a\n---\nb\n", "a\n---\nb\n", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const auto split = TrailingAnnotations::split(QString::fromUtf8(c.text));
        EXPECT_EQ(split.body, QString::fromUtf8(c.body)) << c.text;
        EXPECT_EQ(split.block.has_value(), c.hasBlock) << c.text;
    }
}
