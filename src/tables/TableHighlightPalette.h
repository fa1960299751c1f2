#pragma once

#include "tables/TableHighlightColor.h"
#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"

#include <QColor>

#include <map>

namespace zav {

struct Theme;

// The colours of the named highlight colours. A colour the map lacks comes from the standard
// palette.
struct TableHighlightPalette {
    std::map<TableHighlight::Color, DynamicColor> colors;

    // The system colours made translucent; made once.
    static const TableHighlightPalette& standard();
    // The standard palette with the theme's "tableHighlight" replacements.
    static TableHighlightPalette forTheme(const Theme& theme);

    // This palette's colour, else the standard one, else the clear colour.
    DynamicColor color(TableHighlight::Color name) const;

    friend bool operator==(const TableHighlightPalette&, const TableHighlightPalette&) = default;
};

namespace TableHighlight {

// The colour a fill paints under `appearance`: a solid fill gives its palette colour, a blend
// mixes the two resolved colours in sRGB at its position (limited to 0...1).
QColor fillColor(const Fill& fill, DrawingAppearance appearance, const TableHighlightPalette& palette);

} // namespace TableHighlight

} // namespace zav
