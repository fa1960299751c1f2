/*
 * Checks how a user's appearance settings are read from a key-value store and laid over a theme.
 * Most tests write raw keys through the fixture, then build an AppearanceOverrides from that store
 * and compare its fields or the Theme that apply returns. The tests of presets and key names set
 * the fields directly and need no stored keys. Reading and applying are separate steps: reading
 * decides which keys count, and applying picks the colours that fit the theme's appearance.
 */
#include "themes/AppearanceOverrides.h"

#include "platform/UserDefaults.h"

#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

using Span = AppearanceOverrides::Span;

// A defaults store of its own in a scratch config folder, so no test sees another's keys.
class AppearanceOverridesTest : public ::testing::Test {
protected:
    // The order matters: the old variable is saved, the scratch folder put in its place, and only
    // then is the store built, so that its files can land in the scratch folder rather than in the
    // user's own settings.
    void SetUp() override
    {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        defaults_ = std::make_unique<UserDefaults>(QString::fromLatin1(UserDefaults::sharedSuite));
    }
    // Undoes SetUp in reverse. The store is released while the variable still names the scratch
    // folder, and the variable is put back afterwards for later tests in the same process.
    void TearDown() override
    {
        defaults_.reset();
        qputenv("XDG_CONFIG_HOME", previous_);
    }

    UserDefaults& defaults() { return *defaults_; }

    // A theme whose values stand out when an override fails to act or acts wrongly. Syntax dimming
    // is on, so switching it off shows, and the bold colour #111111 is the one expected back
    // whenever no bold override applies.
    static Theme theme(Theme::Appearance appearance)
    {
        Theme t = Theme::defaultTheme();
        t.appearance = appearance;
        t.dimsSyntax = true;
        t.colors.bold = QStringLiteral("#111111");
        t.contentWidth = 640;
        return t;
    }

private:
    // Declared before the store, so it is destroyed after it. The folder is deleted with the
    // fixture object, which happens after TearDown.
    QTemporaryDir dir_;
    QByteArray previous_;
    std::unique_ptr<UserDefaults> defaults_;
};

} // namespace

// With no keys the overrides equal a default-constructed value, in which a font size of 0 stands
// for "not set".
TEST_F(AppearanceOverridesTest, EmptyStoreOnlyUndimsSyntax)
{
    const AppearanceOverrides overrides(defaults());
    EXPECT_EQ(overrides, AppearanceOverrides{});
    EXPECT_EQ(overrides.fontSize, 0);
    EXPECT_EQ(overrides.spacing, AppearanceOverrides::Spacing::normal);
    EXPECT_TRUE(overrides.colors.empty());

    // The theme starts with dimming on and comes back with it off: a missing dimSyntax key counts
    // as false, while the other missing keys leave the theme's values alone.
    const Theme original = theme(Theme::Appearance::light);
    Theme expected = original;
    expected.dimsSyntax = false;
    EXPECT_EQ(overrides.apply(original), expected);
}

// The store is filled with a valid value for each plain setting and with four colour keys that are
// each treated differently, then checked twice: as parsed fields and as an applied theme.
TEST_F(AppearanceOverridesTest, ReadsEveryKey)
{
    defaults().setValue(QStringLiteral("editorFontSize"), 17.5);
    defaults().setValue(QStringLiteral("editorContentWidth"), 720);
    defaults().setValue(QStringLiteral("editorFontFamily"), QStringLiteral("DejaVu Serif"));
    defaults().setValue(QStringLiteral("editorSpacing"), QStringLiteral("relaxed"));
    defaults().setValue(QStringLiteral("dimSyntax"), true);
    defaults().setValue(QStringLiteral("italicColorLight"), QStringLiteral("#123456"));
    defaults().setValue(QStringLiteral("codeColorDark"), QStringLiteral("nonsense"));
    defaults().setValue(QStringLiteral("highlightColorLight"), QString()); // empty: ignored
    defaults().setValue(QStringLiteral("boldcolorlight"), QStringLiteral("#000000")); // wrong case: not a key

    const AppearanceOverrides overrides(defaults());
    EXPECT_EQ(overrides.fontSize, 17.5);
    EXPECT_EQ(overrides.contentWidth, 720);
    EXPECT_EQ(overrides.fontFamily, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(overrides.spacing, AppearanceOverrides::Spacing::relaxed);
    EXPECT_TRUE(overrides.dimsSyntax);
    // Of the four colour keys written, two survive. The empty text and the wrongly cased key are
    // left out, but "nonsense" stays, because reading does not check whether a text is a colour.
    EXPECT_EQ(overrides.colors, (std::map<QString, QString>{{QStringLiteral("italicColorLight"), QStringLiteral("#123456")},
                                                             {QStringLiteral("codeColorDark"), QStringLiteral("nonsense")}}));

    const Theme applied = overrides.apply(theme(Theme::Appearance::light));
    EXPECT_EQ(applied.baseFontSize, 17.5);
    EXPECT_EQ(applied.contentWidth, 720);
    EXPECT_EQ(applied.fontFamily, QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(applied.dimsSyntax);
    EXPECT_EQ(applied.colors.italic, QStringLiteral("#123456"));
    EXPECT_EQ(applied.colors.code, std::nullopt); // dark key, light theme

    // The unreadable text is passed on unchanged for a dark theme.
    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::dark)).colors.code, QStringLiteral("nonsense"));
}

// Matching is case-sensitive, and an unknown text falls back to normal instead of failing, so
// "Compact" and "tight" give the same result as "normal".
TEST_F(AppearanceOverridesTest, SpacingTextsAreExact)
{
    const struct {
        const char* text;
        AppearanceOverrides::Spacing want;
    } cases[] = {
        {"compact", AppearanceOverrides::Spacing::compact},
        {"relaxed", AppearanceOverrides::Spacing::relaxed},
        {"normal", AppearanceOverrides::Spacing::normal},
        {"Compact", AppearanceOverrides::Spacing::normal},
        {"tight", AppearanceOverrides::Spacing::normal},
    };
    // Each round overwrites the same key and builds new overrides from it, so no case depends on
    // the one before.
    for (const auto& c : cases) {
        defaults().setValue(QStringLiteral("editorSpacing"), QString::fromLatin1(c.text));
        EXPECT_EQ(AppearanceOverrides(defaults()).spacing, c.want) << c.text;
    }
}

// The presets act as factors on the theme's own values. From the default 8.0 and 1.3, compact
// gives 8 * 0.5 = 4 and 1.3 * 0.9 = 1.17, while relaxed gives 8 * 1.5 = 12 and 1.3 * 1.12 = 1.456.
// Normal leaves both as they are.
TEST_F(AppearanceOverridesTest, SpacingPresetsScaleSpacingAndLineHeight)
{
    const struct {
        AppearanceOverrides::Spacing spacing;
        double paragraph;
        double line;
    } cases[] = {
        {AppearanceOverrides::Spacing::compact, 4.0, 1.3 * 0.9},
        {AppearanceOverrides::Spacing::normal, 8.0, 1.3},
        {AppearanceOverrides::Spacing::relaxed, 12.0, 1.456},
    };
    for (const auto& c : cases) {
        AppearanceOverrides overrides;
        overrides.spacing = c.spacing;
        const Theme applied = overrides.apply(Theme::defaultTheme());
        EXPECT_DOUBLE_EQ(applied.paragraphSpacing, c.paragraph);
        EXPECT_DOUBLE_EQ(applied.lineHeight, c.line);
    }
}

// Zero and negative sizes count as no override, so a bad stored number cannot give a theme a width
// of 0 or a font size of -3. A number stored where a family name belongs is ignored in the same
// way.
TEST_F(AppearanceOverridesTest, NonPositiveSizesKeepTheTheme)
{
    defaults().setValue(QStringLiteral("editorFontSize"), -3);
    defaults().setValue(QStringLiteral("editorContentWidth"), 0);
    defaults().setValue(QStringLiteral("editorFontFamily"), 12); // wrong type: no override
    const Theme original = theme(Theme::Appearance::light);
    const Theme applied = AppearanceOverrides(defaults()).apply(original);
    EXPECT_EQ(applied.baseFontSize, original.baseFontSize);
    EXPECT_EQ(applied.contentWidth, original.contentWidth);
    EXPECT_EQ(applied.fontFamily, original.fontFamily);
}

// Only the dark bold key is stored, so #FFEE00 shows that the dark key was chosen and #111111 that
// the light one was looked up and not found.
TEST_F(AppearanceOverridesTest, SpanColoursFollowTheResolvedAppearance)
{
    defaults().setValue(QStringLiteral("boldColorDark"), QStringLiteral("#FFEE00"));
    const AppearanceOverrides overrides(defaults());

    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::light)).colors.bold, QStringLiteral("#111111"));
    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::dark)).colors.bold, QStringLiteral("#FFEE00"));

    // An adaptive theme resolved for a dark viewer takes the dark key...
    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::system).resolved(true)).colors.bold, QStringLiteral("#FFEE00"));
    // ...a fixed light theme shown to a dark viewer stays light, and so do unresolved adaptive ones.
    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::light).resolved(true)).colors.bold, QStringLiteral("#111111"));
    EXPECT_EQ(overrides.apply(theme(Theme::Appearance::automatic)).colors.bold, QStringLiteral("#111111"));
}

// Needs no store: a key is the span's name followed by "Color" and then "Dark" or "Light", the
// boolean being true for dark.
TEST(AppearanceOverrides, KeysAndNames)
{
    EXPECT_EQ(AppearanceOverrides::colorKey(Span::highlight, true), QStringLiteral("highlightColorDark"));
    EXPECT_EQ(AppearanceOverrides::colorKey(Span::code, false), QStringLiteral("codeColorLight"));
    // The names written and the names read must agree for each preset; a preset added to
    // allSpacings with no matching text would come back as another value and fail here.
    for (auto spacing : AppearanceOverrides::allSpacings)
        EXPECT_EQ(AppearanceOverrides::spacingFromString(AppearanceOverrides::spacingName(spacing)), spacing);
    AppearanceOverrides overrides;
    // Setting only the dark entry shows that the lookup does not fall back from one appearance to
    // the other.
    overrides.colors[QStringLiteral("italicColorDark")] = QStringLiteral("#010101");
    EXPECT_EQ(overrides.color(Span::italic, true), QStringLiteral("#010101"));
    EXPECT_FALSE(overrides.color(Span::italic, false).has_value());
}
