/*
 * Finds overlaps with four parallel arrays sorted by range start: starts, ends, positions in the
 * source list, and reach, the largest end seen up to each entry. A query binary-searches the
 * starts for its last candidate and uses reach to tell whether an earlier entry can still overlap.
 * splice() edits the arrays in place as long as they follow the list's order; otherwise it refuses
 * and the index must be rebuilt.
 */
#include "shared/RangeIndex.h"

#include <algorithm>
#include <limits>

namespace zav {

RangeIndex::RangeIndex(const std::vector<TextRange>& ranges)
{
    std::vector<std::pair<TextRange, std::int64_t>> kept;
    kept.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].location != NotFound && ranges[i].length > 0)
            kept.emplace_back(ranges[i], static_cast<std::int64_t>(i));
    }
    // Equal starts are ordered by list index. std::sort alone promises no order for them, and
    // inListOrder_ could then turn false for a list that is sorted.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.first.location != b.first.location ? a.first.location < b.first.location : a.second < b.second;
    });
    starts_.reserve(kept.size());
    ends_.reserve(kept.size());
    positions_.reserve(kept.size());
    reach_.reserve(kept.size());
    std::int64_t running = std::numeric_limits<std::int64_t>::min();
    for (const auto& [range, index] : kept) {
        starts_.push_back(range.location);
        ends_.push_back(range.location + range.length);
        positions_.push_back(index);
        // An early long range keeps the reach high: [0, 10) and [2, 4) have ends 10 and 4 but
        // reach 10 and 10.
        running = std::max(running, ends_.back());
        reach_.push_back(running);
    }
    inListOrder_ = std::is_sorted(positions_.begin(), positions_.end());
}

bool RangeIndex::splice(std::size_t from, std::size_t oldEnd, const std::vector<TextRange>& fresh, std::int64_t delta)
{
    // The entries of the list's items [from, oldEnd) lie together only when the index holds the
    // items in the list's order (a list sorted by location).
    if (!inListOrder_)
        return false;
    // Empty and NotFound items have no entry, so a list position may be absent; the search then
    // gives the next entry that exists.
    const auto firstAtOrAfter = [&](std::size_t position) {
        return std::size_t(
            std::lower_bound(positions_.begin(), positions_.end(), std::int64_t(position)) - positions_.begin());
    };
    const std::size_t a = firstAtOrAfter(from);
    const std::size_t b = firstAtOrAfter(oldEnd);
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> ends;
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i].location == NotFound || fresh[i].length <= 0)
            continue;
        starts.push_back(fresh[i].location);
        ends.push_back(fresh[i].location + fresh[i].length);
        // Positions count skipped items too, because they are indices into the list and not into
        // these arrays.
        positions.push_back(std::int64_t(from + i));
    }
    // The order must hold across the seams: before, inside and behind the spliced entries.
    std::int64_t last = a > 0 ? starts_[a - 1] : std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t start : starts) {
        if (start < last)
            return false;
        last = start;
    }
    if (b < starts_.size() && starts_[b] + delta < last)
        return false;

    // The members change only from here on, after the last refusal, so a false result leaves the
    // index as it was. Replacing items [2, 5) with one item moves the later positions by 1 - 3 =
    // -2.
    const std::int64_t moved = std::int64_t(fresh.size()) - std::int64_t(oldEnd - from);
    for (std::size_t i = b; i < starts_.size(); ++i) {
        starts_[i] += delta;
        ends_[i] += delta;
        positions_[i] += moved;
    }
    const auto replace = [&](std::vector<std::int64_t>& into, const std::vector<std::int64_t>& with) {
        const auto at = into.begin() + std::ptrdiff_t(a);
        into.insert(into.erase(at, into.begin() + std::ptrdiff_t(b)), with.begin(), with.end());
    };
    replace(starts_, starts);
    replace(ends_, ends);
    replace(positions_, positions);
    reach_.resize(starts_.size());
    // Entries before a keep their reach; from a on, each maximum may depend on a replaced or moved
    // end.
    std::int64_t running = a > 0 ? reach_[a - 1] : std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = a; i < ends_.size(); ++i) {
        running = std::max(running, ends_[i]);
        reach_[i] = running;
    }
    return true;
}

std::size_t RangeIndex::countStartingBefore(std::int64_t limit) const
{
    // A range that starts exactly at the limit is not counted, so ranges that merely touch a
    // query's end do not overlap it.
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), limit) - starts_.begin());
}

std::vector<std::int64_t> RangeIndex::query(std::int64_t location, std::int64_t length) const
{
    std::vector<std::int64_t> found;
    if (length < 1 || starts_.empty())
        return found;
    // Walks back from the last candidate and stops once no earlier entry ends past location. With
    // [0, 10), [2, 4) and [12, 15), the query (5, 3) has two candidates: the second ends at 4 and
    // is skipped, but reach 10 leads on to the first, which overlaps.
    for (std::size_t i = countStartingBefore(location + length); i > 0 && reach_[i - 1] > location; --i) {
        if (ends_[i - 1] > location)
            found.push_back(positions_[i - 1]);
    }
    // The walk collected by descending start, while callers get ascending list indices.
    std::sort(found.begin(), found.end());
    return found;
}

bool RangeIndex::intersects(std::int64_t location, std::int64_t length) const
{
    if (length < 1 || starts_.empty())
        return false;
    const std::size_t h = countStartingBefore(location + length);
    // Some candidate ends past location exactly when their largest end does, so no walk is needed.
    return h > 0 && reach_[h - 1] > location;
}

} // namespace zav
