/*
 * Drives a real text view from key presses down to drawn pixels. Edits go through the view, the
 * tracker's runs are compared after each one, and the painter fetches those runs through a
 * callback when its scheduled paint takes place. The pill's answer also arrives by callback, which
 * changes the tracker's authorship directly. The steps build on one another: undo and redo are
 * checked against the runs and the pixel count left by the marked paste.
 */
#include "authorship/AuthorshipPainter.h"
#include "authorship/AuthorshipPastePill.h"
#include "authorship/AuthorshipTracker.h"

#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

namespace zav {
namespace {

// The three parts together in the real text view: the owner types, pastes, marks the paste as
// AI in the pill, then undoes and redoes; the runs and the drawn colours follow every step.
TEST(AuthorshipInEditor, typePasteAsAiUndoRedo)
{
    UserDefaults::standard().setValue(QStringLiteral("authorName"), QStringLiteral("Ann"));
    TextView view;
    QFont font = view.font();
    font.setPixelSize(24);
    view.setFont(font);
    view.layoutManager().setDefaultFont(font);
    view.resize(500, 200);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();

    AuthorshipTracker tracker(Authorship(), view);
    AuthorshipPainter painter;
    painter.isEnabled = true;
    // With a single AI colour there is no gradient, so AI text is pure red; the other two colours
    // have no red and can't be counted by redPixels.
    painter.theme.colors.authorship = Theme::AuthorshipColors{QStringList{"#FF0000"}, QString("#0000FF"), QString("#00A000")};
    auto repaint = [&] {
        painter.schedule(view, [&] { return tracker.authorship().runs(); });
        // schedule only queues the paint; the event loop has to turn before the colours are set.
        QCoreApplication::processEvents();
    };
    auto redPixels = [&] {
        const QImage image = view.viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Thresholds instead of exact red let slightly blended glyph edges count: (255,
                // 60, 60) adds 1, (255, 128, 128) adds 0.
                count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
        return count;
    };

    QTest::keyClicks(&view, "Mine ");
    EXPECT_EQ(view.string(), "Mine ");
    EXPECT_TRUE(tracker.authorship().runs().empty());

    Pasteboard::general().declareTypes({Pasteboard::stringType});
    Pasteboard::general().setString("MMMM", Pasteboard::stringType);
    view.paste();
    ASSERT_EQ(view.string(), "Mine MMMM");

    // The pill asks; "AI" marks the pasted range as the AI's.
    AuthorshipPastePill pill(painter.theme);
    pill.onChoose = [&](TextRange range, const std::optional<Author>& author) {
        if (!author)
            return;
        Authorship marked = tracker.authorship();
        // Old and new length are equal (4 and 4), so the author changes while no offset moves.
        marked.splice(range.location, range.length, range.length, *author);
        tracker.reset(marked);
    };
    // "Mine " fills offsets 0 to 4, so the pasted "MMMM" is {5, 4}.
    pill.show(view, {5, 4});
    QTest::mouseClick(pill.host()->button("AI"), Qt::LeftButton);
    const std::vector<AuthorRun> pastedAsAi{{{5, 4}, Author{Author::Kind::ai, std::nullopt, std::nullopt}}};
    EXPECT_EQ(tracker.authorship().runs(), pastedAsAi);
    repaint();
    const int redAfterPaste = redPixels();
    EXPECT_GT(redAfterPaste, 20);

    QTest::keyClicks(&view, "x"); // the owner takes the AI word over by typing onto its end
    EXPECT_TRUE(tracker.authorship().runs().empty());
    repaint();
    EXPECT_EQ(redPixels(), 0);

    view.undo();
    EXPECT_EQ(view.string(), "Mine MMMM");
    // The mark came through reset, not a text edit, yet undoing the "x" must bring it back.
    EXPECT_EQ(tracker.authorship().runs(), pastedAsAi);
    repaint();
    EXPECT_EQ(redPixels(), redAfterPaste);

    view.redo();
    EXPECT_EQ(view.string(), "Mine MMMMx");
    EXPECT_TRUE(tracker.authorship().runs().empty());
    repaint();
    EXPECT_EQ(redPixels(), 0);
    UserDefaults::standard().remove(QStringLiteral("authorName"));
}

} // namespace
} // namespace zav
