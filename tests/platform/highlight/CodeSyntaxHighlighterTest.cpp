/*
 * Checks that highlighting adds colours without changing the text, that runs share their attribute
 * records, and that failures give an empty result. A highlighter is created first, then given a
 * theme, and then asked to colour code in a named language. The theme is state of the highlighter,
 * so it affects later calls until another is set successfully.
 */
#include "platform/highlight/CodeSyntaxHighlighter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>

namespace zav {
namespace {

// Gives nullopt where the text carries no colour of its own.
std::optional<QColor> colorAt(const AttributedString& text, qsizetype position)
{
    return text.attributes(position).color;
}

TEST(CodeSyntaxHighlighter, coloursCodeByThemeAndKeepsTheText)
{
    auto highlighter = CodeSyntaxHighlighter::create();
    ASSERT_TRUE(highlighter);
    ASSERT_TRUE(highlighter->setTheme("xcode"));
    // The quotes, angle brackets and ampersand would be escaped in HTML, so an exact match below
    // shows that no escaping is left in the text.
    const QString code = "let s = \"<a & 'b'>\" // note\nreturn s";
    const auto light = highlighter->highlight(code, "swift");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->string(), code);
    EXPECT_EQ(colorAt(*light, 0), QColor("#aa0d91"));  // keyword
    // Position 3 is the space after "let", outside any token.
    EXPECT_EQ(colorAt(*light, 3), QColor("#000000"));  // plain text takes the default colour
    EXPECT_EQ(highlighter->backgroundColor(), QColor("#ffffff"));

    // The same highlighter and code give other colours once the theme changes.
    ASSERT_TRUE(highlighter->setTheme("atom-one-dark"));
    const auto dark = highlighter->highlight(code, "swift");
    ASSERT_TRUE(dark);
    EXPECT_EQ(colorAt(*dark, 0), QColor("#c678dd"));
    EXPECT_EQ(highlighter->backgroundColor(), QColor("#282c34"));
    EXPECT_EQ(highlighter->themeName(), "atom-one-dark");
}

// Long code holds many runs in a few colours: runs of one colour share one attribute record.
TEST(CodeSyntaxHighlighter, runsOfOneColourShareARecord)
{
    auto highlighter = CodeSyntaxHighlighter::create();
    ASSERT_TRUE(highlighter);
    ASSERT_TRUE(highlighter->setTheme("xcode"));
    QString code;
    // 200 lines with more than two runs each take the total past the 400 checked below.
    for (int i = 0; i < 200; ++i)
        code += QStringLiteral("int value%1 = compute(%1, \"text\");\n").arg(i);
    const auto coloured = highlighter->highlight(code, "cpp");
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->string(), code);
    std::set<const AttributedString::Attributes*> records;
    std::set<QRgb> colours;
    std::size_t runs = 0;
    for (const auto& run : coloured->runs()) {
        ++runs;
        // Records are told apart by address and colours by value. Equal counts mean one record for
        // each colour; a run without a colour counts as 0.
        records.insert(&run.attributes);
        colours.insert(run.attributes.color ? run.attributes.color->rgba() : 0);
    }
    EXPECT_GT(runs, 400u);
    EXPECT_EQ(records.size(), colours.size());
}

TEST(CodeSyntaxHighlighter, failuresGiveNothing)
{
    auto highlighter = CodeSyntaxHighlighter::create();
    ASSERT_TRUE(highlighter);
    EXPECT_FALSE(highlighter->highlight("x", "no-such-language"));
    EXPECT_FALSE(highlighter->knowsLanguage("no-such-language"));
    EXPECT_FALSE(highlighter->knowsLanguage(""));
    for (const char* known : {"cpp", "c++", "sh", "json"}) // names and aliases
        EXPECT_TRUE(highlighter->knowsLanguage(known)) << known;
    ASSERT_TRUE(highlighter->setTheme("xcode"));
    // Unknown names, names with path parts and the empty name are all refused.
    for (const char* name : {"no-such-theme", "../highlight/styles/xcode", "/etc/passwd", "", "a//b"})
        EXPECT_FALSE(highlighter->setTheme(name)) << name;
    EXPECT_EQ(highlighter->themeName(), "xcode"); // the previous theme stays
    // Text that looks like markup passes through as text.
    const auto html = highlighter->highlight("<b>&amp;</b>", "plaintext");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->string(), "<b>&amp;</b>");

    // An empty folder stands in for the resources: without its script, create gives no highlighter
    // at all.
    QTemporaryDir empty;
    EXPECT_FALSE(CodeSyntaxHighlighter::create(empty.filePath("missing.js"), empty.path()));
}

} // namespace
} // namespace zav
