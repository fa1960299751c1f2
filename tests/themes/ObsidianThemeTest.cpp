/*
 * Checks how a CSS style sheet written for Obsidian becomes a Theme. Sheets go in as strings
 * through import(), and the tests compare the name, appearance, typography and colours that come
 * out. When the appearance is automatic, colors holds the light set and dark holds the other one;
 * when the sheet settles on one appearance, colors holds that set. Selector targets, property
 * colours, darkness, contrast and the baseline rules are also checked by calling their functions
 * directly. The tests share no state, so they can run in any order.
 */
#include "themes/ObsidianTheme.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::ObsidianTheme;

namespace {

// Literals are read as UTF-8, which the non-ASCII bullets in TypographyAndExtensions rely on.
QString str(const char* text) { return QString::fromUtf8(text); }

// The name is a fallback: a --zav-name in the sheet replaces it.
Theme import(const char* css, const char* name = "Fallback") { return theme(str(css), str(name)); }

using Kind = Target::Kind;

} // namespace

TEST(ObsidianTheme, EmptySheetGivesTheBaselineTheme)
{
    const Theme t = import("", "Plain");
    EXPECT_EQ(t.name, str("Plain"));
    EXPECT_EQ(t.appearance, Theme::Appearance::automatic);
    EXPECT_EQ(t.baseFontSize, 16.0);
    EXPECT_EQ(t.headingScales, Theme::defaultHeadingScales());
    EXPECT_EQ(t.paragraphSpacing, 8.0);
    EXPECT_EQ(t.lineHeight, 1.3);
    // This asks whether the optionals hold a value, not what the value is, so a content width of 0
    // would fail here too.
    EXPECT_FALSE(t.contentWidth || t.fontFamily || t.codeFontFamily || t.codeTheme || t.bullets);

    Theme::Colors light;
    light.text = str("#222222");
    light.background = str("#FFFFFF");
    light.accent = light.link = light.math = light.blockquoteBar = light.wikiUnresolved = str("#8B6CEF");
    light.marker = light.listMarker = str("#ABABAB");
    light.codeBackground = str("#FAFAFA");
    light.blockquote = str("#5C5C5C");
    // The last two digits are alpha: 0x66 is 102, and 102 / 255 is an opacity of 0.4.
    light.highlight = str("#FFD00066");
    light.tableBorder = light.rule = str("#E0E0E0");
    // The sets are compared as a whole, so fields not assigned above, such as bold and headings,
    // must be unset. A colour added to the baseline has to be added here as well.
    EXPECT_EQ(t.colors, light);

    // Starting from a copy states that accent, link, math, quote bar, unresolved links and
    // highlight are the same in both appearances.
    Theme::Colors dark = light;
    dark.text = str("#DADADA");
    dark.background = str("#1E1E1E");
    dark.marker = dark.listMarker = str("#666666");
    dark.codeBackground = str("#242424");
    dark.blockquote = str("#B3B3B3");
    dark.tableBorder = dark.rule = str("#363636");
    // ASSERT ends the test here if the dark variant is absent, before it is dereferenced below.
    ASSERT_TRUE(t.dark);
    EXPECT_EQ(t.dark->colors, dark);
    EXPECT_FALSE(t.dark->codeTheme);
}

TEST(ObsidianTheme, AppearanceFromThemeClassesAndBackgrounds)
{
    // The page background follows --color-base-00, so #111 with #000 gives two dark pages and #fff
    // with #eee two light ones. The --x case leaves the baseline backgrounds, #FFFFFF and #1E1E1E;
    // one light and one dark page make the theme automatic.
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
    // Only the dark class is named, so there is a single set and colors itself holds the dark
    // baseline background.
    const Theme t = import(".theme-dark strong { color: #ff8800; }");
    EXPECT_EQ(t.appearance, Theme::Appearance::dark);
    EXPECT_EQ(t.colors.bold, str("#FF8800"));
    EXPECT_EQ(t.colors.background, str("#1E1E1E"));

    // The --a variables colour nothing, but they name both classes. The theme becomes automatic
    // and the bold colour lands in the dark variant alone.
    const Theme both = import(".theme-light { --a: 1 } .theme-dark { --a: 2 } .theme-dark strong { color: #ff8800; }");
    EXPECT_EQ(both.appearance, Theme::Appearance::automatic);
    EXPECT_FALSE(both.colors.bold.has_value());
    EXPECT_EQ(both.dark->colors.bold, str("#FF8800"));
}

TEST(ObsidianTheme, HeadingColoursNeedContrast)
{
    // On white, #E6E6E6 has a contrast of 1.248 and is ignored; #E0E0E0 has 1.320 and is taken.
    EXPECT_NEAR(*contrastRatio(str("#E6E6E6"), str("#FFFFFF")), 1.248, 0.001);
    // The limit lies between the two ratios. The refused h1 gets the text colour, and so do h3 to
    // h6: a colour from a rule on h2 does not carry down, unlike --h2-color in the next test.
    const Theme t = import(".theme-light h1 { color: #E6E6E6 } .theme-light h2 { color: #E0E0E0 }");
    ASSERT_TRUE(t.colors.headings);
    EXPECT_EQ(*t.colors.headings, (QStringList{str("#222222"), str("#E0E0E0"), str("#222222"), str("#222222"), str("#222222"),
                                               str("#222222")}));
}

TEST(ObsidianTheme, HeadingVariablesFillDownwards)
{
    // A level without its own variable takes the colour of the level above: h3 gets #112233 from
    // h2, h5 and h6 get red from h4. Level 1 has nothing above it and takes the text colour.
    const Theme t = import(".theme-light { --h2-color: #112233; --h4-color: red; }");
    EXPECT_EQ(*t.colors.headings,
              (QStringList{str("#222222"), str("#112233"), str("#112233"), str("#FF0000"), str("#FF0000"), str("#FF0000")}));
    EXPECT_EQ(*import(".theme-light { --h2-color: #445566; }").colors.headings,
              (QStringList{str("#222222"), str("#445566"), str("#445566"), str("#445566"), str("#445566"), str("#445566")}));
    // Without any heading colour the list is absent, rather than six copies of the text colour.
    EXPECT_FALSE(import(".theme-light { --x: 1 }").colors.headings.has_value());
    // Level 1 without a colour and no text colour either: no headings.
    EXPECT_FALSE(import(".theme-light { --text-normal: none; --h3-color: #123456; }").colors.headings.has_value());
}

TEST(ObsidianTheme, BoldFallsBackToTheRulesOwnBoldVariable)
{
    // On the white page #fefefe has a contrast of about 1.01 and is refused, so --bold-color from
    // the same rule is used. The next sheet has no such variable and leaves bold unset.
    const Theme t = import(".theme-light .cm-strong { color: #fefefe; --bold-color: #aa0000; }");
    EXPECT_EQ(t.colors.bold, str("#AA0000"));
    const Theme none = import(".theme-light b { color: #fefefe; }");
    EXPECT_FALSE(none.colors.bold.has_value());
    const Theme italic = import(".theme-light em, .theme-light .cm-em { color: rgb(0, 0, 255) }");
    EXPECT_EQ(italic.colors.italic, str("#0000FF"));
}

TEST(ObsidianTheme, ElementRulesFeedTheirFields)
{
    // The border shorthands are not colours as a whole; from "3px solid #008800" the colour word
    // is picked out for the quote bar, and hr works the same way. The link's var(--accent) is
    // resolved from a separate rule in the same scope.
    const Theme t = import(R"(
        .theme-light { --accent: #336699; }
        .theme-light code { color: #AA2200; background-color: #EEEEEE; }
        .theme-light mark { background: #FFFF0080; }
        .theme-light .internal-link { color: var(--accent); }
        .theme-light blockquote { color: #333333; background-color: #F0F0F0; border-left: 3px solid #008800; }
        .theme-light hr { border-top: 1px solid #CCCCCC; }
    )");
    EXPECT_EQ(t.colors.code, str("#AA2200"));
    EXPECT_EQ(t.colors.codeBackground, str("#EEEEEE"));
    EXPECT_EQ(t.colors.highlight, str("#FFFF0080"));
    EXPECT_EQ(t.colors.link, str("#336699"));
    EXPECT_EQ(t.colors.blockquote, str("#333333"));
    EXPECT_EQ(t.colors.blockquoteBackground, str("#F0F0F0"));
    EXPECT_EQ(t.colors.blockquoteBar, str("#008800"));
    EXPECT_EQ(t.colors.rule, str("#CCCCCC"));
}

TEST(ObsidianTheme, SelectorsThatStyleNothing)
{
    // These match an element only in some state or place, such as a hovered link or bold text
    // inside a heading, or match two kinds at once, such as h2.cm-strong. A single theme colour
    // cannot express that.
    const char* css[] = {
        ".theme-light a:hover { color: #ff0000 }",
        ".theme-light h1 strong { color: #ff0000 }",
        ".theme-light .HyperMD-header-1 .cm-link { color: #ff0000 }",
        ".theme-light .cm-formatting-link.cm-link { color: #ff0000 }",
        ".theme-light h2.cm-strong { color: #ff0000 }",
    };
    for (const char* c : css) {
        const Theme t = import(c);
        // Each selector is checked against all three fields, because one like "h1 strong" could
        // leak into either bold or headings. The link must keep the baseline accent.
        EXPECT_EQ(t.colors.link, str("#8B6CEF")) << c;
        EXPECT_FALSE(t.colors.bold.has_value()) << c;
        EXPECT_FALSE(t.colors.headings.has_value()) << c;
    }
}

TEST(ObsidianTheme, Targets)
{
    // The level is used by headings and is 0 for other kinds. A plain "a" leaves the link kind at
    // its default, while the two link classes narrow it. The H6 case shows that ancestors do not
    // matter here and that tag names match in either case.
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
        EXPECT_EQ(lastCompoundTarget(str(c.selector)), c.want) << c.selector;
    // The pair is light first, then dark. A selector naming both classes is treated like one
    // naming neither: it applies to both.
    EXPECT_EQ(appliesTo(str(".theme-dark .theme-light h1")), std::make_pair(true, true));
    EXPECT_EQ(appliesTo(str("body.theme-light h1")), std::make_pair(true, false));
    EXPECT_EQ(appliesTo(str("h1")), std::make_pair(true, true));
}

TEST(ObsidianTheme, PropertyColourTakesWholeValueOrFirstColourWord)
{
    const std::vector<Declaration> declarations = {
        {str("border-left"), str("2px solid var(--c)")},
        {str("border-color"), str("nothing here")},
        {str("color"), str("#000000")},
        {str("color"), str("#111111")},
    };
    const VariableSet vars = {{str("--c"), str("#00aa00")}};
    // border-color is asked for first but holds no colour, so the search moves on to border-left.
    // There the third word, var(--c), resolves to #00aa00, which is returned in upper case.
    EXPECT_EQ(propertyColor(QStringList{str("border-color"), str("border-left")}, declarations, vars), str("#00AA00"));
    EXPECT_EQ(propertyColor(QStringList{str("border-left"), str("border-color")}, declarations, vars), str("#00AA00"));
    // Of two declarations of the same property the later one wins, as in CSS.
    EXPECT_EQ(propertyColor(QStringList{str("color")}, declarations, vars), str("#111111"));
    EXPECT_FALSE(propertyColor(QStringList{str("background")}, declarations, vars).has_value());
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
    EXPECT_EQ(t.name, str("Solar Night"));
    EXPECT_EQ(t.baseFontSize, 18);
    // The list is read in order: the first family is passed over and the second is taken.
    EXPECT_EQ(t.fontFamily, str("DejaVu Serif"));
    EXPECT_EQ(t.codeFontFamily, str("DejaVu Sans Mono"));
    // The x is not a number and is skipped without ending the list, so three scales remain.
    EXPECT_EQ(t.headingScales, (std::vector<double>{2.2, 1.7, 1.3}));
    // Negative spacing is accepted, whereas a line height of 0 is refused in the next test.
    EXPECT_EQ(t.paragraphSpacing, -4);
    // 1.2 + 0.3 is worked out in floating point, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(t.lineHeight, 1.5);
    EXPECT_EQ(t.contentWidth, 700);
    EXPECT_EQ(t.bullets, (QStringList{str("•"), str("–")}));
    EXPECT_EQ(t.codeTheme, str("github"));
}

TEST(ObsidianTheme, OutOfRangeTypographyKeepsDefaults)
{
    // Each refused value leaves its own field at the default or unset. A width of 280 is refused
    // here, while 700 is accepted above.
    const Theme t = import(
        ":root { --font-text-size: 6; --zav-line-height: 0; --file-line-width: 280; --zav-heading-scales: none;"
        " --zav-bullets: none; --font-text-theme: sans-serif, 'DejaVu Sans'; }");
    EXPECT_EQ(t.baseFontSize, 16.0);
    EXPECT_EQ(t.lineHeight, 1.3);
    EXPECT_FALSE(t.contentWidth.has_value());
    EXPECT_EQ(t.headingScales, Theme::defaultHeadingScales());
    EXPECT_FALSE(t.bullets.has_value());
    // With a generic family in first place, the named family after it is not taken.
    EXPECT_FALSE(t.fontFamily.has_value());
}

TEST(ObsidianTheme, Names)
{
    EXPECT_EQ(import(":root { --zav-name: \"\"; }").name, str(""));
    // A declaration without a value counts like no declaration, so the fallback name stays.
    EXPECT_EQ(import(":root { --zav-name: ; }").name, str("Fallback"));
    EXPECT_EQ(import(":root { --x: 1; }").name, str("Fallback"));
    EXPECT_EQ(import(".theme-light { --zav-name: Light; } .theme-dark { --zav-name: Dark; --background-primary: #000; }"
                     " .theme-light { --background-primary: #000; }")
                  .name,
              str("Dark")); // both backgrounds dark: the dark set is chosen
}

TEST(ObsidianTheme, CodeThemesPerAppearance)
{
    // A light theme reads the plain variable and ignores the one for dark.
    const Theme light = import(".theme-light { --zav-code-theme: xcode; --zav-code-theme-dark: nord; }");
    EXPECT_EQ(light.codeTheme, str("xcode"));
    EXPECT_FALSE(light.dark.has_value());

    const Theme dark = import(".theme-dark { --zav-code-theme: xcode; }");
    EXPECT_EQ(dark.codeTheme, str("xcode"));
    // In a dark theme the -dark variable wins; the plain one serves only when it is missing, as in
    // the sheet before.
    const Theme darkOwn = import(".theme-dark { --zav-code-theme: xcode; --zav-code-theme-dark: \"nord\"; }");
    EXPECT_EQ(darkOwn.codeTheme, str("nord"));

    // In an automatic theme the plain variable goes to the light set. The dark variant stays unset
    // instead of being given xcode.
    const Theme adaptive = import(":root { --zav-code-theme: xcode; --zav-code-theme-dark: ''; }"
                                  ".theme-light { --a: 1 } .theme-dark { --a: 2 }");
    EXPECT_EQ(adaptive.appearance, Theme::Appearance::automatic);
    EXPECT_EQ(adaptive.codeTheme, str("xcode"));
    ASSERT_TRUE(adaptive.dark);
    EXPECT_FALSE(adaptive.dark->codeTheme.has_value()); // empty after unquoting: unused
}

TEST(ObsidianTheme, ThemeVariablesOverrideBaselineAndClassScopesOverrideBase)
{
    // The accent is assembled from its three parts: hsl(120, 100%, 50%) is #00FF00. The #010101
    // text from :root loses to the class rule in both sets.
    const Theme t = import(":root { --accent-h: 120; --accent-s: 100%; --accent-l: 50%; --text-normal: #010101; }"
                           ".theme-light { --text-normal: #020202; } .theme-dark { --text-normal: #fefefe; }");
    EXPECT_EQ(t.colors.accent, str("#00FF00"));
    EXPECT_EQ(t.colors.text, str("#020202"));
    EXPECT_EQ(t.dark->colors.text, str("#FEFEFE"));
    EXPECT_EQ(t.colors.code, std::nullopt); // the code colour follows the text colour
}

TEST(ObsidianTheme, Darkness)
{
    // The cut is at half the scale of the plain channel values: 127 / 255 = 0.498 is dark, 128 /
    // 255 = 0.502 is not. Linearised, #808080 would be about 0.216 and count as dark.
    EXPECT_TRUE(isDark(str("#1E1E1E")));
    EXPECT_FALSE(isDark(str("#FFFFFF")));
    EXPECT_FALSE(isDark(str("#808080"))); // 0.502 without linearising
    EXPECT_TRUE(isDark(str("#7F7F7F")));
    EXPECT_FALSE(isDark(std::nullopt));
    EXPECT_FALSE(isDark(str("junk")));
    EXPECT_FALSE(contrastRatio(str("junk"), str("#FFFFFF")).has_value());
    // (1 + 0.05) / (0 + 0.05) = 21, the highest ratio two colours can have.
    EXPECT_NEAR(*contrastRatio(str("#000000"), str("#FFFFFF")), 21.0, 1e-9);
}

TEST(ObsidianTheme, BaselineHasThreeRules)
{
    // ASSERT protects the indexing below. The declaration counts pin the size of the sheet, so
    // adding a baseline variable means changing them.
    ASSERT_EQ(baseline().size(), 3u);
    EXPECT_EQ(baseline()[0].selectors, QStringList{str("body")});
    EXPECT_EQ(baseline()[0].declarations.size(), 23u);
    EXPECT_EQ(baseline()[1].declarations.size(), 12u);
    EXPECT_EQ(baseline()[2].selectors, QStringList{str(".theme-dark")});
}
