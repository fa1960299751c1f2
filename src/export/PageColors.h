#pragma once

#include "themes/DynamicColor.h"

#include <QString>

#include <optional>

namespace zav {

// The system colours the preview page falls back on when a theme leaves a colour unset, with
// their light and dark values.
namespace PageColors {

DynamicColor text();
DynamicColor blue();
DynamicColor yellow();
DynamicColor teal();
DynamicColor separator();
DynamicColor secondaryLabel();
DynamicColor quaternaryLabel();
// The page background of a dark page whose theme names none: dark enough for the light text.
DynamicColor darkPageBackground();
// `colour` with its alpha replaced in both appearances.
DynamicColor withAlpha(const DynamicColor& colour, double alpha);
// The colour of marked text: the theme's own when it names one, else the page's text colour when
// it reads at 4.5:1 on the highlight laid over the page, else black or white, whichever reads
// better there. The web view's default (black) is unreadable on a dark page's highlight.
DynamicColor markedText(const std::optional<QString>& themeColour, const DynamicColor& highlight,
                        const DynamicColor& text, const QColor& pageBackground, DrawingAppearance appearance);
// The background of a code-highlighting theme, read from its stylesheet; none when unknown.
std::optional<QColor> codeThemeBackground(const std::optional<QString>& codeTheme);

} // namespace PageColors

} // namespace zav
