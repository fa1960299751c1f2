/*
 * Checks how a highlight colour is looked up in a palette and how a fill becomes a drawable
 * colour. Palettes come from the built-in standard set, from a theme's named colours or from
 * direct assignment, and fillColor() then resolves a solid or blended fill against one of them for
 * a given appearance.
 */
#include "tables/TableHighlightPalette.h"
#include "themes/Theme.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using TableHighlight::Color;
using TableHighlight::Fill;

namespace {

Fill blend(Color a, Color b, double t)
{
    return Fill{Fill::Blend{a, b, t}};
}

} // namespace

TEST(TableHighlightPalette, StandardColoursAreTranslucentSystemColours)
{
    const auto& standard = TableHighlightPalette::standard();
    EXPECT_EQ(standard.colors.size(), 7u);
    EXPECT_NEAR(standard.color(Color::red).resolved(DrawingAppearance::light).alphaF(), 0.28, 0.01);
    EXPECT_NEAR(standard.color(Color::yellow).resolved(DrawingAppearance::dark).alphaF(), 0.32, 0.01);
    EXPECT_NEAR(standard.color(Color::gray).resolved(DrawingAppearance::dark).alphaF(), 0.24, 0.01);

    // A palette may be partial: a colour it lacks is taken from the standard one.
    TableHighlightPalette onlyRed;
    onlyRed.colors.insert_or_assign(Color::red, DynamicColor(QColor(1, 2, 3)));
    EXPECT_EQ(onlyRed.color(Color::red).light, QColor(1, 2, 3));
    EXPECT_EQ(onlyRed.color(Color::green), standard.color(Color::green));
}

TEST(TableHighlightPalette, ThemeReplacesNamedColours)
{
    Theme theme;
    // Names match without regard to case, so "Red" applies. "grey" and "pink" are not colour
    // names, and a value that is no colour leaves the standard entry in place.
    theme.colors.tableHighlight = std::map<QString, QString>{
        {"Red", "#112233"}, {"grey", "#445566"}, {"pink", "#778899"}, {"blue", "not a colour"}};
    const TableHighlightPalette palette = TableHighlightPalette::forTheme(theme);
    EXPECT_EQ(palette.color(Color::red).resolved(DrawingAppearance::dark), QColor("#112233"));
    EXPECT_EQ(palette.color(Color::gray), TableHighlightPalette::standard().color(Color::gray));
    EXPECT_EQ(palette.color(Color::blue), TableHighlightPalette::standard().color(Color::blue));
}

TEST(TableHighlightPalette, FillColours)
{
    TableHighlightPalette palette;
    palette.colors.insert_or_assign(Color::red, DynamicColor(QColor(255, 0, 0)));
    // The end colour is fully transparent, so the blends below also show what happens to alpha.
    palette.colors.insert_or_assign(Color::green, DynamicColor(QColor(0, 255, 0, 0)));
    const auto light = DrawingAppearance::light;

    EXPECT_EQ(TableHighlight::fillColor(Fill{Fill::Solid{Color::red}}, light, palette), QColor(255, 0, 0));
    struct Case {
        double t;
        QColor expected;
    };
    // t is held to 0..1, so 1.5 gives the end colour and -1 the start colour; NaN gives the end
    // colour.
    const std::vector<Case> cases{
        {0, QColor(255, 0, 0)},
        {1, QColor(0, 255, 0, 0)},
        {1.5, QColor(0, 255, 0, 0)},
        {-1, QColor(255, 0, 0)},
        {std::nan(""), QColor(0, 255, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableHighlight::fillColor(blend(Color::red, Color::green, c.t), light, palette).rgba(), c.expected.rgba()) << c.t;
    const QColor half = TableHighlight::fillColor(blend(Color::red, Color::green, 0.5), light, palette);
    // Red, green and alpha are each blended on their own. Blending premultiplied colours would
    // leave red near 1 and green near 0 here.
    EXPECT_NEAR(half.redF(), 0.5, 0.01);
    EXPECT_NEAR(half.greenF(), 0.5, 0.01);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.01);
}
