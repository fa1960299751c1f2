/*
 * Checks the path from colour and font texts to usable values: parsing hex texts, looking up
 * colours and fonts through Theme, choosing fallbacks by appearance, and mapping alert markers to
 * types and colours. A text that can't be read counts as absent throughout, so a lookup gives
 * either nothing or the built-in fallback. The font tests depend on the DejaVu families being
 * installed. Repeated lookups in the colour and font tests make sure that a second request for the
 * same text gives the same answer as the first.
 */
#include "themes/AlertType.h"
#include "themes/HexColor.h"
#include "themes/SystemColors.h"
#include "themes/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zav;

namespace {

// Expected channels as whole numbers from 0 to 255, with alpha last, in the same order as the
// digits of a hex text.
struct Rgba {
    int r, g, b, a;
};

// Compares channel by channel, so a failure names the channel that is off. The text goes into each
// message because the reported line lies in this helper and would not tell which case failed.
void expectColor(const std::optional<QColor>& colour, Rgba want, const char* text)
{
    // A fatal check returns from this helper only, not from the calling test. It is needed here
    // because the lines below dereference the optional.
    ASSERT_TRUE(colour.has_value()) << text;
    EXPECT_EQ(colour->spec(), QColor::Rgb) << text;
    EXPECT_EQ(colour->red(), want.r) << text;
    EXPECT_EQ(colour->green(), want.g) << text;
    EXPECT_EQ(colour->blue(), want.b) << text;
    EXPECT_EQ(colour->alpha(), want.a) << text;
}

// The default theme with only its appearance changed, so differences between two results come from
// the appearance alone.
Theme themeWith(Theme::Appearance appearance)
{
    Theme theme = Theme::defaultTheme();
    theme.appearance = appearance;
    return theme;
}

} // namespace

// Alpha is the last pair of digits and is 255 when left out: #FF000080 is red with alpha 0x80 =
// 128. Surrounding white space is trimmed. A sign takes up one of the six places, so "+12345" is
// read as 0x012345, giving 01, 23 and 45.
TEST(HexColor, ReadsSixAndEightDigitsWithOptionalNumberSign)
{
    const struct {
        const char* text;
        Rgba want;
    } cases[] = {
        {"#FF000080", {255, 0, 0, 128}},
        {"FF0000", {255, 0, 0, 255}},
        {"  #00ff00 \n", {0, 255, 0, 255}},
        {"#12345678", {0x12, 0x34, 0x56, 0x78}},
        {"#+12345", {0x01, 0x23, 0x45, 255}}, // the integer reader takes one leading plus
        {"#-00000", {0, 0, 0, 255}},          // and a minus in front of zero
    };
    for (const auto& c : cases)
        expectColor(colorFromHex(QString::fromLatin1(c.text)), c.want, c.text);
    EXPECT_NEAR(colorFromHex(QStringLiteral("#FF000080"))->alphaF(), 128.0 / 255.0, 1e-4);
}

// Only six or eight characters may follow the number sign, so 3, 7 and 9 fail. The right length is
// not enough: "-00001" is negative, "+-123456" has two signs and "FF 000" has a space inside. Only
// one number sign is removed, so "##FF0000" fails too.
TEST(HexColor, RejectsEverythingElse)
{
    for (const char* text : {"#FFF", "#FFFFFFF", "##FF0000", "#GG0000", "", "#", "#-00001", "#+-123456", "#FF 000",
                             "#FF00001", "#FF000000F", "rgb(0,0,0)"})
        EXPECT_FALSE(colorFromHex(QString::fromLatin1(text)).has_value()) << text;
    EXPECT_FALSE(colorFromHex(std::nullopt).has_value());
}

// Output is in upper case, and alpha is written only when the colour is not opaque: the first text
// stays at six digits, while the second keeps its 40.
TEST(HexColor, HexTextRoundTrips)
{
    EXPECT_EQ(hexText(*colorFromHex(QStringLiteral("#12ab9f"))), QStringLiteral("#12AB9F"));
    EXPECT_EQ(hexText(*colorFromHex(QStringLiteral("#12ab9f40"))), QStringLiteral("#12AB9F40"));
}

// The padded text is asked for twice, so the second answer may come from the cache and must match
// the first. The unreadable text is repeated for the same reason: it must give nothing both times.
TEST(ThemeColor, CachesOnlyReadableTextsAndKeysOnTheExactText)
{
    expectColor(Theme::color(QStringLiteral(" #336699 ")), {0x33, 0x66, 0x99, 255}, "padded");
    expectColor(Theme::color(QStringLiteral(" #336699 ")), {0x33, 0x66, 0x99, 255}, "padded, cached");
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(Theme::color(QStringLiteral("#nothex")).has_value()) << "call " << i;
    EXPECT_FALSE(Theme::color(std::nullopt).has_value());
}

// Family names match without regard to case, but the font carries the spelling of the font
// database. Sizes are in points and may be fractions.
TEST(ThemeFont, FindsFamiliesAndFullNamesAndRemembersMisses)
{
    const auto regular = Theme::font(QStringLiteral("DejaVu Sans"), 13, false);
    ASSERT_TRUE(regular.has_value());
    EXPECT_EQ(regular->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(regular->pointSizeF(), 13);
    EXPECT_EQ(regular->weight(), QFont::Normal);

    const auto bold = Theme::font(QStringLiteral("dejavu sans mono"), 11.5, true);
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(bold->family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(bold->weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(bold->pointSizeF(), 11.5);

    // A full face name is accepted as well as a family. The face brings its own weight, so the
    // font is bold although the bold argument is false.
    const auto byFullName = Theme::font(QStringLiteral("DejaVu Serif Bold"), 12, false);
    ASSERT_TRUE(byFullName.has_value());
    EXPECT_EQ(byFullName->family(), QStringLiteral("DejaVu Serif"));
    // QFontInfo describes the font that was actually matched, whereas the QFont itself only
    // describes the request.
    EXPECT_EQ(QFontInfo(*byFullName).bold(), true);

    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(Theme::font(QStringLiteral("No Such Family 42"), 12, false).has_value()) << "call " << i;
}

// When the family has no bold face, the request drops back to the regular weight and still yields
// a font.
TEST(ThemeFont, BoldRequestForFamilyWithoutBoldFaceGivesRegular)
{
    const QString family = QStringLiteral("DejaVu Math TeX Gyre");
    // The family is not present on every machine, so the test is skipped instead of failing there.
    if (!QFontDatabase::families().contains(family))
        GTEST_SKIP() << "needs a family without a bold face";
    const auto font = Theme::font(family, 12, true);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->weight(), QFont::Normal);
}

TEST(ThemeFont, KeysCompareNumericallyAndHashZeroesAlike)
{
    const Theme::FontKey a{QStringLiteral("X"), 0.0, false};
    const Theme::FontKey b{QStringLiteral("X"), -0.0, false};
    EXPECT_EQ(a, b);
    EXPECT_EQ(ThemeFontKeyHash()(a), ThemeFontKeyHash()(b));
    const Theme::FontKey nan{QStringLiteral("X"), std::nan(""), false};
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE((Theme::FontKey{QStringLiteral("X"), 1, true} == Theme::FontKey{QStringLiteral("X"), 1, false}));
}

// Levels count from 1 and are clamped to the list: with three colours, 0 and -3 take the first, 2
// takes the second, and 6 and 99 take the third. A missing list and an empty one both give no
// colour, so clamping must not run on an empty list.
TEST(ThemeColor, HeadingColourClampsTheLevel)
{
    Theme theme = Theme::defaultTheme();
    EXPECT_FALSE(theme.headingColor(1).has_value());
    theme.colors.headings = QStringList{};
    EXPECT_FALSE(theme.headingColor(1).has_value());
    theme.colors.headings = QStringList{QStringLiteral("#110000"), QStringLiteral("#220000"), QStringLiteral("#330000")};
    const struct {
        int level;
        int red;
    } cases[] = {{0, 0x11}, {-3, 0x11}, {1, 0x11}, {2, 0x22}, {3, 0x33}, {6, 0x33}, {99, 0x33}};
    for (const auto& c : cases)
        EXPECT_EQ(theme.headingColor(c.level)->red(), c.red) << "level " << c.level;
    // The entry exists but can't be read, which gives no colour rather than a default one.
    theme.colors.headings = QStringList{QStringLiteral("nope")};
    EXPECT_FALSE(theme.headingColor(1).has_value());
}

// Without colours of its own a theme gets a built-in palette of four, chosen by its appearance.
TEST(ThemeColor, AiPaletteFallsBackByAppearanceAndDoublesASingleColour)
{
    Theme light = themeWith(Theme::Appearance::light);
    auto palette = light.aiColors();
    ASSERT_EQ(palette.size(), 4u);
    EXPECT_EQ(hexText(palette[0]), QStringLiteral("#E0661A"));
    EXPECT_EQ(hexText(palette[3]), QStringLiteral("#2F72D6"));

    palette = themeWith(Theme::Appearance::dark).aiColors();
    ASSERT_EQ(palette.size(), 4u);
    EXPECT_EQ(hexText(palette[0]), QStringLiteral("#FF9F5A"));
    EXPECT_EQ(hexText(palette[3]), QStringLiteral("#6AB4FF"));

    // `system` and `auto` count as light.
    EXPECT_EQ(hexText(themeWith(Theme::Appearance::automatic).aiColors()[0]), QStringLiteral("#E0661A"));

    // "zz" can't be read and is dropped. The single colour left is then repeated, so the palette
    // has two entries here and not one.
    light.colors.authorship = Theme::AuthorshipColors{QStringList{QStringLiteral("#123456"), QStringLiteral("zz")},
                                                      std::nullopt, std::nullopt};
    palette = light.aiColors();
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(hexText(palette[0]), QStringLiteral("#123456"));
    EXPECT_EQ(hexText(palette[1]), QStringLiteral("#123456"));

    // Three readable colours are kept as they are; the list is not filled up to the four of the
    // built-in palette.
    light.colors.authorship->ai = QStringList{QStringLiteral("#111111"), QStringLiteral("#222222"), QStringLiteral("#333333")};
    EXPECT_EQ(light.aiColors().size(), 3u);
}

// Each of the three colours falls back separately and by appearance, with system counted as light.
TEST(ThemeColor, AuthorshipAndCritiqueFallbacks)
{
    const Theme light = themeWith(Theme::Appearance::light);
    const Theme dark = themeWith(Theme::Appearance::dark);
    const Theme system = themeWith(Theme::Appearance::system);
    EXPECT_EQ(hexText(light.referenceColor()), QStringLiteral("#5E7B8A"));
    EXPECT_EQ(hexText(dark.referenceColor()), QStringLiteral("#8FAAB8"));
    EXPECT_EQ(hexText(light.humanColor()), QStringLiteral("#8A6D3B"));
    EXPECT_EQ(hexText(dark.humanColor()), QStringLiteral("#C9B48C"));
    EXPECT_EQ(hexText(system.critiqueColor()), QStringLiteral("#B4443C"));
    EXPECT_EQ(hexText(dark.critiqueColor()), QStringLiteral("#E3868C"));

    // Starts from the dark theme, so the unreadable human colour must fall back to the dark value
    // #C9B48C and not to the light #8A6D3B, while its readable neighbours are used.
    Theme custom = dark;
    custom.colors.critique = QStringLiteral("#010203");
    custom.colors.authorship = Theme::AuthorshipColors{std::nullopt, QStringLiteral("#040506"), QStringLiteral("bad")};
    EXPECT_EQ(hexText(custom.critiqueColor()), QStringLiteral("#010203"));
    EXPECT_EQ(hexText(custom.referenceColor()), QStringLiteral("#040506"));
    EXPECT_EQ(hexText(custom.humanColor()), QStringLiteral("#C9B48C")); // unreadable counts as absent
}

// Flattening mixes the colour with the background by its alpha. Half-transparent blue on white
// gives 0 * 0.5 + 1 * 0.5 = 0.5 for red and green, and 1 for blue. The small tolerance allows for
// rounding in the stored channels.
TEST(ThemeColor, OpaqueColourFlattensOntoTheBackground)
{
    Theme theme = Theme::defaultTheme();
    theme.colors.background = QStringLiteral("#FFFFFF");
    const QColor half = QColor::fromRgbF(0.0f, 0.0f, 1.0f, 0.5f);
    const QColor flat = theme.opaqueColor(half, DrawingAppearance::light);
    EXPECT_EQ(flat.alpha(), 255);
    EXPECT_NEAR(flat.redF(), 0.5, 1e-3);
    EXPECT_NEAR(flat.greenF(), 0.5, 1e-3);
    EXPECT_NEAR(flat.blueF(), 1.0, 1e-3);

    // An alpha this close to 1 counts as opaque, and the colour comes back untouched, its alpha of
    // 0.9995 included.
    const QColor nearlyOpaque = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.9995f);
    EXPECT_EQ(theme.opaqueColor(nearlyOpaque, DrawingAppearance::light), nearlyOpaque);

    // Without a theme background the system text background of the appearance is used.
    Theme plain = Theme::defaultTheme();
    // White at half strength over a background with red value d gives (1 + d) / 2, so the result
    // shows which background was used.
    const QColor overDark = plain.opaqueColor(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f), DrawingAppearance::dark);
    const QColor darkBackground = SystemColors::textBackground().resolved(DrawingAppearance::dark);
    EXPECT_NEAR(overDark.redF(), (1.0 + darkBackground.redF()) / 2, 1e-3);

    // A dynamic colour resolves for the appearance before flattening.
    const DynamicColor dynamic(QColor(Qt::red), QColor(Qt::green));
    EXPECT_EQ(theme.opaqueColor(dynamic, DrawingAppearance::dark), QColor(Qt::green));
}

// A marker may follow white space, its name may be in any case, and anything after the first
// closing bracket is ignored. The name must fill the brackets exactly, so "[! NOTE]" and
// "[!NOTES]" are not markers.
TEST(AlertType, MarkersAndNames)
{
    const struct {
        const char* line;
        std::optional<AlertType> want;
    } cases[] = {
        {"[!WARNING] Mind the gap", AlertType::warning},
        {"   [!tip]", AlertType::tip},
        {"[!Note]", AlertType::note},
        {"\t[!IMPORTANT]\n", AlertType::important},
        {"[!caution]]", AlertType::caution},
        {"[! NOTE]", std::nullopt},
        {"[!NOTES]", std::nullopt},
        {"[!]", std::nullopt},
        {"[NOTE]", std::nullopt},
        {"[!NOTE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlertTypes::fromMarker(QString::fromUtf8(c.line)), c.want) << c.line;
    for (AlertType type : AlertTypes::all)
        EXPECT_EQ(AlertTypes::fromName(AlertTypes::name(type)), type);
    // Unlike the marker reader, the name lookup is case-sensitive.
    EXPECT_FALSE(AlertTypes::fromName(u"Note").has_value());
}

// An alert colour is a light and dark pair that is resolved only when drawing, so comparing it
// with the system colour compares the pair and not one shade.
TEST(AlertType, ColoursFollowTheDrawingAppearance)
{
    EXPECT_EQ(AlertTypes::color(AlertType::note), SystemColors::blue());
    EXPECT_EQ(AlertTypes::color(AlertType::caution), SystemColors::red());
    const DynamicColor warning = AlertTypes::color(AlertType::warning);
    EXPECT_NE(warning.resolved(DrawingAppearance::light), warning.resolved(DrawingAppearance::dark));
}
