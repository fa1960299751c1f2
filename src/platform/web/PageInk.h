#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace zav {

// Whether a grabbed picture of a page shows the page's text drawn, or an area the display has
// not drawn yet (one flat colour). The snapshot of a page takes a band only once its text shows.
namespace PageInk {

// Whether `rect` of `image` holds more than one colour: drawn text always does (its glyphs'
// edges are blended into the background), an area not drawn yet is one flat colour.
bool holdsInk(const QImage& image, const QRect& rect);

// Whether the text of a band shows on `image`: `words` are the boxes of its visible words in the
// image's pixels, judged together in horizontal stripes `stripeHeight` pixels tall. Every stripe
// that holds words must show ink in one of them (a box taken a little deeper than its word); a
// band without words counts as drawn.
bool textIsDrawn(const QImage& image, const std::vector<QRect>& words, int stripeHeight);

} // namespace PageInk

} // namespace zav
