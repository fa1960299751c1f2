/*
 * Builds and queries tables that tell where a row or column index goes after one insertion,
 * deletion or move. The three builders fill one entry per old index and set the new count;
 * mapIndex and mapRange then read both, using the change in count for indices beyond the table.
 */
#include "formula/IndexMap.h"

#include <algorithm>
#include <limits>

namespace zav {

namespace {

constexpr qint64 maxIndex = std::numeric_limits<qint64>::max();

} // namespace

// Entries from index on move up by one: inserting at 1 among 3 gives 0, 2, 3 and a new count of 4.
IndexMap IndexMap::inserting(qint64 index, qint64 count)
{
    IndexMap result;
    count = std::max<qint64>(count, 0);
    result.map.reserve(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        result.map.emplace_back(i < index ? i : i + 1);
    result.newCount = count + 1;
    return result;
}

// Deleting 1 of 3 gives 0, nothing, 1 and a new count of 2.
IndexMap IndexMap::deleting(qint64 index, qint64 count)
{
    IndexMap result;
    count = std::max<qint64>(count, 0);
    result.map.reserve(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        if (i == index)
            result.map.emplace_back(std::nullopt);
        else
            result.map.emplace_back(i < index ? i : i - 1);
    }
    result.newCount = count - 1;
    return result;
}

// The target is the position after removal. Moving 0 to 2 among 4 gives the order 1, 2, 0, 3,
// which the last loop inverts into the map 2, 0, 1, 3. A from outside the table leaves everything
// in place.
IndexMap IndexMap::moving(qint64 from, qint64 to, qint64 count)
{
    IndexMap result;
    count = std::max<qint64>(count, 0);
    result.newCount = count;
    if (count == 0)
        return result;
    to = std::clamp<qint64>(to, 0, count - 1);
    std::vector<qint64> order(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    result.map.assign(static_cast<std::size_t>(count), std::nullopt);
    if (from >= 0 && from < count) {
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, from);
    }
    for (qint64 position = 0; position < count; ++position)
        result.map[static_cast<std::size_t>(order[static_cast<std::size_t>(position)])] = position;
    return result;
}

std::optional<qint64> IndexMap::mapIndex(qint64 index) const
{
    if (index < 0)
        return std::nullopt;
    const auto known = static_cast<qint64>(map.size());
    if (index < known)
        return map[static_cast<std::size_t>(index)];
    qint64 shifted = 0;
    if (__builtin_sub_overflow(newCount, known, &shifted) || __builtin_add_overflow(index, shifted, &shifted))
        return std::nullopt;
    if (shifted < 0)
        return std::nullopt;
    return shifted;
}

// The direction decides which neighbour stands in for a deleted index. With 1 of 3 deleted,
// walking from 1 to 2 gives 1, the new place of old 2, while walking from 1 to 0 gives 0.
std::optional<qint64> IndexMap::mapRange(qint64 from, qint64 to) const
{
    const auto known = static_cast<qint64>(map.size());
    if (from <= to) {
        for (qint64 i = std::max<qint64>(from, 0); i <= to && i < known; ++i) {
            if (auto mapped = map[static_cast<std::size_t>(i)])
                return mapped;
        }
        // Past the known entries every index maps (when it stays in range), so only the first
        // one there needs a look.
        if (to >= known)
            return mapIndex(std::max(from, known));
        return std::nullopt;
    }
    qint64 i = from;
    if (i >= known) {
        // Walking down past the known entries: the first index whose shift stays in range.
        const qint64 delta = newCount - known;
        // Testing delta first keeps the subtraction from overflowing. With a delta of 1, the
        // largest index steps down by one and then maps to the largest.
        if (delta > 0 && i > maxIndex - delta)
            i = maxIndex - delta;
        const qint64 floor = std::max(to, known);
        if (i >= floor) {
            if (auto mapped = mapIndex(i))
                return mapped;
        }
        i = known - 1;
    }
    for (; i >= to && i >= 0; --i) {
        if (auto mapped = map[static_cast<std::size_t>(i)])
            return mapped;
    }
    return std::nullopt;
}

} // namespace zav
