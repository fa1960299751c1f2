/*
 * Pins down the theme value type: its defaults, its JSON form, its equality and how it settles
 * into a light or dark version. Reading is strict about types but lenient about absence: a wrongly
 * typed member rejects the whole theme, while a missing or null one falls back to its default,
 * except for the required name. Numbers are brought into range on reading, whereas colour texts
 * are stored unchecked. A theme is normally read first and then resolved for the current
 * appearance, which yields a fixed theme without a variant.
 */
#include "themes/Theme.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace zav;

namespace {

std::optional<Theme> read(const char* json) { return Theme::fromJson(QByteArray(json)); }

// Sets the optional members that the default theme leaves empty, so that the round trip and the
// equality test reach the nested parts too.
Theme fullTheme()
{
    Theme t;
    t.name = QStringLiteral("Everything");
    t.appearance = Theme::Appearance::automatic;
    t.baseFontSize = 15.5;
    t.fontFamily = QStringLiteral("DejaVu Serif");
    t.codeFontFamily = QStringLiteral("DejaVu Sans Mono");
    // Two scales instead of the default six, so a reader that filled up the list would be noticed.
    t.headingScales = {1.8, 1.4};
    t.paragraphSpacing = 10;
    t.lineHeight = 1.55;
    t.contentWidth = 680;
    t.numberHeadings = true;
    t.codeTheme = QStringLiteral("github");
    t.bullet = QStringLiteral("•");
    t.bullets = QStringList{QStringLiteral("•"), QStringLiteral("◦")};
    t.colors.text = QStringLiteral("#222222");
    t.colors.background = QStringLiteral("#FFFFFF");
    t.colors.headings = QStringList{QStringLiteral("#111111"), QStringLiteral("#333333")};
    t.colors.tableHighlight = std::map<QString, QString>{{QStringLiteral("red"), QStringLiteral("#FF000033")}};
    // The last member, human, stays absent, so the written object may contain only "ai" and
    // "reference".
    t.colors.authorship = Theme::AuthorshipColors{QStringList{QStringLiteral("#010101")}, QStringLiteral("#020202"),
                                                  std::nullopt};
    // Colours are kept as plain text and must survive writing and reading even when they cannot be
    // parsed.
    t.colors.critique = QStringLiteral("not a colour");
    t.colors.code = QStringLiteral("#444444");
    t.dark = Theme::DarkVariant{QStringLiteral("atom-one-dark"), {}};
    t.dark->colors.text = QStringLiteral("#DDDDDD");
    t.dimsSyntax = true;
    return t;
}

} // namespace

TEST(Theme, DefaultThemeValues)
{
    const Theme& d = Theme::defaultTheme();
    EXPECT_EQ(d.name, QStringLiteral("Default"));
    EXPECT_EQ(d.appearance, Theme::Appearance::system);
    EXPECT_EQ(d.baseFontSize, 14.0);
    EXPECT_EQ(d.headingScales, (std::vector<double>{2.0, 1.6, 1.4, 1.2, 1.05, 0.95}));
    EXPECT_EQ(d.paragraphSpacing, 8.0);
    EXPECT_EQ(d.lineHeight, 1.3);
    EXPECT_FALSE(d.fontFamily || d.codeFontFamily || d.contentWidth || d.codeTheme || d.bullet || d.bullets || d.dark);
    EXPECT_FALSE(d.numberHeadings || d.dimsSyntax);
    EXPECT_EQ(d.colors, Theme::Colors{});
    // Each call gives the same shared object, so code that wants to change it has to work on a
    // copy.
    EXPECT_EQ(&d, &Theme::defaultTheme());
}

TEST(Theme, FileWithOnlyANameReadsLikeDefault)
{
    auto theme = read(R"({"name": "Paper"})");
    ASSERT_TRUE(theme);
    // Members missing from the file take the values of the default theme, so only the name may
    // differ.
    Theme expected = Theme::defaultTheme();
    expected.name = QStringLiteral("Paper");
    EXPECT_EQ(*theme, expected);
}

// Mixes present, empty, null and unknown members in one file. Unknown keys are ignored, and an
// empty colours object is enough for a dark variant.
TEST(Theme, ReadsEveryMember)
{
    auto theme = read(R"({
        "name": "Full", "appearance": "dark", "baseFontSize": 16, "fontFamily": "Serif",
        "codeFontFamily": "Mono", "headingScales": [], "paragraphSpacing": -2, "lineHeight": 1.6,
        "contentWidth": 700, "numberHeadings": true, "codeTheme": "nord", "bullet": "-",
        "bullets": ["a", "b"], "dimsSyntax": true, "unknown": {"x": 1},
        "colors": {"text": "#010203", "headings": ["#aa0000"], "tableHighlight": {"red": "#ff0000"},
                   "authorship": {"ai": ["#1", "#2"], "human": "#333333"}, "code": "garbage", "math": null},
        "dark": {"colors": {}}
    })");
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->appearance, Theme::Appearance::dark);
    EXPECT_EQ(theme->baseFontSize, 16);
    EXPECT_EQ(theme->fontFamily, QStringLiteral("Serif"));
    // An empty array is a value of its own and is not replaced by the default scales.
    EXPECT_TRUE(theme->headingScales.empty());
    // Negative spacing is allowed; -2 lies well inside the accepted range and is not raised to
    // zero.
    EXPECT_EQ(theme->paragraphSpacing, -2);
    EXPECT_EQ(theme->contentWidth, 700);
    EXPECT_TRUE(theme->numberHeadings);
    EXPECT_EQ(theme->bullets, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(theme->dimsSyntax);
    EXPECT_EQ(theme->colors.text, QStringLiteral("#010203"));
    EXPECT_EQ(theme->colors.code, QStringLiteral("garbage")); // stored unchanged
    EXPECT_FALSE(theme->colors.math.has_value());
    EXPECT_EQ(theme->colors.tableHighlight->at(QStringLiteral("red")), QStringLiteral("#ff0000"));
    EXPECT_EQ(theme->colors.authorship->ai, (QStringList{QStringLiteral("#1"), QStringLiteral("#2")}));
    EXPECT_FALSE(theme->colors.authorship->reference.has_value());
    ASSERT_TRUE(theme->dark);
    EXPECT_EQ(theme->dark->colors, Theme::Colors{});
}

// One wrong member fails the whole read; there is no partly filled theme. Nothing is converted
// either: "14" is not a number, 1 is not true, and "Dark" is not "dark".
TEST(Theme, ReadingFailsOnWrongShapes)
{
    // The dark variant is stricter than the theme itself: it must have a colours object, so both
    // leaving it out and setting it to null fail, although null is accepted for the colours at the
    // top level.
    const char* failing[] = {
        "",
        "not json",
        "[]",
        "\"name\"",
        R"({})",
        R"({"name": null})",
        R"({"name": 7})",
        R"({"name": "x", "appearance": "Dark"})",
        R"({"name": "x", "appearance": 1})",
        R"({"name": "x", "baseFontSize": "14"})",
        R"({"name": "x", "headingScales": [1, "2"]})",
        R"({"name": "x", "headingScales": 2})",
        R"({"name": "x", "numberHeadings": 1})",
        R"({"name": "x", "bullets": "•"})",
        R"({"name": "x", "colors": []})",
        R"({"name": "x", "colors": {"text": 255}})",
        R"({"name": "x", "colors": {"headings": "#fff"}})",
        R"({"name": "x", "colors": {"tableHighlight": {"red": 1}}})",
        R"({"name": "x", "colors": {"authorship": {"ai": "#fff"}}})",
        R"({"name": "x", "dark": {"codeTheme": "nord"}})",
        R"({"name": "x", "dark": {"colors": null}})",
        R"({"name": "x", "dark": {"colors": {"bold": false}}})",
        R"({"name": "x", "dark": true})",
    };
    for (const char* json : failing)
        EXPECT_FALSE(read(json).has_value()) << json;
}

TEST(Theme, NullMembersCountAsAbsent)
{
    // The name is the exception and has to be a real string, since a null name makes reading fail.
    auto theme = read(R"({"name": "n", "appearance": null, "baseFontSize": null, "dark": null, "colors": null})");
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->appearance, Theme::Appearance::system);
    EXPECT_EQ(theme->baseFontSize, 14.0);
    EXPECT_FALSE(theme->dark);
}

TEST(Theme, WritingThenReadingGivesAnEqualTheme)
{
    // The full theme tests that values survive, the default theme that absent members come back
    // absent and not as empty strings or lists.
    for (const Theme& theme : {fullTheme(), Theme::defaultTheme()}) {
        const auto back = Theme::fromJson(theme.toJsonBytes());
        ASSERT_TRUE(back) << theme.name.toStdString();
        EXPECT_EQ(*back, theme) << theme.name.toStdString();
    }
}

TEST(Theme, WriterLeavesAbsentMembersOut)
{
    const QJsonObject json = Theme::defaultTheme().toJson();
    for (const char* key : {"fontFamily", "codeFontFamily", "contentWidth", "codeTheme", "bullet", "bullets", "dark"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    for (const char* key : {"name", "appearance", "baseFontSize", "headingScales", "paragraphSpacing", "lineHeight",
                            "numberHeadings", "colors", "dimsSyntax"})
        EXPECT_TRUE(json.contains(QLatin1String(key))) << key;
    // The colours object is written even when it has no entries, unlike the optional members
    // above.
    EXPECT_TRUE(json.value(QLatin1String("colors")).toObject().isEmpty());
    EXPECT_EQ(json.value(QLatin1String("appearance")).toString(), QStringLiteral("system"));

    const QJsonObject full = fullTheme().toJson();
    // The text in the file differs from the enumerator: automatic is written as "auto".
    EXPECT_EQ(full.value(QLatin1String("appearance")).toString(), QStringLiteral("auto"));
    const QJsonObject authorship = full.value(QLatin1String("colors")).toObject().value(QLatin1String("authorship")).toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order the
    // writer used.
    EXPECT_EQ(authorship.keys(), (QStringList{QStringLiteral("ai"), QStringLiteral("reference")}));
}

TEST(Theme, Equality)
{
    Theme a = fullTheme();
    Theme b = fullTheme();
    EXPECT_EQ(a, b);
    b.dark->colors.text.reset();
    EXPECT_NE(a, b);
    // Restoring the copy before each step makes sure that the next inequality comes from a single
    // change.
    b = a;
    b.colors.authorship->human = QStringLiteral("#000000");
    EXPECT_NE(a, b);
    b = a;
    b.contentWidth.reset();
    EXPECT_NE(a, b);
    b = a;
    // A theme holding NaN is unequal even to itself, so a check for changes by comparison would
    // report one every time. clampNumbers() replaces a NaN font size for that reason among others.
    b.lineHeight = std::nan("");
    EXPECT_NE(b, b); // NaN is never equal
}

TEST(Theme, AppearanceTexts)
{
    EXPECT_EQ(Theme::appearanceFromString(u"auto"), Theme::Appearance::automatic);
    EXPECT_EQ(Theme::appearanceFromString(u"system"), Theme::Appearance::system);
    EXPECT_FALSE(Theme::appearanceFromString(u"Light").has_value());
    // Empty text is an error and does not stand for the system setting.
    EXPECT_FALSE(Theme::appearanceFromString(u"").has_value());
}

TEST(Theme, Adaptation)
{
    // A theme adapts if its appearance is system or automatic, or if it has a dark variant. The
    // last two rows show that a variant is enough even when the appearance is fixed.
    const struct {
        Theme::Appearance appearance;
        bool hasVariant;
        bool adapts;
    } cases[] = {
        {Theme::Appearance::system, false, true}, {Theme::Appearance::automatic, false, true},
        {Theme::Appearance::light, false, false}, {Theme::Appearance::dark, false, false},
        {Theme::Appearance::light, true, true},   {Theme::Appearance::dark, true, true},
    };
    for (const auto& c : cases) {
        Theme t = Theme::defaultTheme();
        t.appearance = c.appearance;
        // An empty variant will do, because its presence counts and not its content.
        if (c.hasVariant)
            t.dark = Theme::DarkVariant{};
        EXPECT_EQ(t.adaptsToAppearance(), c.adapts) << Theme::appearanceName(c.appearance).toStdString();
    }
}

// The variant's colours replace the whole set, while its code theme replaces the old one only if
// it has one. Here the text turns #eeeeee, the background becomes unset and "xcode" stays.
TEST(Theme, ResolvingForDarkReplacesColoursWholesale)
{
    auto theme = read(R"({"name": "L", "appearance": "light", "codeTheme": "xcode",
                          "colors": {"text": "#000000", "background": "#ffffff"},
                          "dark": {"colors": {"text": "#eeeeee"}}})");
    ASSERT_TRUE(theme);
    const Theme dark = theme->resolved(true);
    EXPECT_EQ(dark.appearance, Theme::Appearance::dark);
    EXPECT_EQ(dark.colors.text, QStringLiteral("#eeeeee"));
    EXPECT_FALSE(dark.colors.background.has_value()); // no merging key by key
    EXPECT_EQ(dark.codeTheme, QStringLiteral("xcode")); // the variant has no code theme
    EXPECT_FALSE(dark.dark.has_value());
    EXPECT_FALSE(dark.adaptsToAppearance());
    // The result is fixed to dark and has lost its variant, so asking for light cannot bring the
    // light colours back.
    EXPECT_EQ(dark.resolved(false), dark); // resolving again changes nothing

    const Theme light = theme->resolved(false);
    EXPECT_EQ(light.appearance, Theme::Appearance::light);
    EXPECT_EQ(light.colors, theme->colors);
    // The light version drops the variant as well, otherwise it would still count as adaptive.
    EXPECT_FALSE(light.dark.has_value());
}

TEST(Theme, ResolvingVariantCodeThemeAndFixedThemes)
{
    Theme system = Theme::defaultTheme();
    system.codeTheme = QStringLiteral("xcode");
    system.colors.text = QStringLiteral("#111111");
    // The variant names a code theme but no colours, so resolving for dark takes the new code
    // theme and also clears the #111111 text colour.
    system.dark = Theme::DarkVariant{QStringLiteral("atom-one-dark"), {}};
    const Theme dark = system.resolved(true);
    EXPECT_EQ(dark.codeTheme, QStringLiteral("atom-one-dark"));
    EXPECT_EQ(dark.colors, Theme::Colors{});
    const Theme light = system.resolved(false);
    EXPECT_EQ(light.appearance, Theme::Appearance::light);
    EXPECT_EQ(light.colors.text, QStringLiteral("#111111"));
    EXPECT_EQ(light.codeTheme, QStringLiteral("xcode"));

    Theme fixedLight = Theme::defaultTheme();
    fixedLight.appearance = Theme::Appearance::light;
    fixedLight.colors.text = QStringLiteral("#000000");
    // With a fixed appearance and no variant there is nothing to switch to, so the theme comes
    // back unchanged, its appearance included.
    EXPECT_EQ(fixedLight.resolved(true), fixedLight);

    // A variant-less adaptive theme shown dark keeps its colours and becomes dark.
    const Theme plainDark = Theme::defaultTheme().resolved(true);
    EXPECT_EQ(plainDark.appearance, Theme::Appearance::dark);
    EXPECT_EQ(plainDark.drawingAppearance(), DrawingAppearance::dark);
}

TEST(Theme, NumbersAreReadIntoTheirRanges)
{
    // The first row hits the upper limits, the second the lower ones, and the third lies in
    // between and must pass unchanged. A line height of 0 becomes 0.1, for example, while a width
    // of -1 becomes 0. 1e308 still fits a double, so it is a valid number to be limited, not a
    // reading error.
    const struct {
        const char* json;
        double baseFontSize, paragraphSpacing, lineHeight, contentWidth, firstScale;
    } cases[] = {
        {R"({"name":"x","baseFontSize":1e308,"paragraphSpacing":1e308,"lineHeight":1e308,"contentWidth":1e308,"headingScales":[1e308]})",
         1000, 1000, 10, 100000, 10},
        {R"({"name":"x","baseFontSize":-1e308,"paragraphSpacing":-1e308,"lineHeight":0,"contentWidth":-1,"headingScales":[-2]})",
         1, -1000, 0.1, 0, 0.1},
        {R"({"name":"x","baseFontSize":17,"paragraphSpacing":9,"lineHeight":1.4,"contentWidth":700,"headingScales":[1.9]})",
         17, 9, 1.4, 700, 1.9},
    };
    for (const auto& c : cases) {
        const auto theme = read(c.json);
        ASSERT_TRUE(theme.has_value()) << c.json;
        EXPECT_EQ(theme->baseFontSize, c.baseFontSize) << c.json;
        EXPECT_EQ(theme->paragraphSpacing, c.paragraphSpacing) << c.json;
        EXPECT_EQ(theme->lineHeight, c.lineHeight) << c.json;
        EXPECT_EQ(theme->contentWidth, c.contentWidth) << c.json;
        EXPECT_EQ(theme->headingScales.front(), c.firstScale) << c.json;
    }
    Theme unset;
    // JSON has no way to write NaN, so it is set directly. No limit applies to it; clampNumbers()
    // puts back the value of a new Theme.
    unset.baseFontSize = std::nan("");
    unset.clampNumbers();
    EXPECT_EQ(unset.baseFontSize, Theme().baseFontSize);
}
