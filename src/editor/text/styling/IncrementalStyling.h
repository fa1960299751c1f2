#pragma once

#include "markdown/styler/BlockDecoration.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/OutlineItem.h"
#include "markdown/styler/SyntaxElement.h"
#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "platform/syntax/LinkDefinitions.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace zav {

// One edit in old and new coordinates: [start, oldEnd) of the old text became [start, newEnd).
struct PendingEdit {
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;

    friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

struct TextBeforeEdit;

// Decides which stretch of whole top-level blocks must be styled again after an edit so that the
// result equals a full pass, and splices the styler's cached side tables around that stretch.
// Stateless; main thread only. All positions are UTF-16 offsets of the whole document.
namespace IncrementalStyling {

struct Region {
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0; // always oldEnd plus the edit's length change

    friend bool operator==(const Region&, const Region&) = default;
};

// What the last full pass learned about the whole document.
struct Context {
    std::vector<TextRange> blocks;    // top-level blocks, sorted, not overlapping
    std::vector<TextRange> blockMath; // display-math spans
    // The link reference definitions, which a region's parse is given; null when there are none.
    std::shared_ptr<const LinkDefinitions> linkDefinitions;
    bool hasTableOfContents = false;
};

// How `region` is asked: for an edit (old and new text differ by the edit), or for the
// block-aligned stretch around a range of one text (old text = new text, oldEnd = newEnd); the
// range form skips the edited-lines fence test.
enum class RegionForm { edit, range };

// The stretch to restyle; nothing means a full pass.
std::optional<Region> region(qsizetype start, qsizetype oldEnd, qsizetype newEnd, QStringView oldText,
    QStringView newText, const Context& context, RegionForm form = RegionForm::edit);
// The same, with the old text read through the new one (the same answer; nothing is copied whole).
std::optional<Region> region(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const TextBeforeEdit& oldText,
    QStringView newText, const Context& context, RegionForm form = RegionForm::edit);

// True when restyling [start, oldEnd) / [start, newEnd) alone cannot be trusted because
// document-wide structure (front matter, display math, fences, reference definitions, a table of
// contents, HTML blocks) is touched. A stretch's reference links resolve against `definitions`
// when they are complete; a bracket next to definitions that are not counts as structure.
bool changesStructure(qsizetype start, qsizetype oldEnd, qsizetype newEnd, QStringView oldText,
    QStringView newText, const std::vector<TextRange>& blockMath, const LinkDefinitions* definitions,
    bool hasTableOfContents);

// True when every line of the range holding "```" (then "~~~") has its first one at the very
// start of the line.
bool fenceMarkersAtLineStarts(QStringView text, TextRange range);

// Index of the first block ending at or after `location`, clamped to the last index.
std::size_t firstBlockEndingAtOrAfter(qsizetype location, const std::vector<TextRange>& blocks);
// Index of the last block starting at or before `location`; 0 when there is none.
std::size_t lastBlockStartingAtOrBefore(qsizetype location, const std::vector<TextRange>& blocks);

// Whether the line start `position` can begin or end a stretch restyled alone.
bool isSafeBoundary(qsizetype position, QStringView text);

// Splices: the cached entries keyed in [start, oldEnd) are replaced by `fresh` (already in
// new-text positions); the entries behind move by newEnd - oldEnd.
std::vector<SyntaxElement> spliceSyntaxElements(const std::vector<SyntaxElement>& cached,
    const std::vector<SyntaxElement>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd);
std::vector<BlockPreview> spliceBlockPreviews(const std::vector<BlockPreview>& cached,
    const std::vector<BlockPreview>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd);
std::vector<OutlineItem> spliceHeadings(const std::vector<OutlineItem>& cached,
    const std::vector<OutlineItem>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd);
std::vector<BlockDecoration> spliceBlockDecorations(const std::vector<BlockDecoration>& cached,
    const std::vector<BlockDecoration>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd);
std::vector<WikiLink> spliceWikiLinks(const std::vector<WikiLink>& cached, const std::vector<WikiLink>& fresh,
    qsizetype start, qsizetype oldEnd, qsizetype newEnd);
std::vector<TextRange> spliceRanges(const std::vector<TextRange>& cached, const std::vector<TextRange>& fresh,
    qsizetype start, qsizetype oldEnd, qsizetype newEnd);

// Where a splice made in place changed a list: `removed` entries from index `at` became
// `inserted` fresh ones, and the entries behind moved by `delta` in the text.
struct Splice {
    qsizetype at = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    qsizetype delta = 0;

    friend bool operator==(const Splice&, const Splice&) = default;
};

// The splices made in place on one list since it was last replaced whole, for a reader that keeps
// a copy of the list and takes over only what changed. Replacing the list whole starts a new
// epoch (epochs are unique in the process); so does a long log, so it stays short while typing.
struct SpliceLog {
    quint64 epoch = 0;
    std::vector<Splice> splices;
    qsizetype size = 0; // the list's length after the last splice

    // The list was replaced whole; it now holds `listSize` entries.
    void restart(qsizetype listSize);
    // `splice` made the list of `sizeBefore` entries one of `sizeAfter`; a list that changed in
    // between without a record restarts the log.
    void record(const Splice& splice, qsizetype sizeBefore, qsizetype sizeAfter);

    static constexpr std::size_t maximumSplices = 1024;
};

// The same splices made in place, taking the fresh entries over: the entries that stay are not
// copied (what a chunk of a long text costs is then what the chunk holds).
Splice spliceInto(std::vector<SyntaxElement>& cached, std::vector<SyntaxElement>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd);
Splice spliceInto(std::vector<BlockPreview>& cached, std::vector<BlockPreview>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd);
Splice spliceInto(std::vector<OutlineItem>& cached, std::vector<OutlineItem>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd);
Splice spliceInto(std::vector<BlockDecoration>& cached, std::vector<BlockDecoration>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd);
Splice spliceInto(std::vector<WikiLink>& cached, std::vector<WikiLink>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd);
Splice spliceInto(std::vector<TextRange>& cached, std::vector<TextRange>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd);

// Cuts pending ranges around a restyled stretch: what lies before it stays, what lies after it
// moves by the length change, what lies inside is dropped.
std::vector<TextRange> clipRanges(const std::vector<TextRange>& ranges, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd);

BlockDecoration shiftDecoration(const BlockDecoration& decoration, qsizetype delta);
// Inline: it runs for every decoration behind an edit, in the styler and in the view. A code
// block's line offsets count from its start, so they move with it untouched.
inline void shiftDecorationInPlace(BlockDecoration& decoration, qsizetype delta)
{
    decoration.range.location += delta;
}
WikiLink shiftWikiLink(const WikiLink& link, qsizetype delta);

} // namespace IncrementalStyling

} // namespace zav
