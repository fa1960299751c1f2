#pragma once

#include "themes/DrawingAppearance.h"

#include <QColor>

namespace zav {

struct Theme;

// The colours Markdown markers are drawn in. The styler draws with them and the painters leave
// text in them alone, so the two always agree on what is markup.
struct MarkerColors {
    QColor hidden;   // markers away from the caret that stay drawn (source mode, dimmed syntax)
    QColor revealed; // markers the caret reveals

    static MarkerColors of(const Theme& theme, DrawingAppearance appearance);
};

} // namespace zav
