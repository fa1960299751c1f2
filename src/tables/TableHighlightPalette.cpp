/*
 * Turns highlight fills into colours a painter can use. A palette maps colour names to pairs of a
 * light and a dark colour. The standard palette is built on first use and shared; a theme's
 * palette starts as a copy of it with some entries replaced, and a lookup that finds nothing falls
 * back to it. For a blend, both ends are resolved for the appearance first and mixed afterwards,
 * alpha included.
 */
#include "tables/TableHighlightPalette.h"

#include "themes/SystemColors.h"
#include "themes/Theme.h"

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

DynamicColor withAlpha(const DynamicColor& colour, double alpha)
{
    QColor light = colour.light;
    QColor dark = colour.dark;
    light.setAlphaF(static_cast<float>(alpha));
    dark.setAlphaF(static_cast<float>(alpha));
    return {light, dark};
}

// The system yellow (light and dark), which the shared system colours do not carry.
DynamicColor systemYellow()
{
    return {QColor(255, 204, 0), QColor(255, 214, 10)};
}

} // namespace

const TableHighlightPalette& TableHighlightPalette::standard()
{
    using TableHighlight::Color;
    static const TableHighlightPalette palette{{
        {Color::red, withAlpha(SystemColors::red(), 0.28)},
        {Color::orange, withAlpha(SystemColors::orange(), 0.28)},
        {Color::yellow, withAlpha(systemYellow(), 0.32)},
        {Color::green, withAlpha(SystemColors::green(), 0.28)},
        {Color::blue, withAlpha(SystemColors::blue(), 0.24)},
        {Color::purple, withAlpha(SystemColors::purple(), 0.24)},
        {Color::gray, withAlpha(SystemColors::gray(), 0.24)},
    }};
    return palette;
}

TableHighlightPalette TableHighlightPalette::forTheme(const Theme& theme)
{
    TableHighlightPalette palette = standard();
    if (!theme.colors.tableHighlight)
        return palette;
    // An entry is skipped when its name or its colour cannot be read, so the standard colour
    // stays. The copy already holds the standard names, which is why an existing entry has to be
    // overwritten and not just inserted.
    for (const auto& [key, hex] : *theme.colors.tableHighlight) {
        const std::optional<TableHighlight::Color> name = TableHighlight::colorNamed(key.toLower());
        const std::optional<QColor> colour = Theme::color(hex);
        if (name && colour)
            palette.colors.insert_or_assign(*name, DynamicColor(*colour));
    }
    return palette;
}

DynamicColor TableHighlightPalette::color(TableHighlight::Color name) const
{
    if (const auto found = colors.find(name); found != colors.end())
        return found->second;
    const auto& fallback = standard().colors;
    if (const auto found = fallback.find(name); found != fallback.end())
        return found->second;
    return DynamicColor(QColor(Qt::transparent));
}

QColor TableHighlight::fillColor(const Fill& fill, DrawingAppearance appearance, const TableHighlightPalette& palette)
{
    if (const auto* solid = std::get_if<Fill::Solid>(&fill.value))
        return palette.color(solid->color).resolved(appearance);
    const auto& blend = std::get<Fill::Blend>(fill.value);
    const QColor a = palette.color(blend.from).resolved(appearance).toRgb();
    const QColor b = palette.color(blend.to).resolved(appearance).toRgb();
    // An invalid colour has no components to mix, so the nearer end is returned unmixed.
    if (!a.isValid() || !b.isValid())
        return palette.color(blend.position < 0.5 ? blend.from : blend.to).resolved(appearance);
    // std::clamp would let NaN through, so NaN counts as 1, the `to` end. At 0.25, alphas of 0.28
    // and 0.24 mix to 0.27.
    const double s = std::isnan(blend.position) ? 1.0 : std::clamp(blend.position, 0.0, 1.0);
    const auto mix = [s](float x, float y) { return x + (y - x) * static_cast<float>(s); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
        mix(a.alphaF(), b.alphaF()));
}

} // namespace zav
