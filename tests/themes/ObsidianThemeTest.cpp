#include "themes/ObsidianTheme.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::ObsidianTheme;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

Theme import(const char* css, const char* name = "Fallback") { return theme(q(css), q(name)); }

using Kind = Target::Kind;

} // namespace

TEST(ObsidianTheme, EmptySheetGivesTheBaselineTheme)
{
    const Theme t = import("", "Plain");
    EXPECT_EQ(t.name, q("Plain"));
    EXPECT_EQ(t.appearance, Theme::Appearance::automatic);
    EXPECT_EQ(t.baseFontSize, 16.0);
    EXPECT_EQ(t.headingScales, Theme::defaultHeadingScales());
    EXPECT_EQ(t.paragraphSpacing, 8.0);
    EXPECT_EQ(t.lineHeight, 1.3);
    EXPECT_FALSE(t.contentWidth || t.fontFamily || t.codeFontFamily || t.codeTheme || t.bullets);

    Theme::Colors light;
    light.text = q("#222222");
    light.background = q("#FFFFFF");
    light.accent = light.link = light.math = light.blockquoteBar = light.wikiUnresolved = q("#8B6CEF");
    light.marker = light.listMarker = q("#ABABAB");
    light.codeBackground = q("#FAFAFA");
    light.blockquote = q("#5C5C5C");
    light.highlight = q("#FFD00066");
    light.tableBorder = light.rule = q("#E0E0E0");
    EXPECT_EQ(t.colors, light);

    Theme::Colors dark = light;
    dark.text = q("#DADADA");
    dark.background = q("#1E1E1E");
    dark.marker = dark.listMarker = q("#666666");
    dark.codeBackground = q("#242424");
    dark.blockquote = q("#B3B3B3");
    dark.tableBorder = dark.rule = q("#363636");
    ASSERT_TRUE(t.dark);
    EXPECT_EQ(t.dark->colors, dark);
    EXPECT_FALSE(t.dark->codeTheme);
}

TEST(ObsidianTheme, AppearanceFromThemeClassesAndBackgrounds)
{
    const struct {
        const char* css;
        Theme::Appearance want;
    } cases[] = {
        // Only the dark class is named: dark, however light its background.
        {".theme-dark { --background-primary: #ffffff; }", Theme::Appearance::dark},
        {".theme-light { --text-normal: #000; }", Theme::Appearance::light},
        // Both named: the backgrounds decide.
        {".theme-light { --color-base-00: #111; } .theme-dark { --color-base-00: #000; }", Theme::Appearance::dark},
        {".theme-light { --color-base-00: #fff; } .theme-dark { --color-base-00: #eee; }", Theme::Appearance::light},
        {".theme-light { --x: 1; } .theme-dark { --x: 2; }", Theme::Appearance::automatic},
        // A base-only theme with one background for both.
        {"body { --background-primary: #202020; }", Theme::Appearance::dark},
        // A targeted rule under a theme class names that class.
        {".theme-dark strong { color: #ff0000; }", Theme::Appearance::dark},
    };
    for (const auto& c : cases)
        EXPECT_EQ(import(c.css).appearance, c.want) << c.css;
}

TEST(ObsidianTheme, DarkOnlyRuleColoursOnlyTheDarkSet)
{
    const Theme t = import(".theme-dark strong { color: #ff8800; }");
    EXPECT_EQ(t.appearance, Theme::Appearance::dark);
    EXPECT_EQ(t.colors.bold, q("#FF8800"));
    EXPECT_EQ(t.colors.background, q("#1E1E1E"));

    const Theme both = import(".theme-light { --a: 1 } .theme-dark { --a: 2 } .theme-dark strong { color: #ff8800; }");
    EXPECT_EQ(both.appearance, Theme::Appearance::automatic);
    EXPECT_FALSE(both.colors.bold.has_value());
    EXPECT_EQ(both.dark->colors.bold, q("#FF8800"));
}

TEST(ObsidianTheme, HeadingColoursNeedContrast)
{
    // On white, #E6E6E6 has a contrast of 1.248 and is ignored; #E0E0E0 has 1.320 and is taken.
    EXPECT_NEAR(*contrastRatio(q("#E6E6E6"), q("#FFFFFF")), 1.248, 0.001);
    const Theme t = import(".theme-light h1 { color: #E6E6E6 } .theme-light h2 { color: #E0E0E0 }");
    ASSERT_TRUE(t.colors.headings);
    EXPECT_EQ(*t.colors.headings, (QStringList{q("#222222"), q("#E0E0E0"), q("#222222"), q("#222222"), q("#222222"),
                                               q("#222222")}));
}

TEST(ObsidianTheme, HeadingVariablesFillDownwards)
{
    const Theme t = import(".theme-light { --h2-color: #112233; --h4-color: red; }");
    EXPECT_EQ(*t.colors.headings,
              (QStringList{q("#222222"), q("#112233"), q("#112233"), q("#FF0000"), q("#FF0000"), q("#FF0000")}));
    EXPECT_EQ(*import(".theme-light { --h2-color: #445566; }").colors.headings,
              (QStringList{q("#222222"), q("#445566"), q("#445566"), q("#445566"), q("#445566"), q("#445566")}));
    EXPECT_FALSE(import(".theme-light { --x: 1 }").colors.headings.has_value());
    // Level 1 without a colour and no text colour either: no headings.
    EXPECT_FALSE(import(".theme-light { --text-normal: none; --h3-color: #123456; }").colors.headings.has_value());
}

TEST(ObsidianTheme, BoldFallsBackToTheRulesOwnBoldVariable)
{
    const Theme t = import(".theme-light .cm-strong { color: #fefefe; --bold-color: #aa0000; }");
    EXPECT_EQ(t.colors.bold, q("#AA0000"));
    const Theme none = import(".theme-light b { color: #fefefe; }");
    EXPECT_FALSE(none.colors.bold.has_value());
    const Theme italic = import(".theme-light em, .theme-light .cm-em { color: rgb(0, 0, 255) }");
    EXPECT_EQ(italic.colors.italic, q("#0000FF"));
}

TEST(ObsidianTheme, ElementRulesFeedTheirFields)
{
    const Theme t = import(R"(
        .theme-light { --accent: #336699; }
        .theme-light code { color: #AA2200; background-color: #EEEEEE; }
        .theme-light mark { background: #FFFF0080; }
        .theme-light .internal-link { color: var(--accent); }
        .theme-light blockquote { color: #333333; background-color: #F0F0F0; border-left: 3px solid #008800; }
        .theme-light hr { border-top: 1px solid #CCCCCC; }
    )");
    EXPECT_EQ(t.colors.code, q("#AA2200"));
    EXPECT_EQ(t.colors.codeBackground, q("#EEEEEE"));
    EXPECT_EQ(t.colors.highlight, q("#FFFF0080"));
    EXPECT_EQ(t.colors.link, q("#336699"));
    EXPECT_EQ(t.colors.blockquote, q("#333333"));
    EXPECT_EQ(t.colors.blockquoteBackground, q("#F0F0F0"));
    EXPECT_EQ(t.colors.blockquoteBar, q("#008800"));
    EXPECT_EQ(t.colors.rule, q("#CCCCCC"));
}

TEST(ObsidianTheme, SelectorsThatStyleNothing)
{
    const char* css[] = {
        ".theme-light a:hover { color: #ff0000 }",
        ".theme-light h1 strong { color: #ff0000 }",
        ".theme-light .HyperMD-header-1 .cm-link { color: #ff0000 }",
        ".theme-light .cm-formatting-link.cm-link { color: #ff0000 }",
        ".theme-light h2.cm-strong { color: #ff0000 }",
    };
    for (const char* c : css) {
        const Theme t = import(c);
        EXPECT_EQ(t.colors.link, q("#8B6CEF")) << c;
        EXPECT_FALSE(t.colors.bold.has_value()) << c;
        EXPECT_FALSE(t.colors.headings.has_value()) << c;
    }
}

TEST(ObsidianTheme, Targets)
{
    const struct {
        const char* selector;
        std::optional<Target> want;
    } cases[] = {
        {"h3", Target{Kind::heading, 3}},
        {".markdown-preview-view H6", Target{Kind::heading, 6}},
        {".HyperMD-header-2", Target{Kind::heading, 2}},
        {".cm-header-4", Target{Kind::heading, 4}},
        {"b", Target{Kind::bold, 0}},
        {".cm-em", Target{Kind::italic, 0}},
        {"code", Target{Kind::code, 0}},
        {".cm-highlight", Target{Kind::highlight, 0}},
        {".external-link", Target{Kind::link, 0, Target::Links::external}},
        {"a.internal-link", Target{Kind::link, 0, Target::Links::internal}},
        {"a", Target{Kind::link, 0}},
        {"blockquote", Target{Kind::blockquote, 0}},
        {"hr", Target{Kind::rule, 0}},
        {"h1.cm-strong", std::nullopt},
        {"p", std::nullopt},
        {"h7", std::nullopt},
        {"a::after", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastCompoundTarget(q(c.selector)), c.want) << c.selector;
    EXPECT_EQ(appliesTo(q(".theme-dark .theme-light h1")), std::make_pair(true, true));
    EXPECT_EQ(appliesTo(q("body.theme-light h1")), std::make_pair(true, false));
    EXPECT_EQ(appliesTo(q("h1")), std::make_pair(true, true));
}

TEST(ObsidianTheme, PropertyColourTakesWholeValueOrFirstColourWord)
{
    const std::vector<Declaration> declarations = {
        {q("border-left"), q("2px solid var(--c)")},
        {q("border-color"), q("nothing here")},
        {q("color"), q("#000000")},
        {q("color"), q("#111111")},
    };
    const VariableSet vars = {{q("--c"), q("#00aa00")}};
    EXPECT_EQ(propertyColor(QStringList{q("border-color"), q("border-left")}, declarations, vars), q("#00AA00"));
    EXPECT_EQ(propertyColor(QStringList{q("border-left"), q("border-color")}, declarations, vars), q("#00AA00"));
    EXPECT_EQ(propertyColor(QStringList{q("color")}, declarations, vars), q("#111111"));
    EXPECT_FALSE(propertyColor(QStringList{q("background")}, declarations, vars).has_value());
}

TEST(ObsidianTheme, TypographyAndExtensions)
{
    const Theme t = import(R"(
        body {
            --zav-name: "Solar Night";
            --font-text-size: 18px;
            --font-text-theme: "Missing Face", 'DejaVu Serif';
            --font-monospace-theme: "DejaVu Sans Mono", monospace;
            --zav-heading-scales: 2.2 1.7  x 1.3;
            --zav-paragraph-spacing: -4;
            --zav-line-height: calc(1.2 + 0.3);
            --file-line-width: 700px;
            --zav-bullets: "•" "–";
            --zav-code-theme: 'github';
        }
    )");
    EXPECT_EQ(t.name, q("Solar Night"));
    EXPECT_EQ(t.baseFontSize, 18);
    EXPECT_EQ(t.fontFamily, q("DejaVu Serif"));
    EXPECT_EQ(t.codeFontFamily, q("DejaVu Sans Mono"));
    EXPECT_EQ(t.headingScales, (std::vector<double>{2.2, 1.7, 1.3}));
    EXPECT_EQ(t.paragraphSpacing, -4);
    EXPECT_DOUBLE_EQ(t.lineHeight, 1.5);
    EXPECT_EQ(t.contentWidth, 700);
    EXPECT_EQ(t.bullets, (QStringList{q("•"), q("–")}));
    EXPECT_EQ(t.codeTheme, q("github"));
}

TEST(ObsidianTheme, OutOfRangeTypographyKeepsDefaults)
{
    const Theme t = import(
        ":root { --font-text-size: 6; --zav-line-height: 0; --file-line-width: 280; --zav-heading-scales: none;"
        " --zav-bullets: none; --font-text-theme: sans-serif, 'DejaVu Sans'; }");
    EXPECT_EQ(t.baseFontSize, 16.0);
    EXPECT_EQ(t.lineHeight, 1.3);
    EXPECT_FALSE(t.contentWidth.has_value());
    EXPECT_EQ(t.headingScales, Theme::defaultHeadingScales());
    EXPECT_FALSE(t.bullets.has_value());
    EXPECT_FALSE(t.fontFamily.has_value());
}

TEST(ObsidianTheme, Names)
{
    EXPECT_EQ(import(":root { --zav-name: \"\"; }").name, q(""));
    EXPECT_EQ(import(":root { --zav-name: ; }").name, q("Fallback"));
    EXPECT_EQ(import(":root { --x: 1; }").name, q("Fallback"));
    EXPECT_EQ(import(".theme-light { --zav-name: Light; } .theme-dark { --zav-name: Dark; --background-primary: #000; }"
                     " .theme-light { --background-primary: #000; }")
                  .name,
              q("Dark")); // both backgrounds dark: the dark set is chosen
}

TEST(ObsidianTheme, CodeThemesPerAppearance)
{
    const Theme light = import(".theme-light { --zav-code-theme: xcode; --zav-code-theme-dark: nord; }");
    EXPECT_EQ(light.codeTheme, q("xcode"));
    EXPECT_FALSE(light.dark.has_value());

    const Theme dark = import(".theme-dark { --zav-code-theme: xcode; }");
    EXPECT_EQ(dark.codeTheme, q("xcode"));
    const Theme darkOwn = import(".theme-dark { --zav-code-theme: xcode; --zav-code-theme-dark: \"nord\"; }");
    EXPECT_EQ(darkOwn.codeTheme, q("nord"));

    const Theme adaptive = import(":root { --zav-code-theme: xcode; --zav-code-theme-dark: ''; }"
                                  ".theme-light { --a: 1 } .theme-dark { --a: 2 }");
    EXPECT_EQ(adaptive.appearance, Theme::Appearance::automatic);
    EXPECT_EQ(adaptive.codeTheme, q("xcode"));
    ASSERT_TRUE(adaptive.dark);
    EXPECT_FALSE(adaptive.dark->codeTheme.has_value()); // empty after unquoting: unused
}

TEST(ObsidianTheme, ThemeVariablesOverrideBaselineAndClassScopesOverrideBase)
{
    const Theme t = import(":root { --accent-h: 120; --accent-s: 100%; --accent-l: 50%; --text-normal: #010101; }"
                           ".theme-light { --text-normal: #020202; } .theme-dark { --text-normal: #fefefe; }");
    EXPECT_EQ(t.colors.accent, q("#00FF00"));
    EXPECT_EQ(t.colors.text, q("#020202"));
    EXPECT_EQ(t.dark->colors.text, q("#FEFEFE"));
    EXPECT_EQ(t.colors.code, std::nullopt); // the code colour follows the text colour
}

TEST(ObsidianTheme, Darkness)
{
    EXPECT_TRUE(isDark(q("#1E1E1E")));
    EXPECT_FALSE(isDark(q("#FFFFFF")));
    EXPECT_FALSE(isDark(q("#808080"))); // 0.502 without linearising
    EXPECT_TRUE(isDark(q("#7F7F7F")));
    EXPECT_FALSE(isDark(std::nullopt));
    EXPECT_FALSE(isDark(q("junk")));
    EXPECT_FALSE(contrastRatio(q("junk"), q("#FFFFFF")).has_value());
    EXPECT_NEAR(*contrastRatio(q("#000000"), q("#FFFFFF")), 21.0, 1e-9);
}

TEST(ObsidianTheme, BaselineHasThreeRules)
{
    ASSERT_EQ(baseline().size(), 3u);
    EXPECT_EQ(baseline()[0].selectors, QStringList{q("body")});
    EXPECT_EQ(baseline()[0].declarations.size(), 23u);
    EXPECT_EQ(baseline()[1].declarations.size(), 12u);
    EXPECT_EQ(baseline()[2].selectors, QStringList{q(".theme-dark")});
}
