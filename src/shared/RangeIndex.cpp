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
        running = std::max(running, ends_.back());
        reach_.push_back(running);
    }
}

std::size_t RangeIndex::countStartingBefore(std::int64_t limit) const
{
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), limit) - starts_.begin());
}

std::vector<std::int64_t> RangeIndex::query(std::int64_t location, std::int64_t length) const
{
    std::vector<std::int64_t> found;
    if (length < 1 || starts_.empty())
        return found;
    for (std::size_t i = countStartingBefore(location + length); i > 0 && reach_[i - 1] > location; --i) {
        if (ends_[i - 1] > location)
            found.push_back(positions_[i - 1]);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool RangeIndex::intersects(std::int64_t location, std::int64_t length) const
{
    if (length < 1 || starts_.empty())
        return false;
    const std::size_t h = countStartingBefore(location + length);
    return h > 0 && reach_[h - 1] > location;
}

} // namespace zav
