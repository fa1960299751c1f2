/*
 * Checks the maps from old to new positions after a row or column is inserted, deleted or moved.
 * An entry without a value marks a deleted index, and indices past the entries shift by the change
 * in count. Single lookups and range lookups follow the same map, but a range end may move to a
 * surviving neighbour.
 */
#include "formula/IndexMap.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zav;

namespace {

using Entries = std::vector<std::optional<qint64>>;

Entries mapped(const IndexMap& m, qint64 count)
{
    Entries out;
    for (qint64 i = 0; i < count; ++i)
        out.push_back(m.mapIndex(i));
    return out;
}

} // namespace

TEST(IndexMap, MakesMapsForInsertDeleteAndMove)
{
    const auto insert = IndexMap::inserting(2, 4);
    // Inserting at 2 leaves 0 and 1 alone and pushes the rest up by one; index 7, past the four
    // entries, becomes 7 + (5 - 4) = 8.
    EXPECT_EQ(mapped(insert, 4), (Entries{0, 1, 3, 4}));
    EXPECT_EQ(insert.newCount, 5);
    EXPECT_EQ(insert.mapIndex(7), 8);

    const auto remove = IndexMap::deleting(1, 3);
    EXPECT_EQ(mapped(remove, 3), (Entries{0, std::nullopt, 1}));
    EXPECT_EQ(remove.newCount, 2);
    EXPECT_EQ(remove.mapIndex(5), 4);

    // The target is the final position and is clamped to the valid range, so 5 of 3 means the last
    // place and -4 the first.
    EXPECT_EQ(mapped(IndexMap::moving(0, 5, 3), 3), (Entries{2, 0, 1}));
    EXPECT_EQ(mapped(IndexMap::moving(3, 1, 5), 5), (Entries{0, 2, 3, 1, 4}));
    EXPECT_EQ(mapped(IndexMap::moving(1, -4, 3), 3), (Entries{1, 0, 2}));
}

TEST(IndexMap, MapRangeWalksToTheNearestSurvivor)
{
    const auto remove = IndexMap::deleting(1, 3);
    // The second argument gives the end to walk towards, inclusive: from deleted index 1, going up
    // finds old 2, now 1, and going down finds 0. With nowhere to go there is no result.
    EXPECT_EQ(remove.mapRange(1, 2), 1);
    EXPECT_EQ(remove.mapRange(1, 0), 0);
    EXPECT_EQ(remove.mapRange(1, 1), std::nullopt);

    IndexMap allGone{{0, std::nullopt, std::nullopt, std::nullopt, 1}, 2};
    EXPECT_EQ(allGone.mapRange(1, 3), std::nullopt);
    EXPECT_EQ(allGone.mapRange(3, 1), std::nullopt);
    EXPECT_EQ(allGone.mapRange(3, 0), 0);
    EXPECT_EQ(allGone.mapRange(2, 9), 1);
    // Past the known entries every index survives, shifted by the change in count.
    EXPECT_EQ(allGone.mapRange(9, 2), 6);
}

TEST(IndexMap, HugeAndNegativeIndicesNeverOverflow)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const auto insert = IndexMap::inserting(0, 2);
    EXPECT_EQ(insert.mapIndex(max), std::nullopt);
    EXPECT_EQ(insert.mapIndex(-1), std::nullopt);
    // The largest index has no successor, so the walk steps down to max - 1, which maps to max.
    EXPECT_EQ(insert.mapRange(max, 0), max);
    EXPECT_EQ(insert.mapRange(max, max), std::nullopt);
    EXPECT_EQ(insert.mapRange(-5, -1), std::nullopt);
    EXPECT_EQ(IndexMap::deleting(0, 2).mapIndex(max), max - 1);
}
