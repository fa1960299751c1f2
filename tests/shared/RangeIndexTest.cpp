/*
 * Checks an index that answers which ranges of a list overlap a queried span, giving their places
 * in that list. The first tests build an index and query it directly. The splice test edits one in
 * place and compares its four internal arrays with those of an index built afresh, so any drift
 * between the two paths shows up.
 */
#include "shared/RangeIndex.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(RangeIndex, IndexesOnlyRealNonEmptyRanges)
{
    const RangeIndex index({{5, 3}, {0, 0}, {NotFound, 2}, {2, 10}});
    // Entries are ordered by location, so {2, 10} at list place 3 precedes {5, 3} at place 0; the
    // empty and NotFound ranges are left out.
    EXPECT_EQ(index.positions(), (std::vector<std::int64_t>{3, 0}));
    struct Case {
        std::int64_t location, length;
        std::vector<std::int64_t> expected;
    };
    // Ends are exclusive: {5, 3} covers 5 to 7, so a query at 8 finds only place 3. An empty query
    // matches nothing, even inside a range.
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

// A spliced index must equal one built again from the spliced list, or refuse and stay as it was.
TEST(RangeIndex, SpliceMatchesAnIndexBuiltAgain)
{
    // The list items from `from` up to but excluding `oldEnd` give way to `fresh`, and later items
    // move by `delta`. `spliced` is the expected return value.
    struct SpliceCase {
        const char* name;
        std::vector<TextRange> list;
        std::size_t from, oldEnd;
        std::vector<TextRange> fresh;
        std::int64_t delta;
        bool spliced;
    };
    const std::vector<TextRange> nested{{0, 50}, {2, 1}, {10, 30}, {12, 1}, {60, 5}, {70, 1}};
    const SpliceCase cases[] = {
        {"nothing replaced, the tail moves", nested, 4, 4, {}, 3, true},
        {"one replaced by two, the tail moves back", nested, 3, 4, {{12, 1}, {14, 2}}, -2, true},
        {"the first items replaced", nested, 0, 2, {{0, 40}}, 1, true},
        {"the last item removed", nested, 5, 6, {}, 0, true},
        {"everything replaced", nested, 0, 6, {{1, 1}}, 0, true},
        {"empty and missing ranges are skipped", {{0, 0}, {3, 2}, {NotFound, 1}, {9, 1}}, 1, 2,
            {{3, 0}, {4, 3}}, 5, true},
        {"a long range ahead keeps reaching over the spliced ones", {{0, 100}, {10, 1}, {20, 1}}, 1, 2,
            {{10, 2}}, 1, true},
        {"fresh entries out of order", nested, 3, 4, {{14, 1}, {12, 1}}, 0, false},
        {"fresh entries behind the tail", nested, 3, 4, {{65, 1}}, 0, false},
        {"fresh entries before the kept ones", nested, 3, 4, {{5, 1}}, 0, false},
    };
    for (const SpliceCase& c : cases) {
        std::vector<TextRange> after(c.list.begin(), c.list.begin() + std::ptrdiff_t(c.from));
        after.insert(after.end(), c.fresh.begin(), c.fresh.end());
        // NotFound marks a missing range, not a position, so it must not be shifted with the rest
        // of the tail.
        for (std::size_t i = c.oldEnd; i < c.list.size(); ++i)
            after.push_back(c.list[i].location == NotFound ? c.list[i]
                                                           : TextRange{c.list[i].location + c.delta, c.list[i].length});
        RangeIndex index(c.list);
        const RangeIndex before = index;
        // A refused splice must leave the index untouched, so it is compared with the copy taken
        // beforehand.
        const RangeIndex expected = c.spliced ? RangeIndex(after) : before;
        EXPECT_EQ(index.splice(c.from, c.oldEnd, c.fresh, c.delta), c.spliced) << c.name;
        EXPECT_EQ(index.starts(), expected.starts()) << c.name;
        EXPECT_EQ(index.ends(), expected.ends()) << c.name;
        EXPECT_EQ(index.positions(), expected.positions()) << c.name;
        EXPECT_EQ(index.reach(), expected.reach()) << c.name;
    }
    // An index of a list out of order cannot find the spliced items together.
    RangeIndex unordered({{10, 1}, {0, 1}});
    // Sorting puts list item 1 ahead of item 0 here, so list order and index order disagree and
    // the splice is refused.
    EXPECT_FALSE(unordered.splice(0, 1, {{10, 1}}, 0));
}
