/*
 * Forwards size, centring and drawing to whichever renderer the variant holds; an alternative
 * lacking size, isCentered or a matching draw() fails to compile.
 */
#include "editor/view/previews/BlockPreviewRenderer.h"

namespace zav {

QSizeF BlockPreviewRenderer::size() const
{
    return std::visit([](const auto& renderer) { return renderer.size; }, renderer_);
}

bool BlockPreviewRenderer::isCentered() const
{
    return std::visit([](const auto& renderer) { return bool(renderer.isCentered); }, renderer_);
}

void BlockPreviewRenderer::draw(QPainter& painter, const QRectF& rect) const
{
    std::visit([&](const auto& renderer) { renderer.draw(painter, rect); }, renderer_);
}

} // namespace zav
