/*
 * Runs a table of texts and block ranges through MarkdownSyntaxStyler::fencedCode and compares the
 * whole optional result, so block, content and language are checked together. Blocks that aren't a
 * closed fence starting at a line start must give nullopt.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"

#include <gtest/gtest.h>

using namespace zav;
using FencedCode = MarkdownSyntaxStyler::FencedCode;

TEST(FencedCode, FindsContentAndLanguage)
{
    struct Case {
        const char* name;
        QString text;
        TextRange block;
        std::optional<FencedCode> expected;
    };
    // The opening line takes 12 units with its break, so the content is {12, 7}: "let a;" and its
    // own line break.
    const QString js = QStringLiteral("```JS extra\nlet a;\n```\n");
    // Content offsets count from the start of the text, not the block: the block starts at 2, its
    // content at 7.
    const QString tilde = QStringLiteral("x\n~~~~\ncode\n~~~~\n\n");
    const QString noLanguage = QStringLiteral("```\ncode\n```");
    const Case cases[] = {
        {"language lower-cased, first word", js, {0, js.size()},
            FencedCode{{0, js.size()}, {12, 7}, QStringLiteral("js")}},
        {"tildes, trailing blank line in the block", tilde, {2, tilde.size() - 2},
            FencedCode{{2, tilde.size() - 2}, {7, 5}, std::nullopt}},
        {"no language, no final break", noLanguage, {0, noLanguage.size()},
            FencedCode{{0, noLanguage.size()}, {4, 5}, std::nullopt}},
        {"not closed", QStringLiteral("```js\ncode\n"), {0, 11}, std::nullopt},
        {"shorter closing run", QStringLiteral("````\ncode\n```\n"), {0, 14}, std::nullopt},
        {"not at a line start", QStringLiteral("a ```\ncode\n```\n"), {2, 13}, std::nullopt},
        {"indented", QStringLiteral(" ```\ncode\n```\n"), {0, 14}, std::nullopt},
        {"beyond the text", js, {0, js.size() + 1}, std::nullopt},
        {"only the opening line", QStringLiteral("```\n\n"), {0, 5}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownSyntaxStyler::fencedCode(c.block, c.text), c.expected) << c.name;
}
