/*
 * Checks the strings that stand for the cases of four enums, in both directions. The lists follow
 * the order of `allCases`, so moving a case fails here just as renaming one does. Lookup of a
 * string is exact.
 */
#include "app/PasteAuthorship.h"
#include "app/SidebarTab.h"
#include "app/StatisticKind.h"
#include "critique/CritiqueCategory.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

template <typename Enum, std::size_t N>
void expectRoundTrip(const std::array<Enum, N>& allCases, QString (*rawValue)(Enum),
                     std::optional<Enum> (*fromRawValue)(const QString&), const QStringList& raws)
{
    // N comes from the case array, so a case added without its string stops here, before `raws` is
    // indexed beyond its end.
    ASSERT_EQ(N, static_cast<std::size_t>(raws.size()));
    for (std::size_t i = 0; i < N; ++i) {
        const auto raw = raws[static_cast<qsizetype>(i)];
        EXPECT_EQ(rawValue(allCases[i]), raw);
        // An empty optional never equals a case, so an unknown string fails here without being
        // dereferenced.
        EXPECT_EQ(fromRawValue(raw), allCases[i]);
    }
}

TEST(RawValues, CasesInDeclarationOrderAndBack)
{
    expectRoundTrip(PasteAuthorshipValues::allCases, PasteAuthorshipValues::rawValue, PasteAuthorshipValues::fromRawValue, QStringList{"ask", "mine", "ai"});
    expectRoundTrip(StatisticKindValues::allCases, StatisticKindValues::rawValue, StatisticKindValues::fromRawValue, QStringList{"words", "characters", "lines", "readingTime"});
    expectRoundTrip(SidebarTabValues::allCases, SidebarTabValues::rawValue, SidebarTabValues::fromRawValue, QStringList{"Files", "Outline", "Links"});
    expectRoundTrip(CritiqueCategoryValues::allCases, CritiqueCategoryValues::rawValue, CritiqueCategoryValues::fromRawValue, QStringList
        {"filler", "cliche", "clutter", "hedge", "passive", "longSentence", "dialogue"});
}

TEST(RawValues, UnknownOrWrongCaseGivesNothing)
{
    // No trimming and no case folding: " ask" fails for its space, "Ask" for its capital.
    for (const QString raw : {"Ask", "", "ASK", " ask"})
        EXPECT_EQ(PasteAuthorshipValues::fromRawValue(raw), std::nullopt) << raw.toStdString();
    EXPECT_EQ(SidebarTabValues::fromRawValue("files"), std::nullopt);
    EXPECT_EQ(StatisticKindValues::fromRawValue("readingtime"), std::nullopt);
}
