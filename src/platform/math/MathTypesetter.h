#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace zav {

class JSEngine;

// Typesets TeX math with the MathJax bundle in JavaScriptCore (display style, centred) and
// rasterises the SVG it gives with QtSvg. Synchronous. The script loads on first use (about
// 0.2 s); later formulas take milliseconds. One typesetter belongs to the thread that made it.
class MathTypesetter {
public:
    // Width and height in ex units as MathJax states them, turned into points at a font size.
    static constexpr double exPerEm = 0.5;
    // The largest drawing made, the same as the diagram snapshots': a side and a pixel count.
    static constexpr int maxSide = 8192;
    static constexpr qint64 maxPixels = 32LL * 1024 * 1024;

    MathTypesetter();
    ~MathTypesetter();
    MathTypesetter(const MathTypesetter&) = delete;
    MathTypesetter& operator=(const MathTypesetter&) = delete;

    // The main thread's typesetter, created on first use.
    static MathTypesetter& shared();

    // Whether the MathJax script loaded; false when the bundle is missing or threw.
    bool isAvailable();

    // SVG markup for the formula, or none with `error` set on a TeX error.
    std::optional<QString> svg(const QString& tex, QString* error = nullptr);

    // The formula drawn in `color` at `fontSize` points (one pixel per point) on a clear
    // background; none on a TeX error, an empty drawing or an unusable SVG.
    std::optional<QImage> image(const QString& tex, double fontSize, const QColor& color, QString* error = nullptr);

    // Rasterises MathJax SVG markup; exposed for tests of the unit conversion.
    static std::optional<QImage> rasterize(const QString& svgMarkup, double fontSize, const QColor& color, QString* error = nullptr);

private:
    bool ensureLoaded(QString* error);

    std::unique_ptr<JSEngine> engine_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    QString loadError_;
};

} // namespace zav
