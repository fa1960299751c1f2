/*
 * Answers a formula request from the object's own map first, then by timed typesetting, and once
 * the budget is spent from the renderer's cache alone.
 */
#include "export/FormulaImages.h"

#include "platform/MainActor.h"
#include "render/MathRenderer.h"

#include <QElapsedTimer>

namespace zav {

FormulaImages::FormulaImages(std::chrono::milliseconds budget, Typeset typeset)
    : budget_(budget)
    , typeset_(typeset ? std::move(typeset) : Typeset(&MathRenderer::image))
{
}

std::optional<QImage> FormulaImages::image(const QString& latex, double fontSize, bool dark)
{
    assertMainActor("FormulaImages::image");
    // The key takes the trimmed formula, so " x " and "x" share one entry.
    const QString key = MathRenderer::cacheKey(latex.trimmed(), fontSize, dark);
    if (const auto known = kept_.find(key); known != kept_.end())
        return known->second;
    if (spent_ >= budget_)
        return MathRenderer::cachedImage(latex, fontSize, dark);
    QElapsedTimer clock;
    clock.start();
    std::optional<QImage> image = typeset_(latex, fontSize, dark);
    spent_ += std::chrono::nanoseconds(clock.nsecsElapsed());
    // A failed result is kept too, so it is not tried again.
    kept_.emplace(key, image);
    return image;
}

} // namespace zav
