#pragma once

#include "themes/DrawingAppearance.h"

#include <QColor>

namespace zav {

// A colour that may differ between the light and the dark drawing appearance, as the
// system's named colours do. A plain QColor converts to a fixed one.
struct DynamicColor {
    QColor light;
    QColor dark;

    DynamicColor(const QColor& fixed) // NOLINT(google-explicit-constructor): fixed colours are dynamic ones
        : light(fixed)
        , dark(fixed)
    {
    }
    DynamicColor(const QColor& lightColor, const QColor& darkColor)
        : light(lightColor)
        , dark(darkColor)
    {
    }

    // The concrete colour under `appearance`.
    QColor resolved(DrawingAppearance appearance) const { return appearance == DrawingAppearance::dark ? dark : light; }

    bool operator==(const DynamicColor&) const = default;
};

} // namespace zav
