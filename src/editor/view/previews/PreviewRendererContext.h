#pragma once

#include "editor/view/previews/BlockPreviewRenderer.h"
#include "markdown/styler/BlockPreview.h"
#include "themes/DrawingAppearance.h"

#include <QColor>
#include <QUrl>

#include <optional>
#include <span>
#include <vector>

namespace zav {

class ImageLoader;
class MermaidRenderer;
class WikiEmbedLoader;
struct TableLayoutCache;
struct Theme;

// What renderer construction reads besides the preview itself: the caches and loaders the
// editor keeps, the theme and the colours its fragments share. The loaders are not owned; a
// missing one makes its previews show their "unavailable" placeholder.
struct PreviewRendererContext {
    const Theme* theme = nullptr; // the built-in theme when none
    TableLayoutCache* tableLayouts = nullptr;
    ImageLoader* imageLoader = nullptr;
    MermaidRenderer* mermaidRenderer = nullptr;
    WikiEmbedLoader* embedLoader = nullptr;
    std::optional<QUrl> documentBaseURL;
    // Where each diagram preview of the document starts, ascending (see diagramStarts).
    std::span<const qsizetype> diagramStarts;
    // The height of the text view's visible area; long embedded notes are cut to part of it.
    double visibleHeight = 0;
    // The text view's appearance, which the theme's colours are resolved for.
    DrawingAppearance appearance = DrawingAppearance::light;
    // Whether the application looks dark: math, diagrams and embedded notes follow it.
    bool dark = false;
    // The fragment's colours for placeholder boxes: fill, border and label.
    QColor fill;
    QColor border;
    QColor label;
};

// The starts of the diagram previews among `previews`, ascending: made once per styling pass,
// so each diagram's slot is found by bisection.
std::vector<qsizetype> diagramStarts(const std::vector<BlockPreview>& previews);

// The diagram's place among the document's diagrams: how many start before `blockStart`.
int mermaidSlot(std::span<const qsizetype> diagramStarts, qsizetype blockStart);

// The width an embedded note is composed at in a column `width` points wide: the card's inner
// width, never below the loader's narrowest.
double embedContentWidth(double width);

// The renderer of one block preview in a column `width` points wide: measured, coloured and
// filled with whatever content the caches hold; content not ready yet is asked for and shown as
// a placeholder until a later layout finds it. Never fails. Main thread only.
BlockPreviewRenderer makePreviewRenderer(const BlockPreview& preview, double width, const PreviewRendererContext& context);

} // namespace zav
