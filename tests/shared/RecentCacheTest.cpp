/*
 * Checks which entries a bounded cache gives up when a new key arrives at full capacity, and how
 * many. Note that `insert` takes the value first and the key second.
 */
#include "shared/RecentCache.h"

#include <gtest/gtest.h>

#include <string>

using namespace zav;

TEST(RecentCache, FullCacheDropsQuarterPlusOneLeastRecent)
{
    RecentCache<std::string, int> cache(4);
    for (int i = 0; i < 4; ++i)
        cache.insert(i, std::to_string(i));
    EXPECT_EQ(cache.value("0"), 0); // 0 is now the most recent
    EXPECT_EQ(cache.value("missing"), std::nullopt);
    // Overflow drops 4 / 4 + 1 = 2 entries, here 1 and 2, because reading 0 made it recent.
    cache.insert(4, "4");
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.contains("1"));
    EXPECT_FALSE(cache.contains("2"));
    EXPECT_TRUE(cache.contains("0"));
    EXPECT_TRUE(cache.contains("3"));
}

TEST(RecentCache, ReplacingAKeyNeverEvicts)
{
    RecentCache<int, int> cache(2);
    cache.insert(1, 1);
    cache.insert(2, 2);
    cache.insert(20, 2);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.value(2), 20);
}

TEST(RecentCache, EvictionSizesFollowCapacity)
{
    struct Case {
        int capacity;
        std::size_t sizeAfterOverflow;
    };
    // With capacity 300, 301 inserts less 300 / 4 + 1 = 76 dropped leave 225.
    for (const Case c : {Case{300, 225}, Case{1, 1}, Case{3, 3}, Case{64, 48}}) {
        RecentCache<int, int> cache(c.capacity);
        for (int i = 0; i <= c.capacity; ++i)
            cache.insert(i, i);
        EXPECT_EQ(cache.size(), c.sizeAfterOverflow) << c.capacity;
    }
}
