#include "platform/web/PageInk.h"

#include <algorithm>
#include <map>

namespace zav::PageInk {

bool holdsInk(const QImage& image, const QRect& rect)
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return false;
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = pixels.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (line[x] != first)
                return true;
        }
    }
    return false;
}

bool textIsDrawn(const QImage& image, const std::vector<QRect>& words, int stripeHeight)
{
    // A stripe is drawn once any of its words shows ink, so a word that draws nothing inside its
    // box (an underscore below it, a word the colour of its background) never holds a band back,
    // while a stripe the display left blank still does.
    std::map<int, bool> stripesDrawn;
    const int stripe = std::max(stripeHeight, 1);
    for (const QRect& word : words) {
        bool& drawn = stripesDrawn[word.center().y() / stripe];
        if (drawn)
            continue;
        // Some glyphs (an underscore, a low line) draw at or just below the lower edge of their box.
        const int below = std::max(2, word.height() / 4);
        drawn = holdsInk(image, word.adjusted(0, 0, 0, below));
    }
    return std::all_of(stripesDrawn.begin(), stripesDrawn.end(), [](const auto& entry) { return entry.second; });
}

} // namespace zav::PageInk
