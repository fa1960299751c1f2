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
    };
    const Case cases[] = {
        {"", false, false},
        {"# Plain\n\nWords only.\n", false, false},
        {"```mermaid\ngraph LR\n  A --> B\n```\n", true, false},
        {"Intro\n\n~~~~ MerMaid extra\ngraph LR\n~~~~\n", true, false},
        {"> ```\t mermaid\n> graph LR\n> ```\n", true, false},
        {"```cpp\nint mermaid = 0;\n```\n", false, false},
        {"A mermaid swims by.\n", false, false},
        {"Inline $x^2$ math.\n", false, true},
        {"$$\\sum_k k$$\n", false, true},
        {"One price of $5 only.\n", false, false},
        {"Two $5\nlines $6\n", false, false},
        {"```mermaid\ngraph LR\n```\n\nand $a+b$\n", true, true},
    };
    for (const Case& c : cases) {
        const auto hints = ExportRules::engineHints(QString::fromUtf8(c.text));
        EXPECT_EQ(hints.mermaid, c.mermaid) << c.text;
        EXPECT_EQ(hints.math, c.math) << c.text;
    }
}

} // namespace
} // namespace zav
