/*
 * Cuts one list of ranges out of another by sorting both by location and sweeping through them
 * with a cursor that only moves forward.
 */
#include "shared/RangeFunctions.h"

#include <algorithm>

namespace zav {

namespace {

std::vector<TextRange> nonEmptySorted(const std::vector<TextRange>& ranges)
{
    std::vector<TextRange> kept;
    kept.reserve(ranges.size());
    for (const auto& r : ranges) {
        if (r.length > 0)
            kept.push_back(r);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    return kept;
}

} // namespace

std::vector<TextRange> subtractRanges(const std::vector<TextRange>& removed, const std::vector<TextRange>& ranges)
{
    const auto cuts = nonEmptySorted(removed);
    const auto sorted = nonEmptySorted(ranges);
    if (cuts.empty())
        return sorted;
    std::vector<TextRange> pieces;
    std::size_t cursor = 0;
    for (const auto& range : sorted) {
        const qsizetype s = range.location;
        const qsizetype e = range.end();
        // Later sources start no earlier than this one, so a cut that ends at or before s can be
        // passed for good.
        while (cursor < cuts.size() && cuts[cursor].end() <= s)
            ++cursor;
        qsizetype d = s;
        // The walk uses its own index because the next source may overlap the same cuts. {0, 10}
        // less {2, 3} and {4, 4} gives {0, 2}, then d moves to 5 and 8, and the tail is {8, 2}.
        for (std::size_t c = cursor; c < cuts.size() && cuts[c].location < e; ++c) {
            if (d < cuts[c].location)
                pieces.push_back({d, cuts[c].location - d});
            d = std::max(d, cuts[c].end());
        }
        if (d < e)
            pieces.push_back({d, e - d});
    }
    return pieces;
}

} // namespace zav
