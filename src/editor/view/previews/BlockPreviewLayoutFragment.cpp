/*
 * Lays out a paragraph's previews under its text and paints them with the left label, decorations
 * and strike lines. layout() has to come first: it keeps the text's own size in textSize_ before
 * the frame grows, and the geometry methods measure from it. textBodyRect() anchors the
 * decorations, and placedRenderers() stacks the previews for both drawing and table lookup.
 * Painting takes two passes: drawPanelBackgrounds() fills the panels, and draw() paints the rest
 * from back to front.
 */
#include "editor/view/previews/BlockPreviewLayoutFragment.h"

#include "critique/CritiqueLayoutFragment.h"
#include "editor/view/previews/PreviewPainting.h"
#include "platform/MainActor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zav {

namespace {

// The first preview starts this far below the text.
constexpr double previewTop = BlockPreviewLayoutFragment::spacing / 2;
// How far the surface reaches beyond the decorations' content boxes, and the label's gap.
constexpr double decorationReach = 18;
constexpr double labelGap = 12;
// The label is drawn labelInset from the edge while the surface reserves labelGap, which leaves 2
// to spare: a label 30 wide starts at -40 and the surface at -42.
constexpr double labelInset = 10;
// A panel's box extends past its content box by this on each side, and by this past the lines
// of a paragraph that continues a block, so the pieces of a block overlap.
constexpr double panelMargin = 8;
constexpr double panelOverlap = 6;
constexpr double panelRadius = 4;

} // namespace

BlockPreviewLayoutFragment::BlockPreviewLayoutFragment(std::vector<BlockPreviewRenderer> renderers,
    std::optional<LeadingLabel> leadingLabel, std::vector<FragmentDecoration> decorations, double previewWidth,
    std::optional<DrawingAppearance> appearance)
    : renderers_(std::move(renderers))
    , leadingLabel_(std::move(leadingLabel))
    , decorations_(std::move(decorations))
    , previewWidth_(previewWidth)
    , appearance_(appearance)
{
    // Stays 0 without a label. draw() and renderingSurfaceBounds() both use this one measurement,
    // so the label's position and its reserved room agree.
    if (leadingLabel_)
        labelWidth_ = QFontMetricsF(leadingLabel_->font).horizontalAdvance(leadingLabel_->text);
}

void BlockPreviewLayoutFragment::layout(const TextLayoutContext& context)
{
    TextLayoutFragment::layout(context);
    // Must be read between the base layout and setSize(): afterwards the frame includes the
    // previews, and they would be placed below their own height.
    textSize_ = frame().size();
    setSize(QSizeF(textSize_.width(), textSize_.height() + previewsHeight()));
}

double BlockPreviewLayoutFragment::previewsHeight() const
{
    // Previews of heights 100 and 50 give 166. They are placed 4 and 112 below the text and end at
    // 162, so half a gap is left at the bottom. Without previews the sum is 0 and the frame keeps
    // the text's height.
    double height = 0;
    for (const BlockPreviewRenderer& renderer : renderers_)
        height += renderer.size().height() + spacing;
    return height;
}

std::vector<BlockPreviewLayoutFragment::PlacedRenderer> BlockPreviewLayoutFragment::placedRenderers() const
{
    double widest = 0;
    for (const BlockPreviewRenderer& renderer : renderers_)
        widest = std::max(widest, renderer.size().width());
    // A preview wider than the text column widens the column for all, so centred previews keep a
    // common centre line. In a column of 500, one 300 wide starts at 100.
    const double column = std::max(previewWidth_, widest);
    std::vector<PlacedRenderer> placed;
    placed.reserve(renderers_.size());
    double y = textSize_.height() + previewTop;
    for (const BlockPreviewRenderer& renderer : renderers_) {
        const QSizeF size = renderer.size();
        double x = 0;
        if (renderer.isCentered()) {
            x = (column - size.width()) * 0.5;
            // An infinite width makes the column infinite too, and their difference is NaN; such a
            // preview goes to the left edge.
            x = std::isnan(x) ? 0 : std::max(0.0, x);
        }
        // The pointer refers to the element in renderers_, so the returned list must not outlive
        // the fragment.
        placed.push_back({&renderer, QRectF(QPointF(x, y), size)});
        y += size.height() + spacing;
    }
    return placed;
}

QRectF BlockPreviewLayoutFragment::renderingSurfaceBounds() const
{
    // Starts from the text's frame and adds the line bounds, since a line may reach outside that
    // frame.
    QRectF platform(QPointF(0, 0), textSize_);
    for (const TextLineFragment& line : lineFragments())
        platform = platform.united(line.typographicBounds);
    double widest = 0;
    for (const BlockPreviewRenderer& renderer : renderers_)
        widest = std::max(widest, renderer.size().width());
    double width = std::max({platform.width(), widest, previewWidth_});
    const double height = textSize_.height() + previewsHeight();
    double x = 0;
    if (leadingLabel_) {
        // Moving the left edge out and widening by the same amount keeps the right edge in place:
        // with a label of 30, a width of 500 becomes -42 to 500.
        x = -(labelWidth_ + labelGap);
        width += labelWidth_ + labelGap;
    }
    if (decorations_.empty())
        return platform.united(QRectF(x, 0, width, height));
    // Seeded from the first decoration rather than from 0, so that negative values survive the
    // maximum. The early return above guarantees there is a first one.
    double largestInset = decorations_.front().inset;
    double farthestRight = decorations_.front().width - decorations_.front().inset;
    double top = 0;
    double bottom = 0;
    double gap = 0;
    for (const FragmentDecoration& decoration : decorations_) {
        largestInset = std::max(largestInset, decoration.inset);
        farthestRight = std::max(farthestRight, decoration.width - decoration.inset);
        // Padding counts only at a block's outer ends and the gap fill only where the block goes
        // on, the same choice panelBox() makes. Each maximum is taken separately, so the result
        // can be larger than any single decoration needs.
        if (decoration.isBlockStart)
            top = std::max(top, decoration.pad);
        if (decoration.isBlockEnd)
            bottom = std::max(bottom, decoration.pad);
        gap = std::max(gap, decoration.isBlockEnd ? 0.0 : decoration.gapFill);
    }
    // Decorations are placed from where the text starts (see textBodyRect).
    const double bodyLeft = textBodyRect().left();
    // The label may reach further than the decorations or the other way round. With the body at 20
    // and an inset of 12 the decorations reach -10, so a label starting at -42 decides.
    const double left = std::min(bodyLeft - decorationReach - largestInset, x);
    const double right = std::max(bodyLeft + farthestRight + decorationReach, x + width);
    return platform.united(QRectF(left, -top, right - left, height + top + bottom + gap));
}

QRectF BlockPreviewLayoutFragment::textBodyRect() const
{
    const std::vector<TextLineFragment>& lines = lineFragments();
    if (lines.empty())
        return QRectF(QPointF(0, 0), textSize_);
    // The empty line after a final line break belongs to no decorated block.
    const bool endsInEmptyLine = lines.size() >= 2 && lines.back().characterRange.length == 0;
    // A lone empty line still counts as the body, so an empty paragraph inside a block keeps its
    // decorations' height.
    const std::size_t bodyLines = endsInEmptyLine ? lines.size() - 1 : lines.size();
    // Lines start at their paragraph's indent, and decorations are inset from where the text
    // starts: measured from the fragment's edge, a quote's bar would sit a whole indent too far left.
    double x = lines.front().typographicBounds.left();
    // The leftmost line decides, not the first: with a first line at 30 and continuations at 20,
    // the body starts at 20.
    for (std::size_t i = 1; i < bodyLines; ++i)
        x = std::min(x, lines[i].typographicBounds.left());
    const double height = endsInEmptyLine ? lines.back().typographicBounds.top() : textSize_.height();
    return QRectF(x, 0, textSize_.width() - x, height);
}

std::optional<BlockPreviewLayoutFragment::TableRendering> BlockPreviewLayoutFragment::tableRendering() const
{
    // The layout's address is taken through the renderer in renderers_, not from the temporary
    // list, so it stays valid after the loop.
    for (const PlacedRenderer& placed : placedRenderers())
        if (const auto* table = placed.renderer->as<TablePreviewRenderer>())
            return TableRendering{&table->layout, placed.rect};
    return std::nullopt;
}

void BlockPreviewLayoutFragment::draw(QPainter& painter, const TextDrawContext& context) const
{
    assertMainActor("BlockPreviewLayoutFragment::draw");
    const QPointF origin = context.origin;
    // These go under the text, so they are painted before the base class draws the lines.
    if (std::any_of(decorations_.begin(), decorations_.end(), [](const FragmentDecoration& d) { return !d.isPanel(); })) {
        painter.save();
        for (const FragmentDecoration& decoration : decorations_)
            if (!decoration.isPanel())
                drawDecoration(painter, decoration, origin);
        painter.restore();
    }
    TextLayoutFragment::draw(painter, context);
    if (!renderers_.empty() || leadingLabel_) {
        // The save and restore confine the clip to the label and previews; the strike lines below
        // are drawn without it.
        painter.save();
        // Renderers draw only what meets the painter's clip: without the dirty rectangle as
        // clip a long table would draw every one of its rows on each repaint.
        if (context.dirtyRect.isValid())
            painter.setClipRect(context.dirtyRect, Qt::IntersectClip);
        if (leadingLabel_)
            PreviewPainting::drawText(painter, leadingLabel_->text,
                QPointF(origin.x() - labelWidth_ - labelInset, origin.y() + 3), leadingLabel_->font, leadingLabel_->color);
        for (const PlacedRenderer& placed : placedRenderers())
            placed.renderer->draw(painter, placed.rect.translated(origin));
        painter.restore();
    }
    CritiqueLayoutFragment::drawCritiqueStrikes(*this, layoutManager(), painter, origin);
}

void BlockPreviewLayoutFragment::drawPanelBackgrounds(QPainter& painter, QPointF origin) const
{
    if (std::none_of(decorations_.begin(), decorations_.end(), [](const FragmentDecoration& d) { return d.isPanel(); }))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Panels are filled in list order, so where two overlap the later one lies on top.
    for (const FragmentDecoration& decoration : decorations_)
        if (const auto* panel = std::get_if<FragmentDecoration::Panel>(&decoration.shape()))
            painter.fillPath(PreviewPainting::roundedRect(panelBox(decoration, origin), panelRadius), panel->color);
    painter.restore();
}

QRectF BlockPreviewLayoutFragment::panelBox(const FragmentDecoration& decoration, QPointF origin) const
{
    const QRectF body = textBodyRect();
    const double x = body.left() + origin.x() - decoration.inset;
    const double top = decoration.isBlockStart ? decoration.pad : 0;
    const double bottom = decoration.isBlockEnd ? decoration.pad : 0;
    const double gap = decoration.isBlockEnd ? 0 : decoration.gapFill;
    // For a block's first piece with pad 6, gap fill 10 and a body of 40, the box runs from -6 to
    // 56: body to 40, gap to 50, then the overlap of 6.
    double boxTop = origin.y() - top;
    double height = body.height() + gap + top + bottom;
    // Raising the top needs the same amount added to the height, or the bottom edge would move up
    // with it.
    if (!decoration.isBlockStart) {
        boxTop -= panelOverlap;
        height += panelOverlap;
    }
    if (!decoration.isBlockEnd)
        height += panelOverlap;
    return QRectF(x - panelMargin, boxTop, decoration.width + 2 * panelMargin, height);
}

const TextLineFragment* BlockPreviewLayoutFragment::lineHolding(qsizetype paragraphOffset) const
{
    // Line ranges count from the same start as range(), so the paragraph offset is shifted first.
    // Ranges are half-open: an offset at a line's end belongs to the next line, and past the last
    // line the result is null, on which the callers draw nothing.
    const qsizetype offset = range().location + paragraphOffset;
    for (const TextLineFragment& line : lineFragments())
        if (line.characterRange.location <= offset && offset < line.characterRange.end())
            return &line;
    return nullptr;
}

void BlockPreviewLayoutFragment::drawDecoration(QPainter& painter, const FragmentDecoration& decoration, QPointF origin) const
{
    const QRectF body = textBodyRect();
    const double height = body.height();
    const double x = body.left() + origin.x() - decoration.inset;
    const double top = decoration.isBlockStart ? decoration.pad : 0;
    const double bottom = decoration.isBlockEnd ? decoration.pad : 0;
    const double gap = decoration.isBlockEnd ? 0 : decoration.gapFill;
    const double paddedHeight = height + gap + top + bottom;

    // Each branch compiles only for its own shape, so it can use that shape's fields. A shape
    // without a branch would compile and draw nothing.
    const auto visitor = [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<Shape, FragmentDecoration::Panel>) {
            // Panels belong to the background pass.
        } else if constexpr (std::is_same_v<Shape, FragmentDecoration::LeftBar>) {
            painter.save();
            // The bar shares the panel box's left edge, so clipping to the box rounds its outer
            // corners where the block starts or ends.
            painter.setClipPath(PreviewPainting::roundedRect(panelBox(decoration, origin), panelRadius), Qt::IntersectClip);
            painter.fillRect(QRectF(x - panelMargin, origin.y() - top, 3, paddedHeight), shape.color);
            painter.restore();
        } else if constexpr (std::is_same_v<Shape, FragmentDecoration::Rule>) {
            // One unit high and centred on the body: for a height of 20 it covers 9.5 to 10.5.
            painter.fillRect(QRectF(x, origin.y() + height * 0.5 - 0.5, decoration.width, 1), shape.color);
        } else if constexpr (std::is_same_v<Shape, FragmentDecoration::CodeLanguage>) {
            const QSizeF size = PreviewPainting::textSize(shape.text, shape.font);
            // 10 pt inside the panel's right edge, centred on the lines.
            PreviewPainting::drawText(painter, shape.text,
                QPointF(x + decoration.width + panelMargin - size.width() - 10,
                    origin.y() + std::max(0.0, (height - size.height()) * 0.5)),
                shape.font, shape.color);
        } else if constexpr (std::is_same_v<Shape, FragmentDecoration::Bullet>) {
            const TextLineFragment* line = lineHolding(shape.characterOffset);
            if (!line)
                return;
            const qsizetype lineEnd = line->characterRange.end() - range().location;
            // When the marker is the line's last character, the next one would be located on
            // another line, so the marker's own position is used.
            const qsizetype next = shape.characterOffset + 1 < lineEnd ? shape.characterOffset + 1 : shape.characterOffset;
            const double glyphWidth = QFontMetricsF(shape.font).horizontalAdvance(shape.glyph);
            // The glyph ends where the character after the marker begins, on the marker's baseline.
            const double glyphX = origin.x() + locationForCharacter(range().location + next).x() - glyphWidth;
            painter.save();
            painter.setFont(shape.font);
            painter.setPen(shape.color);
            painter.drawText(QPointF(glyphX, origin.y() + line->baseline), shape.glyph);
            painter.restore();
        } else if constexpr (std::is_same_v<Shape, FragmentDecoration::Checkbox>) {
            const TextLineFragment* line = lineHolding(shape.characterOffset);
            if (!line)
                return;
            const qsizetype lineStart = line->characterRange.location - range().location;
            // The cell is cut off at the line's last character. With the marker at 2 and a cell of
            // 3, the box ends at character 5, or at 3 if the line has only four characters.
            qsizetype end = std::min(shape.characterOffset + shape.cellLength, lineStart + line->characterRange.length - 1);
            end = std::max(end, shape.characterOffset);
            const QFontMetricsF metrics(shape.font);
            const double capHeight = metrics.capHeight();
            // A cap height of 10 gives a side of 16. Centred on the capitals' middle, the box
            // spans from 13 above the baseline to 3 below it.
            const double side = std::round(capHeight * 1.55);
            const QRectF box(origin.x() + locationForCharacter(range().location + end).x() - side,
                origin.y() + line->baseline - capHeight * 0.5 - side * 0.5, side, side);
            // The inset is half the 1.5 outline, so the stroke stays within the box.
            const QPainterPath path = PreviewPainting::roundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3.5);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            if (shape.checked) {
                painter.fillPath(path, shape.color);
                QPainterPath check;
                // The tick's points are fractions of the side and scale with the font: at 16 it
                // runs from (3.84, 8.16) through (6.88, 11.2) to (12.32, 4.96).
                check.moveTo(box.left() + 0.24 * side, box.top() + 0.51 * side);
                check.lineTo(box.left() + 0.43 * side, box.top() + 0.70 * side);
                check.lineTo(box.left() + 0.77 * side, box.top() + 0.31 * side);
                QPen pen(shape.checkColor);
                // The floor keeps the tick visible in small boxes: a side of 10 would give only
                // 1.3.
                pen.setWidthF(std::max(0.13 * side, 1.4));
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.strokePath(check, pen);
            } else {
                QColor faint = shape.color;
                // Replaces the colour's own alpha instead of multiplying it.
                faint.setAlphaF(0.55f);
                QPen pen(faint);
                pen.setWidthF(1.5);
                painter.strokePath(path, pen);
            }
            painter.restore();
        }
    };
    std::visit(visitor, decoration.shape());
}

} // namespace zav
