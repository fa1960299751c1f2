#pragma once

#include "editor/text/MarkdownTextView.h"
#include "editor/view/previews/BlockPreviewRenderer.h"
#include "editor/view/previews/FragmentDecoration.h"
#include "editor/view/previews/LeadingLabel.h"
#include "platform/text/TextLayoutFragment.h"
#include "themes/DrawingAppearance.h"

#include <optional>
#include <vector>

namespace zav {

class TableLayout;

// The layout of a paragraph that shows more than its text: previews of its block below the
// lines (images, diagrams, tables, math, tables of contents, embedded notes), a label in the
// left margin and decorations beside or behind the lines. Its frame is the text's grown by the
// previews; its drawing surface reaches out to the label and the decorations. Panels are drawn
// by the view's background pass, behind the text and the selection; everything else by the
// fragment itself, after the decorations and before the critique's strike lines.
//
// Made by the editor's fragment factory with everything resolved; immutable, replaced rather
// than changed when its paragraph is laid out again. Main thread only.
class BlockPreviewLayoutFragment : public TextLayoutFragment, public PanelBackgroundDrawing {
public:
    // The gap after each preview; the first starts half of it below the text.
    static constexpr double spacing = 8;

    struct PlacedRenderer {
        const BlockPreviewRenderer* renderer = nullptr;
        QRectF rect; // fragment coordinates: the frame's top-left is 0, 0
    };
    struct TableRendering {
        const TableLayout* layout = nullptr; // lives as long as the fragment
        QRectF rect;                         // fragment coordinates
    };

    // `previewWidth` is the text column's width, the one centred previews are centred in;
    // `appearance` the drawing appearance the colours were resolved for, when known.
    BlockPreviewLayoutFragment(std::vector<BlockPreviewRenderer> renderers, std::optional<LeadingLabel> leadingLabel,
        std::vector<FragmentDecoration> decorations, double previewWidth,
        std::optional<DrawingAppearance> appearance = std::nullopt);

    void layout(const TextLayoutContext& context) override;
    void draw(QPainter& painter, const TextDrawContext& context) const override;
    // The panel decorations with the fragment's top-left at `origin`.
    void drawPanelBackgrounds(QPainter& painter, QPointF origin) const override;

    const std::vector<BlockPreviewRenderer>& renderers() const { return renderers_; }
    const std::optional<LeadingLabel>& leadingLabel() const { return leadingLabel_; }
    const std::vector<FragmentDecoration>& decorations() const { return decorations_; }
    double previewWidth() const { return previewWidth_; }
    std::optional<DrawingAppearance> appearance() const { return appearance_; }
    double labelWidth() const { return labelWidth_; }

    // The text's own frame, before the previews add to it.
    QRectF textFrame() const { return QRectF(frame().topLeft(), textSize_); }
    // The previews' share of the frame's height: each preview's height and its gap.
    double previewsHeight() const;
    // Where each preview goes, top to bottom.
    std::vector<PlacedRenderer> placedRenderers() const;
    // All the fragment draws into, label and decorations included (fragment coordinates).
    QRectF renderingSurfaceBounds() const;
    // What the decorations measure against: the text, up to an empty last line when there is one.
    QRectF textBodyRect() const;
    // The first table preview and where it is placed; none without one.
    std::optional<TableRendering> tableRendering() const;

private:
    void drawDecoration(QPainter& painter, const FragmentDecoration& decoration, QPointF origin) const;
    QRectF panelBox(const FragmentDecoration& decoration, QPointF origin) const;
    const TextLineFragment* lineHolding(qsizetype paragraphOffset) const;

    std::vector<BlockPreviewRenderer> renderers_;
    std::optional<LeadingLabel> leadingLabel_;
    std::vector<FragmentDecoration> decorations_;
    double previewWidth_ = 0;
    std::optional<DrawingAppearance> appearance_;
    double labelWidth_ = 0;
    QSizeF textSize_;
};

} // namespace zav
