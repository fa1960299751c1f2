/*
 * Checks, from the raw Markdown, whether a note needs the Mermaid or the math engine and how many
 * Mermaid fences it holds.
 */
#include "export/ExportRules.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(ExportRulesEngineHints, FencesAndDollarsSayWhichEnginesToStart)
{
    struct Case {
        const char* text;
        bool mermaid;
        bool math;
        int mermaidFences;
    };
    // The word after the fence decides, in any letter case, so a cpp block that mentions mermaid
    // gives nothing. A dollar pair split over two lines is not math. The last text gives 3: its
    // backtick, tilde and four-backtick fences each count, and the final bare fence adds none.
    const Case cases[] = {
        {"", false, false, 0},
        {"# Plain\n\nWords only.\n", false, false, 0},
        {"```mermaid\ngraph LR\n  A --> B\n```\n", true, false, 1},
        {"Intro\n\n~~~~ MerMaid extra\ngraph LR\n~~~~\n", true, false, 1},
        {"> ```\t mermaid\n> graph LR\n> ```\n", true, false, 1},
        {"```cpp\nint mermaid = 0;\n```\n", false, false, 0},
        {"A mermaid swims by.\n", false, false, 0},
        {"Inline $x^2$ math.\n", false, true, 0},
        {"$$\\sum_k k$$\n", false, true, 0},
        {"One price of $5 only.\n", false, false, 0},
        {"Two $5\nlines $6\n", false, false, 0},
        {"```mermaid\ngraph LR\n```\n\nand $a+b$\n", true, true, 1},
        {"```mermaid\ngraph LR\n```\n\n~~~ mermaid\npie\n~~~\n\n````Mermaid\nA\n````\n```\n", true, false, 3},
    };
    for (const Case& c : cases) {
        const auto hints = ExportRules::engineHints(QString::fromUtf8(c.text));
        EXPECT_EQ(hints.mermaid, c.mermaid) << c.text;
        EXPECT_EQ(hints.math, c.math) << c.text;
        EXPECT_EQ(hints.mermaidFences, c.mermaidFences) << c.text;
    }
}

} // namespace
} // namespace zav
