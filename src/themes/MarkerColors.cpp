/*
 * Uses the theme's marker colour when it is valid, with alpha set to 0.8 for revealed markers
 * whatever it was; otherwise takes two system label colours.
 */
#include "themes/MarkerColors.h"

#include "themes/SystemColors.h"
#include "themes/Theme.h"

namespace zav {

MarkerColors MarkerColors::of(const Theme& theme, DrawingAppearance appearance)
{
    if (const auto themed = Theme::color(theme.colors.marker); themed && themed->isValid()) {
        QColor revealed = *themed;
        revealed.setAlphaF(0.8f);
        return {*themed, revealed};
    }
    return {SystemColors::quaternaryLabel().resolved(appearance), SystemColors::tertiaryLabel().resolved(appearance)};
}

} // namespace zav
