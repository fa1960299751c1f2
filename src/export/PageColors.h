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
// The background of a code-highlighting theme, read from its stylesheet; none when unknown.
std::optional<QColor> codeThemeBackground(const std::optional<QString>& codeTheme);

} // namespace PageColors

} // namespace zav
