/*
 * Holds fixed light and dark colour pairs and derives two colours from a theme: the text on a
 * highlight and the background of code. A pair is resolved to one appearance only where contrast
 * has to be measured.
 */
#include "export/PageColors.h"

#include "markdown/CodeHighlighter.h"
#include "themes/ColorContrast.h"
#include "themes/Theme.h"

#include <QFile>
#include <QRegularExpression>

#include <map>

namespace zav::PageColors {

namespace {

QColor rgba(int red, int green, int blue, double alpha = 1.0)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

DynamicColor text() { return {rgba(0, 0, 0, 0.85), rgba(255, 255, 255, 0.85)}; }
DynamicColor blue() { return {rgba(0, 122, 255), rgba(10, 132, 255)}; }
DynamicColor yellow() { return {rgba(255, 204, 0), rgba(255, 214, 10)}; }
DynamicColor teal() { return {rgba(48, 176, 199), rgba(64, 200, 224)}; }
DynamicColor separator() { return {rgba(0, 0, 0, 0.1), rgba(255, 255, 255, 0.1)}; }
DynamicColor secondaryLabel() { return {rgba(0, 0, 0, 0.5), rgba(255, 255, 255, 0.55)}; }
DynamicColor quaternaryLabel() { return {rgba(0, 0, 0, 0.1), rgba(255, 255, 255, 0.1)}; }
DynamicColor darkPageBackground() { return {rgba(30, 30, 30), rgba(30, 30, 30)}; }

DynamicColor withAlpha(const DynamicColor& colour, double alpha)
{
    QColor light = colour.light;
    QColor dark = colour.dark;
    light.setAlphaF(alpha);
    dark.setAlphaF(alpha);
    return {light, dark};
}

DynamicColor markedText(const std::optional<QString>& themeColour, const DynamicColor& highlight,
                        const DynamicColor& text, const QColor& pageBackground, DrawingAppearance appearance)
{
    if (const auto colour = Theme::color(themeColour))
        return *colour;
    constexpr double readable = 4.5;
    // Contrast needs opaque colours, so the highlight is first laid over the page, and the text is
    // later laid over that result.
    const QColor marked = ColorContrast::flattened(highlight.resolved(appearance), pageBackground);
    const QColor pageText = text.resolved(appearance);
    // When the contrast is enough, the unresolved pair is returned and still follows the
    // appearance. A ratio of exactly 4.5 passes; 4.4 leads to black or white.
    if (ColorContrast::ratio(ColorContrast::flattened(pageText, marked), marked) >= readable)
        return text;
    return ColorContrast::readableTextOn(marked);
}

std::optional<QColor> codeThemeBackground(const std::optional<QString>& codeTheme)
{
    // An empty theme name is treated like an unset one.
    if (!codeTheme || codeTheme->isEmpty())
        return std::nullopt;
    return CodeHighlighter::backgroundColor(*codeTheme);
}

} // namespace zav::PageColors
