/*
 * Runs a table of note texts through MarkdownAnnotations::split and compares the body and the
 * presence of a block.
 */
#include "authorship/MarkdownAnnotations.h"

#include <gtest/gtest.h>

using namespace zav;

// The preview drops a note's trailing annotation block before rendering it.
TEST(PreviewAnnotations, SplitsTheClosingBlock)
{
    // Only the newline right before the dashes goes with the block: "body\n\n---" leaves "body\n".
    // Where no block is found, body is the whole text unchanged.
    const struct {
        const char* text;
        const char* body;
        bool hasBlock;
    } cases[] = {
        {"body\n---\n@ Ann: 0,4\n...\n\n", "body", true},
        {"body\n\n---\nTotal: 42 items\n...", "body\n", true},
        {"body\n---\nnot an entry\n...", "body\n---\nnot an entry\n...", false},
        {"---\ntitle: t\n---\nbody", "---\ntitle: t\n---\nbody", false},
        {"text ...", "text ...", false},
        {"a\n---\nb\n", "a\n---\nb\n", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const auto split = MarkdownAnnotations::split(QString::fromUtf8(c.text));
        EXPECT_EQ(split.body, QString::fromUtf8(c.body)) << c.text;
        EXPECT_EQ(split.block.has_value(), c.hasBlock) << c.text;
    }
}
