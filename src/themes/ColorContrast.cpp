/*
 * Measures contrast from linearised sRGB channels and uses it to choose between black and white
 * text. Luminance ignores alpha, so a translucent colour has to go through flattened() first to be
 * measured as it will appear.
 */
#include "themes/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace zav::ColorContrast {

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    const auto linear = [](float c) {
        const double v = c;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero when the darker colour is black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor flattened(const QColor& over, const QColor& under)
{
    const QColor top = over.toRgb();
    const QColor bottom = under.toRgb();
    const double a = top.alphaF();
    // Black at alpha 0.4 over white gives 0 * 0.4 + 1 * 0.6 = 0.6 in each channel.
    const auto mix = [a](float t, float b) { return static_cast<float>(t * a + b * (1 - a)); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), 1.0f);
}

QColor readableTextOn(const QColor& background)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return ratio(black, background) >= ratio(white, background) ? black : white;
}

} // namespace zav::ColorContrast
