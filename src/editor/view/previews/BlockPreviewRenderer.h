#pragma once

#include "editor/view/previews/EmbedPreviewRenderer.h"
#include "editor/view/previews/ImagePreviewRenderer.h"
#include "editor/view/previews/MathPreviewRenderer.h"
#include "editor/view/previews/TocPreviewRenderer.h"
#include "tables/TablePreviewRenderer.h"

#include <QRectF>
#include <QSizeF>

#include <type_traits>
#include <variant>

class QPainter;

namespace zav {

// One preview drawn under a paragraph: one of the five renderers, each an immutable value that
// knows its size and draws itself into a rectangle of whatever painter it is given (the editor's
// fragments, the wiki peek, exported pictures). Drawing leaves the painter's state as it was.
class BlockPreviewRenderer {
public:
    using Renderer = std::variant<ImagePreviewRenderer, MathPreviewRenderer, TablePreviewRenderer, TocPreviewRenderer,
        EmbedPreviewRenderer>;

    template <typename Kind>
        requires(!std::is_same_v<std::decay_t<Kind>, BlockPreviewRenderer> && std::is_constructible_v<Renderer, Kind>)
    BlockPreviewRenderer(Kind renderer) // NOLINT(google-explicit-constructor): every renderer is a block preview
        : renderer_(std::move(renderer))
    {
    }

    // The room the preview takes, used unchanged.
    QSizeF size() const;
    // Whether its fragment centres it in the text column.
    bool isCentered() const;
    void draw(QPainter& painter, const QRectF& rect) const;

    const Renderer& renderer() const { return renderer_; }
    template <typename Kind>
    const Kind* as() const
    {
        return std::get_if<Kind>(&renderer_);
    }

private:
    Renderer renderer_;
};

} // namespace zav
