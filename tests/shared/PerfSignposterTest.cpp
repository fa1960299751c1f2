/*
 * Checks interval bookkeeping through the event log and per-name totals of one process-wide
 * signposter. Both tests share that instance, so each clears it before recording.
 */
#include "shared/PerfSignposter.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(PerfSignposter, EndingAnIntervalTwiceReportsAnError)
{
    auto& signposter = perfSignposter();
    EXPECT_EQ(&signposter, &perfSignposter());
    EXPECT_EQ(signposter.subsystem(), QStringLiteral("com.zav.perf"));
    signposter.clear();
    const auto state = signposter.beginInterval(QStringLiteral("parse"));
    endPerfInterval(QStringLiteral("parse"), state);
    endPerfInterval(QStringLiteral("parse"), state);
    const auto events = signposter.recentEvents();
    // One begin plus two ends gives three events; the second end is logged as an error and leaves
    // the total at 1.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].message, QString());
    EXPECT_EQ(events[2].message, QStringLiteral("[Error] Interval already ended"));
    EXPECT_EQ(signposter.totals(QStringLiteral("parse")).count, 1);
}

TEST(PerfSignposter, ScopedIntervalCounts)
{
    perfSignposter().clear();
    {
        // The inner block ends the interval by destroying it before the total is read.
        PerfInterval interval(QStringLiteral("highlight"));
    }
    EXPECT_EQ(perfSignposter().totals(QStringLiteral("highlight")).count, 1);
}
