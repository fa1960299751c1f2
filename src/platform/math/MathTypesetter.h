#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zav {

class JSEngine;

// Typesets TeX math with the MathJax bundle in JavaScriptCore (display style, centred) and
// rasterises the SVG it gives with QtSvg. Synchronous for its caller. The script loads on first
// use (about 0.2 s), or ahead of it with `startLoading`; later formulas take milliseconds. The
// script engine lives on a thread of the typesetter's own, so its start can overlap the caller's
// other work; the typesetter itself is used from the thread that made it.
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

    // Starts loading the script on the typesetter's thread and returns at once: a note that will
    // need math gets its engine ready while the rest of the page is built.
    void startLoading();
    // Returns once the work handed to the typesetter's thread is done.
    void waitUntilIdle();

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
    // Runs on the engine's thread.
    bool ensureLoaded(QString* error);
    // Hands work to the engine's thread (started on first use).
    void post(std::function<void()> work);
    // Runs work there and waits for it.
    void runOnEngineThread(const std::function<void()>& work);
    void serveWork();

    // Owned by the engine's thread: made, used and destroyed there.
    std::unique_ptr<JSEngine> engine_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    QString loadError_;

    // The script's file; set by the caller's thread before the engine's thread reads it.
    QString bundle_;
    bool bundleFound_ = false;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
};

} // namespace zav
