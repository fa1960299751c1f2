/*
 * Restyles parts of the text after an edit or a caret move instead of all of it. Each part passes
 * through styleBlocks, which styles the stretch, merges its entries into the tables and then
 * writes its attributes to the storage. The elements whose markers must appear or vanish are
 * worked out beforehand, from the old tables and lastCursorPosition_, and are restyled after the
 * edited region. When no region can be found for one of them, a full pass takes over.
 */
#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/MarkdownSource.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/MainActor.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"

#include <algorithm>
#include <array>

namespace zav {

namespace {

// Markers of an element show while the caret touches it or sits right beside it.
bool isRevealed(qsizetype location, qsizetype length, qsizetype caret)
{
    // An element at 10 with length 5 is revealed for carets from 9 to 16.
    return location - 1 <= caret && caret <= location + length + 1;
}

// A piece of a long listing is styled with its whole block, so the block's own entries (its
// code range, decoration, fence markers) come with every piece; each is taken from the piece
// that holds its key only.
template <typename Entry, typename Key>
void keepKeyedInside(std::vector<Entry>& fresh, qsizetype start, qsizetype newEnd, qsizetype length, Key key)
{
    // With start 100 and newEnd 200 in a text of 500, an entry at 100 stays and one at 200 goes,
    // as it belongs to the next piece. When newEnd is the end of the text there is no next piece,
    // so an entry right at the end is kept.
    std::erase_if(fresh, [&](const Entry& e) {
        const qsizetype at = key(e);
        return at < start || (at >= newEnd && newEnd < length);
    });
}

} // namespace

// Returns, in offsets of the new text, the elements whose revealed state differs between the old
// caret and the new one. The tables and lastCursorPosition_ must still be those from before the
// edit.
std::vector<TextRange> MarkdownSyntaxStyler::changedRevealRanges(qsizetype start, qsizetype oldEnd, qsizetype newEnd,
    qsizetype caret)
{
    const qsizetype oldCaret = lastCursorPosition_;
    const qsizetype delta = newEnd - oldEnd;
    // Computed once and kept. takeIntoTables only ever raises it; a value that is too large merely
    // widens the search, while one too small would miss elements.
    if (!longestElement_) {
        longestElement_ = 0;
        for (const SyntaxElement& element : syntaxElements_)
            longestElement_ = std::max(*longestElement_, element.elementRange.length);
        revealElementsVisited_ += qsizetype(syntaxElements_.size());
    }
    // Only an element revealed before or after the edit can change: one the old caret touches,
    // or one the new caret touches where the element lies now (before the edit where it was,
    // behind it moved by the length change). The list is sorted by location, and an element
    // touching a caret starts at most the longest element's length before it.
    const auto firstFrom = [&](qsizetype location) {
        return size_t(std::partition_point(syntaxElements_.begin(), syntaxElements_.end(),
                          [&](const SyntaxElement& e) { return e.elementRange.location < location; })
            - syntaxElements_.begin());
    };
    const auto touching = [&](qsizetype at) {
        // For a caret at 50 and a longest element of 20, this covers locations 29 to 51: an
        // element at 29 of length 20 still reaches the caret, and one at 51 sits right beside it.
        return std::pair(firstFrom(at - 1 - *longestElement_), firstFrom(at + 2));
    };
    // The third window finds elements behind the edit by their old positions: with the caret at 53
    // after three characters were added, an element now at 53 is still listed at 50.
    std::array spans{touching(oldCaret), touching(caret), touching(caret - delta)};
    std::sort(spans.begin(), spans.end());
    std::vector<TextRange> ranges;
    size_t next = 0; // elements before this one were looked at
    for (const auto& [from, to] : spans) {
        // The windows may overlap. As they are sorted, starting no earlier than `next` looks at
        // each element once and reports it at most once.
        for (size_t i = std::max(from, next); i < to; ++i) {
            ++revealElementsVisited_;
            const TextRange r = syntaxElements_[i].elementRange;
            if (r.location >= start && r.location < oldEnd)
                continue; // inside the replaced text: restyled with the region
            // A plain caret move arrives as 0, 0, 0, so its elements take this branch and move by
            // nothing.
            if (r.location >= oldEnd) {
                const qsizetype moved = r.location + delta;
                if (isRevealed(r.location, r.length, oldCaret) != isRevealed(moved, r.length, caret))
                    ranges.push_back({moved, r.length});
            } else if (isRevealed(r.location, r.length, oldCaret) != isRevealed(r.location, r.length, caret)) {
                ranges.push_back(r);
            }
        }
        next = std::max(next, to);
    }
    return ranges;
}

// Restyles the blocks around an edit. It returns false before changing the tables if the old text
// cannot be read, no region is found, or the region is too large: in a text of 1000 characters,
// 500 are accepted and 501 are not.
bool MarkdownSyntaxStyler::restyleRegion(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view,
    const QString& text, EditorMode mode, qsizetype caret, std::optional<qint64> revision)
{
    PerfInterval interval(QStringLiteral("restyle region"));
    QString holder;
    const std::optional<TextBeforeEdit> old = styled_.readThrough(text, holder);
    if (!old)
        return false;
    const auto region = IncrementalStyling::region(start, oldEnd, newEnd, *old, text, context_);
    if (!region)
        return false;
    // A region of more than half the text costs about what the full pass costs.
    if (2 * (region->newEnd - region->start) > text.size())
        return false;
    // Takes the region's bounds, not the edit's, since all elements in the region are replaced
    // anyway. It has to come before styleBlocks, which overwrites the old positions.
    const std::vector<TextRange> reveal = changedRevealRanges(region->start, region->oldEnd, region->newEnd, caret);
    styleBlocks(region->start, region->oldEnd, region->newEnd, text, mode, caret, view);
    finishEditPath(text, view, start, oldEnd, newEnd, revision, caret);
    ++incrementalPasses_;
    // The region is passed as already restyled, so elements wholly inside it are not styled a
    // second time.
    if (restyleRevealRanges(reveal, {{region->start, region->newEnd - region->start}}, text, mode, caret, view,
            revision))
        verifyAgainstFullPass(text, mode, caret, view, revision);
    return true;
}

// The stretch [start, oldEnd) of the old tables gives way to [start, newEnd) of the new text; when
// the text itself is unchanged, both ends are equal. The tables come first because their answer
// decides whether the storage write is forced.
void MarkdownSyntaxStyler::styleBlocks(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& text,
    EditorMode mode, qsizetype caret, TextView& view, const TreeChunk* chunk)
{
    const TextRange region{start, newEnd - start};
    MarkdownParser::StylingResult result = styleStretch(region, text, mode, caret, chunk);
    const bool force = takeIntoTables(result, start, oldEnd, newEnd);
    applyToStorage(view, result.attributedString, region, false, force);
}

MarkdownParser::StylingResult MarkdownSyntaxStyler::styleStretch(TextRange region, const QString& text,
    EditorMode mode, qsizetype caret, const TreeChunk* chunk)
{
    // Without a chunk the region is parsed on its own. Link definitions may lie elsewhere in the
    // text, so the known ones are passed in.
    if (!chunk)
        return MarkdownParser::restyleRegion(text, region, settingsFor(mode, caret), context_.linkDefinitions);
    // The kept parse of the whole text: no parse of the chunk's own.
    MarkdownStyler styler(text, chunk->tree->sourceMap, clampedRange(region, text.size()), settingsFor(mode, caret),
        MarkdownSource::frontMatterRange(text),
        passTree_ ? passTree_->tableOfContents : std::optional<std::vector<OutlineItem>>());
    {
        // The inner scope ends the measurement before the result is put together.
        PerfInterval interval(QStringLiteral("style blocks"));
        styler.styleChildren(chunk->firstBlock, chunk->endBlock, chunk->tree->document);
    }
    return MarkdownParser::makeStylingResult(styler);
}

// Moves the entries out of the result into the styler's tables and leaves the attributed string
// for the caller. The answer is true only if stretches were still unstyled on entry and
// catchUpRewrites_ is set.
bool MarkdownSyntaxStyler::takeIntoTables(MarkdownParser::StylingResult& result, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    using IncrementalStyling::spliceInto;
    const qsizetype length = result.attributedString.length();
    const auto range = [](const TextRange& r) { return r.location; };
    keepKeyedInside(result.syntaxElements, start, newEnd, length,
        [](const SyntaxElement& e) { return e.elementRange.location; });
    keepKeyedInside(result.blockPreviews, start, newEnd, length,
        [](const BlockPreview& p) { return p.blockRange.location; });
    keepKeyedInside(result.headings, start, newEnd, length, [](const OutlineItem& h) { return h.range.location; });
    keepKeyedInside(result.blockDecorations, start, newEnd, length,
        [](const BlockDecoration& d) { return d.range.location; });
    keepKeyedInside(result.wikiLinks, start, newEnd, length, [](const WikiLink& w) { return w.range.location; });
    keepKeyedInside(result.proseRanges, start, newEnd, length, range);
    keepKeyedInside(result.paragraphRanges, start, newEnd, length, range);
    keepKeyedInside(result.codeRanges, start, newEnd, length, range);
    keepKeyedInside(result.topLevelBlocks, start, newEnd, length, range);
    keepKeyedInside(result.blockMathRanges, start, newEnd, length, range);
    // If no length is kept yet there is nothing to raise; changedRevealRanges then computes it
    // from the whole table.
    if (longestElement_)
        for (const SyntaxElement& element : result.syntaxElements)
            longestElement_ = std::max(*longestElement_, element.elementRange.length);
    spliceInto(syntaxElements_, std::move(result.syntaxElements), start, oldEnd, newEnd);
    const auto previewsBefore = qsizetype(blockPreviews_.size());
    previewSplices_.record(spliceInto(blockPreviews_, std::move(result.blockPreviews), start, oldEnd, newEnd),
        previewsBefore, qsizetype(blockPreviews_.size()));
    spliceInto(headings_, std::move(result.headings), start, oldEnd, newEnd);
    const auto decorationsBefore = qsizetype(blockDecorations_.size());
    decorationSplices_.record(
        spliceInto(blockDecorations_, std::move(result.blockDecorations), start, oldEnd, newEnd),
        decorationsBefore, qsizetype(blockDecorations_.size()));
    spliceInto(wikiLinks_, std::move(result.wikiLinks), start, oldEnd, newEnd);
    spliceInto(proseRanges_, std::move(result.proseRanges), start, oldEnd, newEnd);
    spliceInto(paragraphRanges_, std::move(result.paragraphRanges), start, oldEnd, newEnd);
    spliceInto(codeRanges_, std::move(result.codeRanges), start, oldEnd, newEnd);
    spliceInto(context_.blocks, std::move(result.topLevelBlocks), start, oldEnd, newEnd);
    spliceInto(context_.blockMath, std::move(result.blockMathRanges), start, oldEnd, newEnd);

    if (unstyled_.empty())
        return false;
    // The stretch just styled no longer waits, and once nothing is left the kept parse can go.
    unstyled_ = IncrementalStyling::clipRanges(unstyled_, start, oldEnd, newEnd);
    if (unstyled_.empty())
        releasePassTree();
    return catchUpRewrites_;
}

// Reads the current sizes, so it must be called after the tables have been replaced.
void MarkdownSyntaxStyler::restartSpliceLogs()
{
    previewSplices_.restart(qsizetype(blockPreviews_.size()));
    decorationSplices_.restart(qsizetype(blockDecorations_.size()));
}

// The list of restyled stretches is a copy that grows along the way, so two elements in one region
// cost one restyle. False can come after some regions were already written; both callers answer it
// with a full pass.
bool MarkdownSyntaxStyler::restyleRevealRegions(const std::vector<TextRange>& ranges, std::vector<TextRange> restyled,
    const QString& text, EditorMode mode, qsizetype caret, TextView& view)
{
    for (const TextRange& range : ranges) {
        // The strict comparison with r.end() keeps out an empty range at the end of a stretch:
        // 20..20 is not inside 10..20.
        const bool inside = std::any_of(restyled.begin(), restyled.end(), [&](const TextRange& r) {
            return r.location <= range.location && range.location < r.end() && range.end() <= r.end();
        });
        if (inside)
            continue;
        // The text does not change here, so it serves as both old and new, and the range's end is
        // passed as both ends.
        const auto region = IncrementalStyling::region(range.location, range.end(), range.end(), text, text, context_,
            IncrementalStyling::RegionForm::range);
        if (!region)
            return false;
        styleBlocks(region->start, region->oldEnd, region->newEnd, text, mode, caret, view);
        restyled.push_back({region->start, region->newEnd - region->start});
    }
    return true;
}

// True leaves it to the caller to compare with a full pass; false means that a full pass has just
// run.
bool MarkdownSyntaxStyler::restyleRevealRanges(const std::vector<TextRange>& ranges, std::vector<TextRange> restyled,
    const QString& text, EditorMode mode, qsizetype caret, TextView& view, std::optional<qint64> revision)
{
    if (restyleRevealRegions(ranges, std::move(restyled), text, mode, caret, view))
        return true;
    fallBackToFullPass(view, mode, text, revision);
    return false;
}

void MarkdownSyntaxStyler::fallBackToFullPass(TextView& view, EditorMode mode, const QString& text,
    std::optional<qint64> revision)
{
    // The full pass covers the whole text, so an edit still waiting to be styled on its own is
    // dropped first.
    tracksEdits_ = false;
    pendingEdit.reset();
    pendingRevision.reset();
    // Callers may be in the middle of applying; the flag is lowered for the nested pass, which is
    // also told to do its work at once.
    FlagScope notApplying(isApplying_, false);
    FlagScope synchronously(stylesSynchronously_, true);
    style(view, mode, true, text, revision);
}

} // namespace zav

namespace zav {

// Shows or hides markers in preview when the caret moves without an edit. Only elements whose
// state changes are restyled; the full pass is kept for when that fails or a pass was put off.
void MarkdownSyntaxStyler::selectionDidChange(TextView& view, EditorMode mode, std::optional<qint64> revision)
{
    assertMainActor("MarkdownSyntaxStyler::selectionDidChange");
    if (mode != EditorMode::preview || isApplying_ || view.hasMarkedText())
        return;
    // Without a revision on both sides the texts themselves are compared, which costs more but
    // needs no numbers.
    const bool styledText = (!revision || !lastStyledRevision_) ? styled_.equals(view.string())
                                                               : *revision == *lastStyledRevision_;
    if (!styledText)
        return;
    const std::optional<QString> whole = styled_.whole();
    if (!whole)
        return;
    const QString& text = *whole;
    const qsizetype caret = view.selectedRange().location;
    const qsizetype oldCaret = lastCursorPosition_;
    // Must be read before lastCursorPosition_ is updated, or the old and new caret would be the
    // same and nothing would differ.
    const std::vector<TextRange> ranges = changedRevealRanges(0, 0, 0, caret); // no edit: the caret alone moved
    DeferringHighlights deferring(*this);
    // A pass is still owed from a composition, so the whole text is styled instead of single
    // elements.
    if (deferredForComposition_) {
        style(view, EditorMode::preview, true, text, revision);
        return;
    }
    if (ranges.empty()) {
        // Remembered even with nothing to restyle, because the next move is compared with this
        // position.
        lastCursorPosition_ = caret;
        return;
    }
    {
        FlagScope applying(isApplying_, true);
        pieceInWriting_.reset(); // styled for the old caret
        lastCursorPosition_ = caret;
        if (restyleRevealRegions(ranges, {}, text, EditorMode::preview, caret, view)) {
            verifyAgainstFullPass(text, EditorMode::preview, caret, view, revision);
            return;
        }
        // The full pass below should start from the caret last styled for, so the early update is
        // taken back. The block also ends here, which releases isApplying_ before that pass
        // begins.
        lastCursorPosition_ = oldCaret;
    }
    style(view, EditorMode::preview, true, text, revision);
}

} // namespace zav
