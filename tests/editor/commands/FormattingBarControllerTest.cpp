/*
 * Drives the floating formatting bar through its life: it waits after a selection, shows, follows,
 * and hides. A host struct sets up an active window with a scrollable note, and a fake clock and a
 * fake mouse button state replace the real ones. A selection passes through the view, then the
 * controller's refresh, then the bar's update, which starts the wait or moves a bar already shown.
 * The placement and the anchor rectangle are static functions and are tested without waiting.
 */
#include "editor/commands/FormattingBarController.h"

#include "editor/commands/EditorController.h"
#include "editor/commands/FormattingBarView.h"
#include "platform/text/TextView.h"
#include "support/FakeScheduler.h"

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

namespace {

// An active editor window with a text view, its controller and the bar on a fake clock.
struct BarHost {
    // Declared before the bar, which keeps a pointer to it, so the clock is also destroyed after
    // the bar.
    test::FakeScheduler clock;
    QWidget window;
    TextView* view = new TextView(nullptr, &window);
    EditorController controller;
    FormattingBarController bar{&clock};
    Qt::MouseButtons held = Qt::NoButton;

    BarHost()
    {
        window.resize(500, 300);
        view->setGeometry(0, 0, 500, 300);
        QString text;
        // Sixty lines are far taller than the 300 pixel window, which gives the anchor test
        // something to scroll.
        for (int line = 0; line < 60; ++line)
            text += QStringLiteral("line %1 of the note\n").arg(line);
        view->setPlainText(text);
        window.show();
        // The bar shows only over an active window, so the window is activated explicitly and the
        // pending events are delivered before the bar is used.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        controller.textView = view;
        bar.controller = &controller;
        // Read through the host's field, so a test can press and release the button while time
        // passes.
        bar.pressedMouseButtons = [this] { return held; };
    }
    ~BarHost() { QApplication::setActiveWindow(nullptr); }

    // The clock moved a millisecond at a time, so waits scheduled on the way run on time.
    void wait(std::chrono::milliseconds total)
    {
        for (auto passed = 0ms; passed < total; passed += 1ms)
            clock.advance(1ms);
    }

    // The refresh comes before the update, so the controller's published format already matches
    // the new selection when the bar is brought up to date.
    void select(TextRange range)
    {
        view->setSelectedRange(range);
        controller.refresh();
        bar.update(*view);
    }
};

} // namespace

TEST(FormattingBarController, ShowsAfterItsWaitAndOnceTheButtonIsUp)
{
    {
        SCOPED_TRACE("a keyboard selection");
        BarHost h;
        h.select({0, 4});
        h.wait(119ms);
        EXPECT_FALSE(h.bar.isShown());
        h.wait(1ms);
        EXPECT_TRUE(h.bar.isShown());
    }
    {
        SCOPED_TRACE("a selection dragged out with the mouse");
        BarHost h;
        h.held = Qt::LeftButton;
        h.select({0, 4});
        // The first wait ends at 120 ms, and the button is then looked at again every 40 ms. At
        // 400 ms it is still down, so the bar keeps waiting; once the button is released, the next
        // look within 40 ms shows it.
        h.wait(400ms);
        EXPECT_FALSE(h.bar.isShown());
        EXPECT_TRUE(h.bar.isWaiting());
        h.held = Qt::NoButton;
        h.wait(40ms);
        EXPECT_TRUE(h.bar.isShown());
    }
    {
        SCOPED_TRACE("a button held for ever: 8 s at most");
        BarHost h;
        h.held = Qt::LeftButton;
        h.select({0, 4});
        // 200 looks of 40 ms after the first 120 ms make 8120 ms. One millisecond before that the
        // bar is still hidden, and one more interval later it shows although the button is still
        // down.
        h.wait(120ms + 200 * 40ms - 1ms);
        EXPECT_FALSE(h.bar.isShown());
        h.wait(40ms);
        EXPECT_TRUE(h.bar.isShown());
    }
    {
        SCOPED_TRACE("hiding cancels the wait");
        BarHost h;
        h.select({0, 4});
        h.bar.hide();
        h.wait(1s);
        EXPECT_FALSE(h.bar.isShown());
        EXPECT_FALSE(h.bar.isWaiting());
    }
}

TEST(FormattingBarController, AfterTheWaitEveryConditionIsTestedAgain)
{
    struct ChangeRow {
        const char* what;
        std::function<void(BarHost&)> change;
    };
    // Lives outside the loop because a row's lambda holds it by reference. It is hidden after each
    // row, so it does not cover the next host's window.
    QWidget other;
    const ChangeRow rows[] = {
        {"nothing changed", [](BarHost&) {}},
        {"the view became read-only", [](BarHost& h) { h.view->setEditable(false); }},
        {"the bar was turned off", [](BarHost& h) { h.bar.isEnabled = false; }},
        {"the window is no longer active", [&](BarHost&) {
             other.show();
             QApplication::setActiveWindow(&other);
         }},
        {"the selection collapsed", [](BarHost& h) { h.view->setSelectedRange({2, 0}); }},
    };
    for (const ChangeRow& row : rows) {
        SCOPED_TRACE(row.what);
        BarHost h;
        h.select({0, 4});
        // The change comes after the wait has started and without another update, so only a test
        // made when the wait ends can notice it.
        row.change(h);
        h.wait(120ms);
        // Compared as std::string, since comparing two character pointers would compare addresses.
        EXPECT_EQ(h.bar.isShown(), std::string(row.what) == "nothing changed");
        other.hide();
    }
}

TEST(FormattingBarController, HidesAndFollowsAtOnce)
{
    BarHost h;
    h.select({0, 4});
    h.wait(120ms);
    ASSERT_TRUE(h.bar.isShown());
    const QRect first = h.bar.panel()->geometry();

    // A shown bar follows the selection without waiting.
    h.select({h.view->string().indexOf(u"line 5 "), 4});
    EXPECT_TRUE(h.bar.isShown());
    EXPECT_GT(h.bar.panel()->geometry().top(), first.top());

    // A collapsed selection hides the bar within the update, with no time passing on the clock.
    h.select({3, 0});
    EXPECT_FALSE(h.bar.isShown());

    h.select({0, 4});
    h.wait(120ms);
    ASSERT_TRUE(h.bar.isShown());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    // No update was called here: losing the active window is enough to hide the bar.
    EXPECT_FALSE(h.bar.isShown());
}

TEST(FormattingBarController, TheBarSitsAboveBelowOrAtTheTopInsideTheVisibleFrame)
{
    const QRectF screen(0, 0, 1000, 800);
    const QSizeF size(300, 32);
    struct PlaceRow {
        const char* what;
        QRectF anchor;
        QRectF visible;
        QPointF expected;
    };
    // The bar is centred on the anchor with a gap of 8: x = 450 - 150 = 300 and y = 300 - 32 - 8 =
    // 260. With the anchor's top at 30 that would give -10, so it goes below, at 30 + 20 + 8 = 58.
    // In a frame 80 high, 58 + 32 = 90 does not fit either, so it takes the top. Sideways, 970 -
    // 150 = 820 is pulled back to 1000 - 300 = 700.
    const PlaceRow rows[] = {
        {"above, centred", {400, 300, 100, 20}, screen, {300, 260}},
        {"below when the top is too near", {400, 30, 100, 20}, screen, {300, 58}},
        {"at the top with room neither way", {400, 30, 100, 20}, {0, 0, 1000, 80}, {300, 0}},
        {"pushed left at the right edge", {950, 300, 40, 20}, screen, {700, 260}},
        {"kept inside at the left edge", {0, 300, 40, 20}, screen, {0, 260}},
        {"a frame narrower than the bar: its left edge", {50, 300, 40, 20}, {20, 0, 200, 800}, {20, 260}},
    };
    for (const PlaceRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(FormattingBarController::place(row.anchor, size, row.visible), QRectF(row.expected, size));
    }
}

TEST(FormattingBarController, TheAnchorIsTheFirstVisibleLineOfTheSelection)
{
    BarHost h;
    const QString& text = h.view->string();
    const qsizetype from = text.indexOf(u"line 2 "), to = text.indexOf(u"line 30 ");
    h.view->setSelectedRange({from, to - from});
    const std::optional<QRectF> whole = FormattingBarController::selectionScreenRect(*h.view);
    ASSERT_TRUE(whole);
    // Scrolled so that the selection's first lines are above the viewport.
    h.view->verticalScrollBar()->setValue(int(h.view->layoutManager().textSegments({text.indexOf(u"line 10 "), 1})
                                                  .front()
                                                  .top()));
    QApplication::processEvents();
    const std::optional<QRectF> scrolled = FormattingBarController::selectionScreenRect(*h.view);
    ASSERT_TRUE(scrolled);
    // The anchor is in screen coordinates, so the viewport's top is mapped to the screen before
    // the two are compared.
    const QPoint viewportTop = h.view->viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_GE(scrolled->bottom(), viewportTop.y());
    EXPECT_LT(scrolled->top(), viewportTop.y() + 30);

    h.view->setSelectedRange({from, 4});
    EXPECT_FALSE(FormattingBarController::selectionScreenRect(*h.view)) << "a selection scrolled out of view";
}

TEST(FormattingBarController, TheRowRunsTheControllersCommandsAndShowsItsFormat)
{
    BarHost h;
    h.view->setPlainText(QStringLiteral("**word** plain"));
    h.select({2, 4});
    h.wait(120ms);
    ASSERT_TRUE(h.bar.isShown());
    FormattingBarView* row = h.bar.host();
    EXPECT_TRUE(row->control(QStringLiteral("Strong"))->style.isOn);
    row->control(QStringLiteral("Strong"))->click();
    EXPECT_EQ(h.view->string(), QStringLiteral("word plain"));
    // The click changed the text only. The format is worked out again by this refresh, and the
    // button follows it.
    h.controller.refresh();
    EXPECT_FALSE(row->control(QStringLiteral("Strong"))->style.isOn) << "the row follows the controller's format";

    // Without a controller every control is off and does nothing.
    h.bar.controller = nullptr;
    h.select({0, 4});
    ASSERT_TRUE(h.bar.isShown());
    // The row is asked for again after the update instead of reusing the earlier pointer.
    row = h.bar.host();
    row->control(QStringLiteral("Emphasis"))->click();
    EXPECT_EQ(h.view->string(), QStringLiteral("word plain"));
    EXPECT_FALSE(row->control(QStringLiteral("Emphasis"))->style.isOn);
}
