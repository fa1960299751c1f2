/*
 * Paints what surrounds the laid-out Markdown text: bands over selected hidden blocks, panel
 * backgrounds, code line numbers, wrap marks and coloured authorship strokes. The background pass
 * walks the layout fragments of the dirty area once, drawing panels as it goes, then adds numbers
 * and wrap marks, then strokes. It works in view coordinates while layout frames are relative to
 * the text container, so its helpers need the container origin added. The code lookups are binary
 * searches and rely on codeGutters and codeContinuations being sorted by position without
 * overlaps.
 */
#include "editor/text/MarkdownTextView.h"

#include "editor/text/HiddenLineLayoutFragment.h"
#include "platform/MainActor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zav {

namespace {

constexpr double strokeWidth = 3;
// Half of strokeWidth, so the ends of a stroke come out as half circles.
constexpr double strokeRadius = 1.5;
// Widest gap across which two pieces of one colour still join: a bottom at 40 joins a top at 40.5,
// but not one at 40.6.
constexpr double strokeMergeSlack = 0.5;
constexpr double strokeMarginOffset = 10;

} // namespace

void MarkdownTextView::drawSelection(QPainter& painter, const QRectF& rect)
{
    TextView::drawSelection(painter, rect);
    // Hidden syntax has no width: a selection over a hidden block is drawn as a band across its
    // place, so what a deletion would take is seen.
    const QColor colour = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    TextLayoutManager& layout = layoutManager();
    const AttributedString& text = textStorage().attributedString();
    const qsizetype firstShown = layout.paragraphIndexAtY(rect.top());
    const qsizetype lastShown = layout.paragraphIndexAtY(rect.bottom());
    for (const TextRange& range : selectedRanges()) {
        // An empty range has no last character, so the end() - 1 below would fall before its
        // start.
        if (range.length == 0)
            continue;
        // Limits the walk to paragraphs both selected and inside the painted rect; when the two
        // spans do not meet, first exceeds last and the loop does not run. The last one is looked
        // up at end() - 1 because end() itself may already belong to the next paragraph.
        const qsizetype first = std::max(firstShown, layout.paragraphIndexForOffset(range.location));
        const qsizetype last = std::min(lastShown, layout.paragraphIndexForOffset(range.end() - 1));
        for (qsizetype i = first; i <= last; ++i) {
            const TextRange paragraph = layout.paragraphRange(i);
            // The selected slice of this paragraph: a selection from 10 to 20 over a paragraph
            // from 15 to 30 gives 15 to 20.
            const qsizetype start = std::max(range.location, paragraph.location);
            const qsizetype end = std::min(range.end(), paragraph.end());
            // Hidden markers inside a shown line are not a block: the line's own selection shows.
            if (start >= end || !HiddenLineLayoutFragment::isHidden(text, {start, end - start})
                || !HiddenLineLayoutFragment::isHidden(text, paragraph))
                continue;
            const QRectF frame = layout.layoutFragment(i)->frame();
            // The minimum height of 1 keeps the band visible when the hidden block's frame has no
            // height, since an empty rectangle fills nothing.
            painter.fillRect(QRectF(frame.left(), frame.top(), layout.containerWidth(), std::max(1.0, frame.height())), colour);
        }
    }
}

// Gives the 1-based line number and the code indent for an offset, or nothing unless the offset is
// exactly the start of a code line. The first search skips the gutters that end at or before the
// offset; the one it stops at may still begin after it, hence the contains test.
std::optional<std::pair<int, double>> MarkdownTextView::gutterLine(qsizetype offset) const
{
    const auto gutter = std::partition_point(codeGutters.begin(), codeGutters.end(),
        [offset](const CodeGutter& g) { return g.range.end() <= offset; });
    if (gutter == codeGutters.end() || !gutter->range.contains(offset))
        return std::nullopt;
    const auto start = std::lower_bound(gutter->lineStarts.begin(), gutter->lineStarts.end(), offset);
    if (start == gutter->lineStarts.end() || *start != offset)
        return std::nullopt;
    return std::make_pair(static_cast<int>(start - gutter->lineStarts.begin()) + 1, gutter->indent);
}

// Finds the first range ending after the offset. That range can also begin after it, when the
// offset lies in a gap, so containment is checked too.
bool MarkdownTextView::isInCodeContinuation(qsizetype offset) const
{
    const auto range = std::partition_point(codeContinuations.begin(), codeContinuations.end(),
        [offset](const TextRange& r) { return r.end() <= offset; });
    return range != codeContinuations.end() && range->contains(offset);
}

void MarkdownTextView::drawViewBackground(QPainter& painter, const QRectF& rect)
{
    assertMainActor("MarkdownTextView::drawViewBackground");
    TextView::drawViewBackground(painter, rect);
    // The passes below work in view coordinates, where the text container starts at its origin.
    const QPointF origin = textContainerOrigin();
    painter.save();
    // The painter arrives with the container's corner at zero. With an origin of (24, 16), a rect
    // top of 100 becomes a dirty top of 116, and the painter's shift puts it back on the same
    // pixels.
    painter.translate(-origin);
    const QRectF dirty = rect.translated(origin);

    // Without a number style neither numbers nor wrap marks can be drawn, so the fragments need
    // not be collected.
    const bool codeMarks = (!codeGutters.empty() || !codeContinuations.empty()) && codeNumberStyle;
    std::vector<std::pair<TextLayoutFragment*, QPointF>> codeFragments;
    if (layoutManager().paragraphCount() > 0) {
        // Layout lookups take container coordinates, so the origin comes off again; the clamp to 0
        // covers a dirty area that starts in the inset above the text.
        const qsizetype first = layoutManager().paragraphIndexAtY(std::max(0.0, dirty.top() - origin.y()));
        const qsizetype firstOffset = layoutManager().paragraphRange(first).location;
        layoutManager().enumerateLayoutFragments(firstOffset, [&](TextLayoutFragment& fragment) {
            const QRectF frame = fragment.frame();
            // Fragments come from top to bottom, so the first one below the dirty area ends the
            // walk.
            if (dirty.bottom() < frame.top() + origin.y())
                return false;
            const QPointF fragmentOrigin = origin + frame.topLeft();
            if (const auto* panels = dynamic_cast<const PanelBackgroundDrawing*>(&fragment))
                panels->drawPanelBackgrounds(painter, fragmentOrigin);
            if (codeMarks)
                codeFragments.emplace_back(&fragment, fragmentOrigin);
            return true;
        });
    }
    // Numbers and marks wait until the panels are painted, otherwise a later fragment's panel
    // could cover them.
    for (const auto& [fragment, fragmentOrigin] : codeFragments) {
        drawCodeLineNumber(painter, *fragment, fragmentOrigin);
        if (!codeContinuations.empty())
            drawWrapMarks(painter, *fragment, fragmentOrigin);
    }
    drawAuthorshipStrokes(painter, dirty);
    painter.restore();
}

// Numbers a paragraph once, on its first visual line, however often it wraps; a fragment whose
// start is no code line start is left without one.
void MarkdownTextView::drawCodeLineNumber(QPainter& painter, TextLayoutFragment& fragment, QPointF origin)
{
    if (fragment.lineFragments().empty() || !codeNumberStyle)
        return;
    const auto gutter = gutterLine(fragment.range().location);
    if (!gutter)
        return;
    const TextLineFragment& line = fragment.lineFragments().front();
    const QString number = QString::number(gutter->first);
    const QFontMetricsF metrics(codeNumberStyle->font);
    const double width = metrics.horizontalAdvance(number);
    // Right-aligns the number: with a left edge of 0, an indent of 40 and a gap of 8, a number 14
    // wide starts at 18 and one 7 wide at 25, and both end at 32.
    const double x = origin.x() + line.typographicBounds.left() + gutter->second - codeNumberStyle->gap - width;
    painter.setFont(codeNumberStyle->font);
    painter.setPen(codeNumberStyle->colour);
    // On the first line's baseline, ending `gap` before the code's indent.
    painter.drawText(QPointF(x, origin.y() + line.baseline), number);
}

// Marks the second and later visual lines of a wrapped code paragraph. A paragraph that fits on
// one line has nothing to mark.
void MarkdownTextView::drawWrapMarks(QPainter& painter, TextLayoutFragment& fragment, QPointF origin)
{
    const auto& lines = fragment.lineFragments();
    if (lines.size() < 2 || !codeNumberStyle || !isInCodeContinuation(fragment.range().location))
        return;
    const QFontMetricsF metrics(codeNumberStyle->font);
    const double markWidth = metrics.horizontalAdvance(wrapMark);
    const double firstLeft = lines.front().typographicBounds.left();
    painter.setFont(codeNumberStyle->font);
    painter.setPen(codeNumberStyle->colour);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Centred in the continuation line's hanging indent; at the left edge when it is too narrow.
        const double hanging = lines[i].typographicBounds.left() - firstLeft - markWidth;
        // With a first line at 10, a continuation at 40 and a mark 12 wide, 18 is left over and
        // the mark starts at 19. A continuation at 16 leaves -6, which is raised to 0, so the mark
        // starts at 10.
        const double x = origin.x() + firstLeft + std::max(0.0, hanging * 0.5);
        painter.drawText(QPointF(x, origin.y() + lines[i].baseline), wrapMark);
    }
}

// Builds the strokes for the whole text, in view coordinates. Each segment is compared with the
// latest rectangle only, so pieces join when they follow each other in authorMarks order.
std::vector<std::pair<QRectF, QColor>> MarkdownTextView::strokeRects()
{
    std::vector<std::pair<QRectF, QColor>> rects;
    if (authorMarks.empty())
        return rects;
    const QPointF origin = textContainerOrigin();
    // Keeps the stroke inside the view when the margin is narrow: an origin of 24 puts it at 14,
    // an origin of 6 at 1 instead of -4.
    const double x = std::max(1.0, origin.x() - strokeMarginOffset);
    for (const AuthorshipPainter::Stroke& stroke : authorMarks) {
        // A mark can reach past the end of the current text; it is cut to the text's length and
        // dropped when nothing remains.
        const TextRange range = clampedRange(stroke.range, string().size());
        if (range.length == 0)
            continue;
        for (const QRectF& segment : layoutManager().textSegments(range)) {
            const QRectF rect(x, origin.y() + segment.top(), strokeWidth, segment.height());
            // One author's consecutive lines make one continuous stroke, also across strokes.
            if (!rects.empty() && rects.back().second == stroke.color && rects.back().first.bottom() >= rect.top() - strokeMergeSlack)
                rects.back().first = rects.back().first.united(rect);
            else
                rects.emplace_back(rect, stroke.color);
        }
    }
    return rects;
}

void MarkdownTextView::drawAuthorshipStrokes(QPainter& painter, const QRectF& dirty)
{
    if (authorMarks.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const auto& [rect, colour] : strokeRects()) {
        // The rectangles cover the whole text, so those outside the repainted area are skipped
        // here.
        if (!rect.intersects(dirty))
            continue;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(rect, strokeRadius, strokeRadius);
        painter.fillPath(path, colour);
    }
    painter.restore();
}

} // namespace zav
