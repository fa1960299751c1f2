#include "shared/RangeIndex.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(RangeIndex, IndexesOnlyRealNonEmptyRanges)
{
    const RangeIndex index({{5, 3}, {0, 0}, {NotFound, 2}, {2, 10}});
    EXPECT_EQ(index.positions(), (std::vector<std::int64_t>{3, 0}));
    struct Case {
        std::int64_t location, length;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {7, 1, {0, 3}}, {8, 2, {3}}, {12, 1, {}}, {1, 1, {}}, {5, 0, {}}, {0, 2, {}}, {0, 3, {3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.query(c.location, c.length), c.expected) << c.location << "," << c.length;
        EXPECT_EQ(index.intersects(c.location, c.length), !c.expected.empty()) << c.location << "," << c.length;
    }
}

TEST(RangeIndex, ReportsIdenticalRangesInListOrder)
{
    const RangeIndex index({{4, 2}, {0, 1}, {4, 2}});
    EXPECT_EQ(index.query(5, 1), (std::vector<std::int64_t>{0, 2}));
}

TEST(RangeIndex, LongRangeIsFoundBehindShortOnes)
{
    // reach keeps the long first range visible past the short ones that end earlier
    const RangeIndex index({{0, 100}, {10, 1}, {20, 1}, {30, 1}});
    EXPECT_EQ(index.query(50, 1), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(index.intersects(99, 5));
    EXPECT_FALSE(index.intersects(100, 5));
    EXPECT_FALSE(RangeIndex().intersects(0, 10));
}
