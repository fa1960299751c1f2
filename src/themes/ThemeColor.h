#pragma once

#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"
#include "themes/Theme.h"

#include <QColor>

#include <optional>

namespace zav {

// The theme's colour when it names one, else the system colour; both for `appearance`.
inline QColor themeColor(const std::optional<QString>& hex, const DynamicColor& fallback, DrawingAppearance appearance)
{
    if (const auto colour = Theme::color(hex))
        return *colour;
    return fallback.resolved(appearance);
}

// `colour` with its alpha replaced.
inline QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

} // namespace zav
