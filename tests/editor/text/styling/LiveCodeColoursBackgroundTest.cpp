#include "editor/text/styling/LiveCodeColours.h"
#include "markdown/CodeHighlighter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace zav {
namespace {

const QString typedLanguage = QStringLiteral("cpp");
const QString typedTheme = QStringLiteral("xcode");

// A listing long enough that each highlight leaves the script engine megabytes of garbage.
QString longListing()
{
    QString listing;
    for (int i = 0; i < 120; ++i)
        listing += QStringLiteral("int step%1(const std::vector<int>& v) { return v.size() > %1 ? v[%1] * 2 : -1; } // %1\n").arg(i);
    return listing;
}

// Typing into one fenced block of a long note, the way the editor does it: a request goes out
// after a pause and more keys arrive while it is in flight, burst after burst; then the owner of
// the live colours is replaced (another note shown) while a request of its is in flight. The
// collector may take as much time as it likes, so its timed collections come at once rather
// than after the minutes of typing that ran into them in the editor; each burst waits for its
// colours, so every owner's engine does the same work on a slow machine. Run in a fresh process:
// the collector's settings are read when the first engine starts.
// Exit code 0 when every key was taken and every burst got real colours back.
int typingThroughCollectorTimers()
{
    qputenv("JSC_percentCPUPerMBForFullTimer", "1000");
    qputenv("JSC_percentCPUPerMBForEdenTimer", "1000");
    qputenv("JSC_collectionTimerMaxPercentCPU", "1000");

    QString content = longListing();
    const qsizetype location = 5000;
    qint64 revision = 1;
    int colouredLandings = 0;
    std::unique_ptr<LiveCodeColours> live;
    int keys = 0;
    const auto typeKey = [&] {
        const QString old = content;
        const qsizetype at = content.size() / 2 + keys;
        const QString typed = keys % 25 == 24 ? QStringLiteral("\n") : QStringLiteral("x");
        content.insert(at, typed);
        ++keys;
        const bool taken = live->update(location, old.size(), revision, [old] { return old; }, at, 0, typed,
            typedLanguage, typedTheme, revision + 1);
        ++revision;
        return taken;
    };
    const auto requestGoesOut = [&] { test::processEvents(LiveCodeColours::quietTime + 5ms); };
    for (int owner = 0; owner < 2; ++owner) {
        live = std::make_unique<LiveCodeColours>();
        CodeHighlighter::highlightCache().insert(AttributedString(content),
            CodeHighlighter::makeKey(typedTheme, typedLanguage, content));
        live->onLanded = [&] {
            for (const LiveCodeColours::Block* block : live->landedColours())
                if (block->colours.attributes(0).color)
                    ++colouredLandings;
        };
        for (int burst = 0; burst < 3; ++burst) {
            const int landedBefore = colouredLandings;
            if (!typeKey())
                return 3;
            requestGoesOut();
            for (int key = 0; key < 20; ++key) {
                if (!typeKey())
                    return 3;
                test::processEvents(2ms);
            }
            if (!test::waitUntil([&] { return colouredLandings > landedBefore; }, 30s))
                return 2;
        }
        if (!typeKey())
            return 3;
        requestGoesOut();
    }
    live.reset();
    return 0;
}

TEST(LiveCodeColoursInBackground, TypingKeepsRunningThroughTheCollectorsTimersAndReplacedOwners)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(typingThroughCollectorTimers()), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zav
