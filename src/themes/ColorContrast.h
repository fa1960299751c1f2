#pragma once

#include <QColor>

namespace zav {

// How readable one colour is on another, the WCAG 2.0 way, for the importer's tests of theme
// colours and the page's choice of a text colour on a highlight.
namespace ColorContrast {

// The relative luminance of the colour's sRGB components (alpha ignored).
double luminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ratio(const QColor& a, const QColor& b);
// `over` laid on the opaque `under` by its alpha; opaque.
QColor flattened(const QColor& over, const QColor& under);
// Black or white, whichever reads better on the opaque `background`: always at least 4.58:1.
QColor readableTextOn(const QColor& background);

} // namespace ColorContrast

} // namespace zav
