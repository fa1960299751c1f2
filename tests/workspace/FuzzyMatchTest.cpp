#include "workspace/FuzzyMatch.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(FuzzyMatch, ScoresWordStartsRunsAndDepth)
{
    struct Case {
        const char* query;
        const char* candidate;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"ab", "ab", 7},
        {"ab", "xab", 4},
        {"mn", "my-notes", 8},
        {"no", "Notes", 7},
        {"no", "Daily notes", 7},
        {"no", "archive/projects/2/notes", 5},
        {"z", "aaaaaaaaz", 0},
        {"abc", "acb", std::nullopt},
        {"NO", "notes", 7},
        {"no", "NOTES", 7},
        {"a", "", std::nullopt},
        {"", "", 0},
        {"", "anything", 0},
        {"ab", "a_b", 8},
        {"ab", "a.b", 8},
        {"ab", "a b", 8},
        {"ab", "a/b", 8},
        {"ab", "aXb", 5},
        {"x", "ABCX", 1},
        // A letter and its combining mark are one character: "e" does not match "é".
        {"e", "e\u0301", std::nullopt},
        {"\u00e9t\u00e9", "\u00c9T\u00c9", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fuzzyScore(QString::fromUtf8(c.query), QString::fromUtf8(c.candidate)), c.expected) << c.query << " / " << c.candidate;
}

TEST(FuzzyMatch, SeparatorTestStaysInStepWhenCaseMappingChangesLength)
{
    // "İ" lower-cases to two code points; matching must still see the "-" before "n" as the
    // character directly before it.
    EXPECT_EQ(fuzzyScore("n", QString::fromUtf8("\u0130\u0130-n")), 1 + 3 - 3 / 8);
    EXPECT_EQ(fuzzyScore("n", QString::fromUtf8("\u0130\u0130xn")), 1);
    EXPECT_EQ(fuzzyScore(QString::fromUtf8("\u0130n"), QString::fromUtf8("\u0130-n")), 4 + 4);
    // The separator is read as written: emoji and other long characters count as one.
    EXPECT_EQ(fuzzyScore("n", QString::fromUtf8("\U0001F600-n")), 4);
}

TEST(FuzzyMatch, RanksBestFirstAndKeepsListOrderOnTies)
{
    const QStringList names{"Notes", "zzz", "Daily notes", "no", "archive/projects/2/notes"};
    const auto matches = fuzzyMatches("no", names);
    EXPECT_EQ(matches, (std::vector<FuzzyMatch>{{0, 7}, {2, 7}, {3, 7}, {4, 5}}));
    const auto all = fuzzyMatches("", names);
    ASSERT_EQ(all.size(), size_t(names.size()));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], (FuzzyMatch{qsizetype(i), 0}));
    EXPECT_TRUE(fuzzyMatches("q", names).empty());
}
