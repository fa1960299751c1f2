#pragma once

#include "themes/Theme.h"

#include <QString>

namespace zav::PreviewThemeSelection {

// The preview's theme: the one named by "selectedTheme" of the shared suite (else "Zav"),
// resolved for light or dark, with the user's appearance overrides applied.
Theme quickLookTheme(bool dark);

// The theme of that name: a user theme file named after it, else a shipped theme, else any
// theme file holding that name, else "Zav", else the built-in "Default". Never fails.
Theme quickLookThemeNamed(const QString& name);

} // namespace zav::PreviewThemeSelection
