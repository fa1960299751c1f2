#pragma once

#include "themes/Theme.h"

#include <QString>

#include <optional>

namespace zav::PreviewThemeSelection {

// The preview's theme: the one named by "selectedTheme" of the shared suite (else "Zav"),
// resolved for light or dark, with the user's appearance overrides applied.
Theme quickLookTheme(bool dark);

// The theme of that name: a user theme file named after it, else a shipped theme, else any
// theme file holding that name, else "Zav", else the built-in "Default". Never fails.
Theme quickLookThemeNamed(const QString& name);

// The theme of that name when a user theme (a file, or a folder "<Name>/theme.css") or a shipped
// theme holds it; nothing when the preview would fall back.
std::optional<Theme> findThemeNamed(const QString& name);

// One line for the user when the theme named by "selectedTheme" is not found and the preview
// falls back to another; nothing when it is found.
std::optional<QString> missingThemeNotice();

} // namespace zav::PreviewThemeSelection
