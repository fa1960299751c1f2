/*
 * Keeps a sorted list of disjoint runs and answers attribute edits, text edits and queries against
 * it. Each public operation finds its starting run by binary search in `firstEndingAfter` and
 * walks on from there. Edits build or trim the runs in reach, put them back into `runs_`, and rely
 * on `mergeAround` to restore the rule that touching runs with equal attributes are one. Adding or
 * removing a single attribute goes through `applyChanges` as a list of one change, whereas
 * `setAttributes` discards what the range held before. Gaps between runs stand for text without
 * attributes, so no run with empty attributes may be stored.
 */
#include "platform/text/RenderingOverlay.h"

#include "platform/text/AttributeChangeSweep.h"

#include <algorithm>

namespace zav {

// The binary search needs `runs_` sorted and disjoint, so that run ends ascend too. Ends are
// exclusive: with runs [0, 3) and [5, 8), position 3 gives index 1. The run found may start after
// the position, so callers must check its start; when no run ends later, the result is
// `runs_.size()`.
std::size_t RenderingOverlay::firstEndingAfter(qsizetype position) const
{
    const auto it = std::partition_point(runs_.begin(), runs_.end(),
        [&](const Run& run) { return run.range.end() <= position; });
    return static_cast<std::size_t>(it - runs_.begin());
}

// Compacts the window in place: `read` visits each run, `write` marks the next free slot, and a
// run that continues the last one written only lengthens it. For [0, 2) and [2, 5) with equal
// attributes the result is one run [0, 5), and the spare slot is erased at the end.
void RenderingOverlay::mergeAround(std::size_t first, std::size_t last)
{
    if (runs_.empty())
        return;
    // Both bounds are clamped because an edit that erased runs may pass a `first` equal to
    // `runs_.size()`; the neighbour on each side is included since an edit can make it touch the
    // window.
    const std::size_t high = std::min(last + 1, runs_.size() - 1);
    const std::size_t low = std::min(first > 0 ? first - 1 : 0, high);
    std::size_t write = low;
    for (std::size_t read = low; read <= high; ++read) {
        // Until something is written there is no previous run in the window; the index then falls
        // back to `write` itself, and the test below ignores it.
        Run& previous = runs_[write - (write > low ? 1 : 0)];
        if (write > low && previous.range.end() == runs_[read].range.location
            && previous.attributes == runs_[read].attributes) {
            previous.range.length += runs_[read].range.length;
            continue;
        }
        // Moving a run onto itself could empty its attributes, so this is skipped while nothing
        // has been merged yet.
        if (write != read)
            runs_[write] = std::move(runs_[read]);
        ++write;
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(write), runs_.begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

void RenderingOverlay::addAttribute(TextRange range, const QString& name, const QVariant& value)
{
    AttributedString::Attributes added;
    if (!added.setValue(name, value))
        return;
    // An invalid value means absence, so it is turned into a removal rather than stored.
    if (!value.isValid()) {
        removeAttribute(range, name);
        return;
    }
    applyChanges({{range, std::move(added), {}}});
}

void RenderingOverlay::removeAttribute(TextRange range, const QString& name)
{
    applyChanges({{range, {}, {name}}});
}

void RenderingOverlay::setAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    range = clampedRange(range, length_);
    if (range.length == 0)
        return;
    // The runs the range touches keep only what lies outside it.
    const std::size_t first = firstEndingAfter(range.location);
    // A run that encloses the range leaves two pieces: setting [3, 5) inside [0, 10) keeps [0, 3)
    // and [5, 10). The next loops put the new run between them, which keeps the order sorted.
    std::size_t end = first;
    std::vector<Run> kept;
    for (; end < runs_.size() && runs_[end].range.location < range.end(); ++end) {
        const Run& run = runs_[end];
        if (run.range.location < range.location)
            kept.push_back({{run.range.location, range.location - run.range.location}, run.attributes});
        if (run.range.end() > range.end())
            kept.push_back({{range.end(), run.range.end() - range.end()}, run.attributes});
    }
    std::vector<Run> replacement;
    for (Run& piece : kept)
        if (piece.range.end() <= range.location)
            replacement.push_back(std::move(piece));
    // Empty attributes add no run, so the call then simply clears the range.
    if (!attributes.isEmpty())
        replacement.push_back({range, AttributedString::SharedAttributes(attributes)});
    for (Run& piece : kept)
        if (piece.range.location >= range.end())
            replacement.push_back(std::move(piece));
    const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(first);
    runs_.erase(at, runs_.begin() + static_cast<std::ptrdiff_t>(end));
    // The position is computed afresh because the erase invalidated `at`.
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(replacement.begin()),
        std::make_move_iterator(replacement.end()));
    mergeAround(first, replacement.empty() ? first : first + replacement.size() - 1);
}

void RenderingOverlay::applyChanges(const std::vector<AttributedString::AttributeChange>& changes)
{
    // Splits the affected stretch so finely that no edge falls inside a piece, then gives each
    // piece the old attributes with the changes applied. For a run [0, 10) and a change over [3,
    // 5), the cuts are 3 and 5, and the result is [0, 3), the changed [3, 5) and [5, 10). `runs_`
    // is only read until the new list is complete.
    AttributeChangeSweep sweep(changes, length_);
    if (sweep.isEmpty())
        return;
    std::vector<qsizetype> cuts = sweep.edges();
    const qsizetype low = *std::min_element(cuts.begin(), cuts.end());
    const qsizetype high = *std::max_element(cuts.begin(), cuts.end());
    // The runs the changes touch are cut into pieces at every edge, runs' and changes'.
    const std::size_t windowStart = firstEndingAfter(low);
    std::size_t windowEnd = windowStart;
    while (windowEnd < runs_.size() && runs_[windowEnd].range.location < high)
        ++windowEnd;
    for (std::size_t i = windowStart; i < windowEnd; ++i) {
        // Run edges are clamped to the changed span, so the loop over pieces never reaches text
        // outside it; the outer parts are added separately.
        cuts.push_back(std::max(low, runs_[i].range.location));
        cuts.push_back(std::min(high, runs_[i].range.end()));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    std::vector<Run> result;
    // Parts of the edge runs outside [low, high) stay as they are.
    if (windowStart < windowEnd && runs_[windowStart].range.location < low) {
        const Run& run = runs_[windowStart];
        result.push_back({{run.range.location, low - run.range.location}, run.attributes});
    }
    std::size_t run = windowStart;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const TextRange piece{cuts[k], cuts[k + 1] - cuts[k]};
        // The cuts are sorted, so the sweep and the `run` index both only move forward.
        sweep.moveTo(piece.location);
        while (run < windowEnd && runs_[run].range.end() <= piece.location)
            ++run;
        // Checking the start of the piece is enough, as a piece lies wholly in one run or wholly
        // in a gap. A gap starts from empty attributes, which is how additions reach text that had
        // none.
        const bool covered = run < windowEnd && runs_[run].range.location <= piece.location;
        AttributedString::SharedAttributes attributes = covered ? runs_[run].attributes : AttributedString::SharedAttributes();
        sweep.applyTo(attributes);
        // A piece whose last attribute was removed becomes a gap.
        if (attributes->isEmpty())
            continue;
        if (!result.empty() && result.back().range.end() == piece.location && result.back().attributes == attributes)
            result.back().range.length += piece.length;
        else
            result.push_back({piece, std::move(attributes)});
    }
    // This may be the same run that supplied the part before `low`, which is why both places copy
    // its attributes instead of moving them.
    if (windowStart < windowEnd && runs_[windowEnd - 1].range.end() > high) {
        const Run& last = runs_[windowEnd - 1];
        const TextRange rest{high, last.range.end() - high};
        if (!result.empty() && result.back().range.end() == high && result.back().attributes == last.attributes)
            result.back().range.length += rest.length;
        else
            result.push_back({rest, last.attributes});
    }
    const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(windowStart);
    runs_.erase(at, runs_.begin() + static_cast<std::ptrdiff_t>(windowEnd));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(windowStart), std::make_move_iterator(result.begin()),
        std::make_move_iterator(result.end()));
    mergeAround(windowStart, result.empty() ? windowStart : windowStart + result.size() - 1);
}

void RenderingOverlay::replaceCharacters(TextRange range, qsizetype newLength)
{
    range = clampedRange(range, length_);
    const qsizetype delta = newLength - range.length;
    length_ += delta;
    std::size_t i = firstEndingAfter(range.location);
    // This case is handled apart because it is the one where a single run yields two; the
    // compacting loop further down can only keep or drop runs.
    if (i < runs_.size() && runs_[i].range.location < range.location && runs_[i].range.end() > range.end()) {
        // A run around the edit: the inserted characters part it in two.
        Run tail{{range.location + newLength, runs_[i].range.end() - range.end()}, runs_[i].attributes};
        runs_[i].range.length = range.location - runs_[i].range.location;
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
        for (std::size_t k = i + 2; k < runs_.size(); ++k)
            runs_[k].range.location += delta;
        // With `newLength` 0 the two halves touch again and rejoin: deleting [3, 5) from [0, 10)
        // gives [0, 3) and [3, 8), then [0, 8).
        mergeAround(i, i + 1);
        return;
    }
    const std::size_t first = i;
    std::size_t write = i;
    for (; i < runs_.size(); ++i) {
        Run run = std::move(runs_[i]);
        const qsizetype start = run.range.location;
        const qsizetype end = run.range.end();
        // Testing this first makes an insertion at a run's start push the run along instead of
        // trimming it. An insertion at a run's end leaves that run alone, as the search has
        // already passed it.
        if (start >= range.end()) {
            run.range.location += delta;
        } else if (start < range.location) {
            run.range.length = range.location - start; // keeps what lies before the edit
        } else if (end > range.end()) {
            run.range = {range.location + newLength, end - range.end()}; // what lies after it
        } else {
            continue; // replaced whole
        }
        runs_[write++] = std::move(run);
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(write), runs_.end());
    // A deletion can bring together runs on either side of it. If nothing was kept from `first`
    // on, no new pair can touch.
    if (write > first)
        mergeAround(first, first + 1 < write ? first + 1 : first);
}

QVariant RenderingOverlay::attribute(const QString& name, qsizetype position, TextRange* effectiveRange) const
{
    if (position < 0 || position >= length_) {
        if (effectiveRange)
            *effectiveRange = {position, 0};
        return {};
    }
    const std::size_t i = firstEndingAfter(position);
    const bool inside = i < runs_.size() && runs_[i].range.location <= position;
    const QVariant value = inside ? runs_[i].attributes->value(name) : QVariant();
    if (!effectiveRange)
        return value;
    // Walks over neighbouring pieces, runs and the gaps between them (which hold nothing), while
    // the value stays the same.
    const auto valueOf = [&](std::size_t k) { return runs_[k].attributes->value(name); };
    // In a gap the walk starts from the gap's own edges: the end of the run before, or the text
    // start.
    qsizetype start = inside ? runs_[i].range.location : (i > 0 ? runs_[i - 1].range.end() : 0);
    std::ptrdiff_t left = static_cast<std::ptrdiff_t>(i) - 1; // the run at or before `start`
    while (start > 0) {
        if (left >= 0 && runs_[left].range.end() == start) {
            if (valueOf(left) != value)
                break;
            start = runs_[left--].range.location;
        } else {
            // A gap has no value, so it stops the walk for a valid value and is crossed for an
            // absent one. Take length 10, the name set on [2, 4) and a run [6, 8) without it:
            // asking at 5 gives the range [4, 10).
            if (value.isValid())
                break;
            start = left >= 0 ? runs_[left].range.end() : 0;
        }
    }
    qsizetype end = inside ? runs_[i].range.end() : (i < runs_.size() ? runs_[i].range.location : length_);
    std::size_t right = inside ? i + 1 : i; // the run at or after `end`
    while (end < length_) {
        if (right < runs_.size() && runs_[right].range.location == end) {
            if (valueOf(right) != value)
                break;
            end = runs_[right++].range.end();
        } else {
            if (value.isValid())
                break;
            end = right < runs_.size() ? runs_[right].range.location : length_;
        }
    }
    *effectiveRange = {start, end - start};
    return value;
}

void RenderingOverlay::enumerateAttributes(TextRange range,
    const std::function<bool(const AttributedString::Attributes&, TextRange)>& visit, bool reverse) const
{
    range = clampedRange(range, length_);
    if (range.length == 0)
        return;
    const std::size_t first = firstEndingAfter(range.location);
    std::size_t end = first;
    while (end < runs_.size() && runs_[end].range.location < range.end())
        ++end;
    // The index bounds are fixed before the first call, so `visit` must not edit this overlay.
    // Gaps are not reported.
    for (std::size_t k = 0; k < end - first; ++k) {
        const Run& run = runs_[reverse ? end - 1 - k : first + k];
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype stop = std::min(run.range.end(), range.end());
        if (!visit(*run.attributes, {start, stop - start}))
            return;
    }
}

} // namespace zav
