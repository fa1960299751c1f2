/*
 * Runs a table of cuts against ranges, each written as location and length, and compares the
 * pieces left over.
 */
#include "shared/RangeFunctions.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(SubtractRanges, CasesFromTheRangeAlgebra)
{
    using R = std::vector<TextRange>;
    struct Case {
        R cuts, ranges, expected;
    };
    // Results come back sorted, without empty ranges, and overlaps stay unmerged: cutting 4 to 6
    // from {3, 5} leaves {3, 1} and {6, 2}.
    const Case cases[] = {
        {{}, {{9, 2}, {0, 0}, {3, 4}}, {{3, 4}, {9, 2}}},
        {{{1, 0}}, {{9, 2}, {3, 4}}, {{3, 4}, {9, 2}}},
        {{{5, 2}}, {{0, 10}}, {{0, 5}, {7, 3}}},
        {{{10, 3}}, {{0, 10}}, {{0, 10}}},
        {{{0, 10}}, {{0, 10}}, {}},
        {{{2, 2}, {3, 5}}, {{0, 10}}, {{0, 2}, {8, 2}}},
        {{{4, 2}}, {{0, 6}, {3, 5}}, {{0, 4}, {3, 1}, {6, 2}}},
        {{{20, 2}, {0, 1}}, {{0, 3}, {19, 5}}, {{1, 2}, {19, 1}, {22, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subtractRanges(c.cuts, c.ranges), c.expected);
}
