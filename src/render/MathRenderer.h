#pragma once

#include "shared/RecentCache.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace zav {

// LaTeX formulas as images, through one process-wide cache of recent images. Used on the main
// thread only. It never reports an error: a formula that cannot be drawn gives no image and the
// caller shows its source text instead. Failures are remembered in a cache of their own, so a
// formula that fails is not typeset again at each use.
class MathRenderer {
public:
    static constexpr std::int64_t cacheCapacity = 300;
    // Longer formulas are not typeset; they show as their source.
    static constexpr qsizetype maxLatexLength = 4000;
    // Larger drawings are refused (the same limits as diagram snapshots).
    static constexpr int maxImageSide = 8192;
    static constexpr qint64 maxImagePixels = 32LL * 1024 * 1024;

    // Draws a trimmed formula at a font size in one colour; the real one is the MathJax typesetter.
    using Typesetter = std::function<std::optional<QImage>(const QString& latex, double fontSize, const QColor& color)>;

    MathRenderer() = delete;

    // The formula at `fontSize` points (one pixel per point), white glyphs when `dark`, black
    // otherwise; none when the text is blank, longer than maxLatexLength, cannot be typeset, or
    // draws larger than the image limits.
    static std::optional<QImage> image(const QString& latex, double fontSize, bool dark);

    // "true"/"false", U+0001, the shortest text of the size that reads back the same ("18.0"),
    // U+0001, the trimmed formula.
    static QString cacheKey(const QString& trimmedLatex, double fontSize, bool dark);

    // The cached image of a formula, without typesetting it on a miss.
    static std::optional<QImage> cachedImage(const QString& latex, double fontSize, bool dark);

    // The shared cache of images by key.
    static RecentCache<QString, QImage>& cache();
    // Keys of formulas that gave no image, as many as the image cache holds.
    static RecentCache<QString, bool>& failures();

    // Starts the typesetter's engine ahead of the first formula, without waiting for it; nothing
    // when the typesetter was replaced.
    static void startTypesetter();

    // Replaces the typesetter (tests and benchmarks count or fake the work); returns the old one.
    static Typesetter setTypesetter(Typesetter typesetter);
};

} // namespace zav
