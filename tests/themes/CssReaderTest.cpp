/*
 * Checks a tolerant CSS reader step by step: stylesheet text becomes rules, rules become selectors
 * and declarations, and custom properties are sorted into base, light and dark sets by selector.
 * Values from those sets then have their var() references replaced before being read as numbers,
 * colours, quoted texts or font families. Broken input is expected to give a partial result or
 * none, and must neither hang nor crash. Several tests feed extreme input to hold the limits on
 * nesting, reference depth and text length.
 */
#include "themes/ObsidianTheme.h"

#include <QFontDatabase>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::ObsidianTheme;

namespace {

// Decodes as UTF-8 because some of the texts hold bullets outside ASCII.
QString q(const char* text) { return QString::fromUtf8(text); }

// Gives a present optional even for empty text, which the tests keep apart from nullopt.
std::optional<QString> oq(const char* text) { return QString::fromUtf8(text); }

// Joins each pair as name=value in source order, so one list comparison covers names, values,
// order and count.
QStringList declarationTexts(const std::vector<Declaration>& declarations)
{
    QStringList list;
    for (const auto& d : declarations)
        list.append(d.name + QLatin1Char('=') + d.value);
    return list;
}

} // namespace

// The at-rule is skipped together with the rule inside it. In ".a, .b ,," the empty pieces are
// dropped. The nested rule goes too, but the declarations on both sides of it stay with .outer.
// Braces and semicolons inside a quoted string are plain text.
TEST(CssReader, RulesSkipAtRuleBlocksAndDropNestedRules)
{
    const auto rules = parseStylesheet(q(R"(
        /* header { color: red } */
        @media (max-width: 10px) { .inside { color: red; } }
        .a, .b ,, { color: blue; --X-Y: 1px }
        .outer { color: green; .nested { color: pink; } margin: 0; }
        h1 { content: "{;}"; color: #fff }
    )"));
    // Fatal, because the checks below index into the list and would read past its end if a rule
    // were missing. The same holds for the other size checks in this file.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].selectors, (QStringList{q(".a"), q(".b")}));
    EXPECT_EQ(declarationTexts(rules[0].declarations), (QStringList{q("color=blue"), q("--X-Y=1px")}));
    EXPECT_EQ(rules[1].selectors, QStringList{q(".outer")});
    EXPECT_EQ(declarationTexts(rules[1].declarations), (QStringList{q("color=green"), q("margin=0")}));
    EXPECT_EQ(declarationTexts(rules[2].declarations), (QStringList{q("content=\"{;}\""), q("color=#fff")}));
}

TEST(CssReader, BrokenInputStillGivesWhatItCan)
{
    // An unterminated comment drops the rest of the text.
    auto rules = parseStylesheet(q(".a { color: red } /* .b { color: blue }"));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].selectors, QStringList{q(".a")});

    // An unbalanced block runs to the end of the text.
    rules = parseStylesheet(q(".a { color: red; .b { x: 1 } top: 2"));
    ASSERT_EQ(rules.size(), 1u);
    // The inner block is left out as a nested rule, and "top: 2" still counts although neither a
    // semicolon nor a brace ends it.
    EXPECT_EQ(declarationTexts(rules[0].declarations), (QStringList{q("color=red"), q("top=2")}));

    // A stray closing brace resets the prelude; a rule without selectors is kept.
    rules = parseStylesheet(q("} .c { a: b } { d: e }"));
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].selectors, QStringList{q(".c")});
    // The second block has nothing before its brace, so its selector list is empty, and code that
    // walks the rules has to cope with that.
    EXPECT_TRUE(rules[1].selectors.isEmpty());

    // Unterminated string and unbalanced braces never hang or crash.
    EXPECT_TRUE(parseStylesheet(q(".a { content: \"abc")).size() == 1u);
    // The first brace opens a rule that runs to the end of the text, and the other three are
    // nested in it, hence one rule and not four.
    EXPECT_TRUE(parseStylesheet(q("{{{{")).size() == 1u);
    EXPECT_TRUE(parseStylesheet(QString()).empty());
    // An at-rule without a block ends at its semicolon; otherwise it would swallow the .z rule
    // that follows.
    EXPECT_TRUE(parseStylesheet(q("@import url(x.css); .z { a: b }")).size() == 1u);
}

// Ordinary property names become lower case, while custom ones, which start with two dashes, keep
// their case. Values keep theirs as well, minus any !important. The first colon splits name from
// value, so the one inside url(a:b) is harmless. An empty value is allowed, an empty name is not.
TEST(CssReader, Declarations)
{
    const struct {
        const char* text;
        std::optional<Declaration> want;
    } cases[] = {
        {"COLOR: Red !IMPORTANT", Declaration{q("color"), q("Red")}},
        {"  --Accent-H :  254 ", Declaration{q("--Accent-H"), q("254")}},
        {"a: b !important; junk", Declaration{q("a"), q("b")}},
        {"background: url(a:b)", Declaration{q("background"), q("url(a:b)")}},
        {"--empty:", Declaration{q("--empty"), q("")}},
        {"no colon", std::nullopt},
        {"  : value", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDeclaration(q(c.text)), c.want) << c.text;
    // The semicolon inside the quotes does not split. The blank piece and the one without a colon
    // are dropped.
    EXPECT_EQ(declarationTexts(declarations(q("a: 1; b: url(\"x;y\"); ; c"))), (QStringList{q("a=1"), q("b=url(\"x;y\")")}));
}

// Combinators separate compounds and are not kept, but inside parentheses they are ordinary text,
// so :not(.x > .y) stays whole.
TEST(CssReader, SelectorPieces)
{
    EXPECT_EQ(compounds(q("body  .theme-dark>p+a ~ b:not(.x > .y)")),
              (QStringList{q("body"), q(".theme-dark"), q("p"), q("a"), q("b:not(.x > .y)")}));
    // The dot inside the quoted attribute value must not start a new class selector.
    EXPECT_EQ(simpleSelectors(q("a.b#c[d=\"e.f\"]:hover::before:not(.g)")),
              (QStringList{q("a"), q(".b"), q("#c"), q("[d=\"e.f\"]"), q(":hover"), q("::before"), q(":not(.g)")}));
    // Pieces come back untrimmed, and the empty one after the last comma is kept. Cleaning up is
    // left to the caller, unlike in the selector lists above.
    EXPECT_EQ(splitTopLevel(u"a, b(c, d), 'e,f',", u','), (QStringList{q("a"), q(" b(c, d)"), q(" 'e,f'"), q("")}));
}

// A selector has a scope only if all its parts are root-like or theme classes; one foreign part
// such as .is-mobile leaves it without any. When both theme classes appear the later one wins, so
// ".theme-light .theme-dark" is dark. Class names are case-sensitive.
TEST(CssReader, SelectorScopes)
{
    const struct {
        const char* selector;
        std::optional<Scope> want;
    } cases[] = {
        {":root", Scope::base},
        {"body", Scope::base},
        {"html body *", Scope::base},
        {".css-settings-manager", Scope::base},
        {"body.theme-dark", Scope::dark},
        {".theme-light .theme-dark", Scope::dark},
        {".theme-dark.theme-light", Scope::light},
        {".theme-light", Scope::light},
        {".theme-dark .markdown-preview-view", std::nullopt},
        {".theme-dark.is-mobile", std::nullopt},
        {".Theme-Dark", std::nullopt},
        {"p", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope(q(c.selector)), c.want) << c.selector;
}

// The sets are filled in place and grow over the three calls. The returned pair says whether the
// light set and the dark set, in that order, received anything.
TEST(CssReader, CustomPropertiesGoToTheirScopes)
{
    VariableSet base, light, dark;
    const auto rules = parseStylesheet(q(R"(
        :root, .theme-dark, .view .x { --a: 1; color: red; --b: 2 }
        .theme-light { --a: 3 }
        .theme-light { color: blue }
    )"));
    // One rule can feed several sets: :root goes to base and .theme-dark to dark, while ".view .x"
    // has no scope and adds nothing. Base has no flag of its own, and the plain color declaration
    // is not stored.
    auto flags = addCustomProperties(rules[0].selectors, rules[0].declarations, base, light, dark);
    EXPECT_EQ(flags, std::make_pair(false, true));
    flags = addCustomProperties(rules[1].selectors, rules[1].declarations, base, light, dark);
    EXPECT_EQ(flags, std::make_pair(true, false));
    flags = addCustomProperties(rules[2].selectors, rules[2].declarations, base, light, dark);
    EXPECT_EQ(flags, std::make_pair(false, false)); // no custom properties, no contribution
    EXPECT_EQ(base, (VariableSet{{q("--a"), q("1")}, {q("--b"), q("2")}}));
    EXPECT_EQ(dark, (VariableSet{{q("--a"), q("1")}, {q("--b"), q("2")}}));
    EXPECT_EQ(light, (VariableSet{{q("--a"), q("3")}}));
}

// A reference fails if anything it leads to fails: --a points to the missing --b, so "var(--a,
// #fff)" takes its fallback and "var(--a)" alone gives nothing. The fallback is everything after
// the first comma, later commas included. Stored values are trimmed before they are put in.
TEST(CssReader, VariableSubstitution)
{
    const VariableSet vars = {
        {q("--a"), q("var(--b)")},
        {q("--c"), q("  #123456 ")},
        {q("--d"), q("var(--c) var(--c)")},
        {q("--loop"), q("var(--loop)")},
        {q("--h"), q("254")},
    };
    const struct {
        const char* value;
        std::optional<const char*> want;
    } cases[] = {
        {"var(--a, #fff)", "#fff"},
        {"var(--a)", std::nullopt},
        {"var(--missing, 1px, 2px)", "1px, 2px"},
        {"solid var( --c ) 1px", "solid #123456 1px"},
        {"var(--d)", "#123456 #123456"},
        {"hsl(var(--h), 50%, calc(var(--h) * 2))", "hsl(254, 50%, calc(254 * 2))"},
        {"var(--loop)", std::nullopt},
        {"var(--loop, red)", "red"},
        {"var(--c", std::nullopt},
        {"  plain  ", "plain"},
    };
    for (const auto& c : cases) {
        const auto got = resolveVar(q(c.value), vars);
        if (c.want)
            EXPECT_EQ(got, q(*c.want)) << c.value;
        else
            EXPECT_FALSE(got.has_value()) << c.value;
    }
    EXPECT_FALSE(resolveVar(std::nullopt, vars).has_value());
    // The third argument is the depth already reached. 23 is the last one accepted, and from 24 on
    // even a plain text is refused, which is also what ends a self-reference.
    EXPECT_FALSE(resolveVar(q("plain"), vars, 24).has_value());
    EXPECT_EQ(resolveVar(q("plain"), vars, 23), q("plain"));
}

TEST(CssReader, ReferenceChainsResolveThroughTwentyThreeLevels)
{
    // Each variable only refers to the next one, so the start chosen sets the depth. From --v6 the
    // chain is two steps longer than from --v8 and passes the limit.
    VariableSet vars;
    for (int i = 0; i < 30; ++i)
        vars.insert(QStringLiteral("--v%1").arg(i), QStringLiteral("var(--v%1)").arg(i + 1));
    vars.insert(QStringLiteral("--v30"), QStringLiteral("end"));
    // From --v8 the value is 22 references and one plain value below the top level.
    EXPECT_EQ(resolveVar(q("var(--v8)"), vars), q("end"));
    EXPECT_FALSE(resolveVar(q("var(--v6)"), vars).has_value());
}

// Each level doubles the text, so --v12 expands to 2^(22 - 12) = 1024 characters. The chain from
// --v0 just fits the depth limit, so it takes a separate limit on length to stop its 2^22
// characters.
TEST(CssReader, ExponentialReferencesStayBounded)
{
    VariableSet vars;
    for (int i = 0; i < 22; ++i)
        vars.insert(QStringLiteral("--v%1").arg(i), QStringLiteral("var(--v%1)var(--v%1)").arg(i + 1));
    vars.insert(QStringLiteral("--v22"), QStringLiteral("x"));
    EXPECT_EQ(resolveVar(q("var(--v12)"), vars)->size(), 1024); // 2^10, memoised
    EXPECT_FALSE(resolveVar(q("var(--v0)"), vars).has_value()); // 4 million characters: too long
}

// Units are read and ignored, so "100% - 20px" is 80. Dividing by zero leaves the left side
// unchanged: 10 / 0 is 10. A leading minus is allowed but a leading plus is not, and text left
// over after a complete number makes the whole value unreadable.
TEST(CssReader, Numbers)
{
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"calc(100% - 20px)", 80},
        {"2 * (3 + 4)", 14},
        {"10 / 0", 10},
        {"CALC(1.5em * 2)", 3},
        {"-(2 - 5)", 3},
        {"16px", 16},
        {".5", 0.5},
        {"  7  ", 7},
        {"1 2", std::nullopt},
        {"+1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"(1", std::nullopt},
        {"", std::nullopt},
        {"px", std::nullopt},
        {"1 +", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberValue(q(c.text)), c.want) << c.text;
    // Very deep nesting is refused. This covers the second text as well, although its even number
    // of minus signs would come to 1 by arithmetic.
    EXPECT_FALSE(numberValue(QString(100000, QLatin1Char('('))).has_value());
    EXPECT_FALSE(numberValue(QString(100000, QLatin1Char('-')) + QLatin1Char('1')).has_value());
}

// Results are upper-case hex, with alpha left out when opaque. Short forms double each digit, so
// #abc8 is #AABBCC88. Channels are clamped, making 300 FF and -5 00, and hues wrap, making -120
// the same as 240. A channel of 50% gives 7F while an alpha of 0.5 gives 80. An rgba alpha of 0
// yields no colour, but the word transparent yields #00000000.
TEST(CssReader, Colours)
{
    const struct {
        const char* text;
        std::optional<const char*> want;
    } cases[] = {
        {"#abc", "#AABBCC"},
        {"#abcf", "#AABBCC"},
        {"#abc8", "#AABBCC88"},
        {"#aabbcc80", "#AABBCC80"},
        {"#AABBCCFF", "#AABBCC"},
        {" #123456 ", "#123456"},
        {"#12345", std::nullopt},
        {"#12345g", std::nullopt},
        {"Gold", "#FFD700"},
        {"grey", "#808080"},
        {"rgb(0%, 20%, 100%)", "#0033FF"},
        {"rgb(100%, 0%, 50%)", "#FF007F"},
        {"rgba(255, 0, 0, 0.5)", "#FF000080"},
        {"rgb(255 0 0 / 50%)", "#FF000080"},
        {"rgba(255, 0, 0, 0)", std::nullopt},
        {"rgba(255, 0, 0, junk)", "#FF0000"},
        {"rgb(300, -5, calc(100 + 28))", "#FF0080"},
        {"rgb(1, 2)", std::nullopt},
        {"rgb(a, 2, 3)", std::nullopt},
        {"hsl(120, 100%, 50%)", "#00FF00"},
        {"hsl(-120, 100%, 50%)", "#0000FF"},
        {"hsl(0, 0%, 50%)", "#808080"},
        {"hsla(254, 80%, 68%, 0.4)", "#8B6CEF66"},
        {"hsl(calc(254 - 3), calc(80% * 1.02), calc(68% * 1.15))", "#AB9AF5"},
        {"transparent", "#00000000"},
        {"currentColor", std::nullopt},
        {"lab(50 0 0)", std::nullopt},
        {"rgb(1, 2, 3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = colorValue(q(c.text));
        // The message after the second check is built only when that check fails, that is, when
        // there is a value to dereference.
        if (c.want)
            EXPECT_EQ(got, q(*c.want)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got->toStdString();
    }
    EXPECT_FALSE(colorValue(std::nullopt).has_value());

    // Overflowing arithmetic gives infinities and NaN, which still write valid bytes.
    QString huge = QStringLiteral("1");
    for (int i = 0; i < 35; ++i)
        huge += QStringLiteral(" * 10000000000"); // 1e350: infinity
    huge = QStringLiteral("calc(%1)").arg(huge);
    // Each %1 is replaced by the same huge expression. Red is infinite and is clamped to FF; green
    // is infinity minus infinity, which is NaN, and is written as 00.
    const auto overflow = colorValue(QStringLiteral("rgb(%1, calc(%1 - %1), 0)").arg(huge));
    ASSERT_TRUE(overflow.has_value());
    EXPECT_EQ(*overflow, q("#FF0000"));
    // Only the presence of a colour is checked, since an infinite hue has no meaningful shade.
    EXPECT_TRUE(colorValue(QStringLiteral("hsl(%1, 50%, 50%)").arg(huge)).has_value());
}

TEST(CssReader, ReadsHighlighterThemeStylesheets)
{
    // The code highlighter's themes are minified CSS with comments and grouped selectors.
    const auto rules = parseStylesheet(q(
        "/*!\n  Theme: Example\n*/pre code.hljs{display:block;overflow-x:auto;padding:1em}code.hljs{padding:3px 5px}"
        ".hljs{color:#383a42;background:#fafafa}.hljs-comment,.hljs-quote{color:#a0a1a7;font-style:italic}"
        "@media (prefers-color-scheme:dark){.hljs{color:#fff}}.hljs-title.class_{color:rgb(193,132,1)}"));
    // The rule inside @media is skipped and the grouped selectors form a single rule, which leaves
    // five. Had the media block leaked through, the title rule would no longer be at index 4.
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[2].selectors, QStringList{q(".hljs")});
    EXPECT_EQ(colorValue(rules[2].declarations[0].value), q("#383A42"));
    EXPECT_EQ(colorValue(rules[2].declarations[1].value), q("#FAFAFA"));
    EXPECT_EQ(rules[3].selectors, (QStringList{q(".hljs-comment"), q(".hljs-quote")}));
    EXPECT_EQ(declarationTexts(rules[3].declarations), (QStringList{q("color=#a0a1a7"), q("font-style=italic")}));
    EXPECT_EQ(colorValue(rules[4].declarations[0].value), q("#C18401"));
}

// Only a matching pair of quotes is removed, so a lone quote or a mixed pair stays as it is. Blank
// text counts as absent, whereas '' is a present but empty text.
TEST(CssReader, QuotedTexts)
{
    EXPECT_EQ(unquote(oq("  \"Solar Night\" ")), q("Solar Night"));
    EXPECT_EQ(unquote(oq("'mixed\"")), q("'mixed\""));
    EXPECT_EQ(unquote(oq("''")), q(""));
    EXPECT_EQ(unquote(oq("\"")), q("\""));
    EXPECT_EQ(unquote(oq("\nbare\n")), q("\nbare\n")); // line breaks are not trimmed
    EXPECT_FALSE(unquote(oq("   ")).has_value());
    EXPECT_FALSE(unquote(std::nullopt).has_value());

    // A quote of the other kind inside a string is part of its text, as in "it's". Empty strings
    // are kept, and the one never closed is dropped.
    EXPECT_EQ(quotedStrings(q(R"("•" '◦' "it's" "" 'open)")), (QStringList{q("•"), q("◦"), q("it's"), q("")}));
    EXPECT_TRUE(quotedStrings(q("no quotes")).isEmpty());
}

// The first installed family in the list wins and is returned in the database's spelling; unknown
// names are passed over. Some generic names end the search instead: after sans-serif or
// BlinkMacSystemFont, even the installed DejaVu Sans is not considered.
TEST(CssReader, FontFamilies)
{
    // The cases below mean nothing without this family, so a machine that lacks it fails here with
    // a clear cause.
    ASSERT_TRUE(QFontDatabase::families().contains(q("DejaVu Sans")));
    const struct {
        const char* list;
        std::optional<const char*> want;
    } cases[] = {
        {"'Missing Font', \"dejavu sans\", serif", "DejaVu Sans"},
        {"-apple-system, ??, '', DejaVu Serif", "DejaVu Serif"},
        {"BlinkMacSystemFont, DejaVu Sans", std::nullopt},
        {"Missing, sans-serif, DejaVu Sans", std::nullopt},
        {"Missing", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fontFamily(q(c.list)), c.want ? std::optional(q(*c.want)) : std::nullopt) << c.list;
    EXPECT_FALSE(fontFamily(std::nullopt).has_value());
}
