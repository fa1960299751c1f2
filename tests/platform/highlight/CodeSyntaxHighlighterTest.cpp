#include "platform/highlight/CodeSyntaxHighlighter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <set>

namespace zav {
namespace {

std::optional<QColor> colorAt(const AttributedString& text, qsizetype position)
{
    return text.attributes(position).color;
}

TEST(CodeSyntaxHighlighter, coloursCodeByThemeAndKeepsTheText)
{
    auto highlighter = CodeSyntaxHighlighter::create();
    ASSERT_TRUE(highlighter);
    ASSERT_TRUE(highlighter->setTheme("xcode"));
    const QString code = "let s = \"<a & 'b'>\" // note\nreturn s";
    const auto light = highlighter->highlight(code, "swift");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->string(), code);
    EXPECT_EQ(colorAt(*light, 0), QColor("#aa0d91"));  // keyword
    EXPECT_EQ(colorAt(*light, 3), QColor("#000000"));  // plain text takes the default colour
    EXPECT_EQ(highlighter->backgroundColor(), QColor("#ffffff"));

    ASSERT_TRUE(highlighter->setTheme("atom-one-dark"));
    const auto dark = highlighter->highlight(code, "swift");
    ASSERT_TRUE(dark);
    EXPECT_EQ(colorAt(*dark, 0), QColor("#c678dd"));
    EXPECT_EQ(highlighter->backgroundColor(), QColor("#282c34"));
    EXPECT_EQ(highlighter->themeName(), "atom-one-dark");
}

// The colours of every highlighted block stay in the highlight cache: the runs of one colour
// hold one attribute record, not one each.
TEST(CodeSyntaxHighlighter, runsOfOneColourShareOneRecord)
{
    auto highlighter = CodeSyntaxHighlighter::create();
    ASSERT_TRUE(highlighter);
    ASSERT_TRUE(highlighter->setTheme("xcode"));
    const auto coloured = highlighter->highlight("int a = 1;\nint b = 2;\nint c = 3;\nreturn a + b + c;", "cpp");
    ASSERT_TRUE(coloured);
    std::map<QRgb, std::set<const AttributedString::Attributes*>> records;
    std::size_t runs = 0;
    for (const AttributedString::Run run : coloured->runs()) {
        ++runs;
        if (run.attributes.color)
            records[run.attributes.color->rgba()].insert(&run.attributes);
    }
    ASSERT_GT(runs, records.size() * 2); // colours repeat
    for (const auto& [colour, shared] : records)
        EXPECT_EQ(shared.size(), 1u) << QColor::fromRgba(colour).name().toStdString();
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
    for (const char* name : {"no-such-theme", "../highlight/styles/xcode", "/etc/passwd", "", "a//b"})
        EXPECT_FALSE(highlighter->setTheme(name)) << name;
    EXPECT_EQ(highlighter->themeName(), "xcode"); // the previous theme stays
    // Text that looks like markup passes through as text.
    const auto html = highlighter->highlight("<b>&amp;</b>", "plaintext");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->string(), "<b>&amp;</b>");

    QTemporaryDir empty;
    EXPECT_FALSE(CodeSyntaxHighlighter::create(empty.filePath("missing.js"), empty.path()));
}

} // namespace
} // namespace zav
