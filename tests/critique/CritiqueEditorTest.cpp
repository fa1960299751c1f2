/*
 * Checks flags by count and then by pixel, using the shipped critique list instead of a fake one.
 * Painting is scheduled, not immediate, so each schedule call is followed by a wait until the
 * painter has nothing pending; only then are the tally and the grabbed image read. The second half
 * repeats the round with the painter disabled and expects both to be empty.
 */
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueLayoutFragment.h"
#include "critique/CritiquePainter.h"
#include "critique/TextViewCritiqueSurface.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextView.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace zav;

// The whole road in the real editor widget: the checker's flags for a paragraph of typical
// prose go through the painter onto the view's layout manager, the view's fragments draw the
// strikes, and a grab of the view shows a line across each flagged phrase and none elsewhere.
TEST(CritiqueEditor, StrikesTheFlaggedWordsOfTypicalProse)
{
    const QString text = u"At the end of the day, we really need to make a decision, and the report was written in haste."_qs;
    TextView view;
    // Set before the text, so that the paragraph is laid out with fragments that can draw strikes.
    view.layoutManager().setFragmentFactory([&view](TextRange) -> std::unique_ptr<TextLayoutFragment> {
        return std::make_unique<CritiqueLayoutFragment>(&view.layoutManager());
    });
    view.resize(1400, 200);
    view.show();
    view.setPlainText(text);
    QApplication::processEvents();

    CritiqueSetup setup;
    setup.categories = {CritiqueCategory::filler, CritiqueCategory::cliche, CritiqueCategory::clutter, CritiqueCategory::hedge, CritiqueCategory::passive};
    CritiqueChecker checker(setup, [](const QString& language) { return CritiqueList::shipped(language); }, 0.5, nullptr);
    auto surface = std::make_shared<TextViewCritiqueSurface>(&view);
    CritiquePainter painter;
    painter.isEnabled = true;
    CritiqueTally tally;
    // Starts from an empty tally on each call, so a round without flags leaves no old counts
    // behind. Only categories that occur get an entry, which is why hedge, though enabled, is
    // absent from the expected map.
    painter.onFlags = [&] {
        tally = {};
        for (const auto& flag : painter.flags())
            ++tally.counts[flag.category];
    };
    // The function holds references to the locals here and may run after schedule has returned, so
    // they must live until the wait below is over.
    painter.schedule(surface, [&]() -> std::optional<std::vector<CritiqueFlag>> { return checker.check(view.string(), {{0, text.size()}}, {{0, text.size()}}); });
    test::waitUntil([&] { return !painter.isScheduled(); });

    EXPECT_EQ(tally.counts, (std::map<CritiqueCategory, int>{{CritiqueCategory::filler, 1}, {CritiqueCategory::cliche, 1}, {CritiqueCategory::clutter, 1}, {CritiqueCategory::passive, 1}}));
    ASSERT_EQ(painter.painted().size(), 4u);

    const QImage image = view.viewport()->grab().toImage();
    const QColor critique = Theme().critiqueColor();
    const qreal ratio = image.devicePixelRatio();
    // Looks down the middle column of one character's cell for a pixel of exactly the critique
    // colour.
    auto struckAt = [&](qsizetype position) {
        const auto segments = view.layoutManager().textSegments({position, 1});
        if (segments.empty())
            return false;
        // Moves the segment from container to viewport coordinates, allowing for the scroll
        // offset. The grab is in device pixels, so the result is still to be multiplied by the
        // ratio.
        const QRectF cell = segments.front().translated(view.textContainerOrigin() - view.documentOffset());
        const int x = static_cast<int>(cell.center().x() * ratio);
        for (int y = static_cast<int>(cell.top() * ratio); y < static_cast<int>(cell.bottom() * ratio) && y < image.height(); ++y) {
            if (QColor(image.pixel(x, y)) == critique)
                return true;
        }
        return false;
    };
    for (const auto& flag : painter.flags()) {
        const std::string phrase = text.mid(flag.range.location, flag.range.length).toStdString();
        // Probes the second and the last but one character, which shows that the strike runs along
        // the phrase: for "really" at 26 these are 27 and 30.
        EXPECT_TRUE(struckAt(flag.range.location + 1)) << phrase;
        EXPECT_TRUE(struckAt(flag.range.end() - 2)) << phrase;
    }
    // These two words stand right beside flagged phrases, so a strike that ran too far would show
    // up here.
    EXPECT_FALSE(struckAt(text.indexOf(u"need")));
    EXPECT_FALSE(struckAt(text.indexOf(u"report")));

    // Switching the critique off clears the view in one paint.
    painter.isEnabled = false;
    painter.schedule(surface, {});
    test::waitUntil([&] { return !painter.isScheduled(); });
    const QImage cleared = view.viewport()->grab().toImage();
    // Searches the whole image, since a leftover strike could be anywhere and not only where the
    // flags were.
    bool anyStrike = false;
    for (int y = 0; y < cleared.height() && !anyStrike; ++y) {
        for (int x = 0; x < cleared.width() && !anyStrike; ++x)
            anyStrike = QColor(cleared.pixel(x, y)) == critique;
    }
    EXPECT_FALSE(anyStrike);
    EXPECT_TRUE(tally.counts.empty());
}
