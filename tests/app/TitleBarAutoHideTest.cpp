/*
 * Checks the coordinator that fades a window's title bar out and in. With a recording animator the
 * tests read which fades were asked for, without waiting; the last test lets the real animator run
 * to its end. Hiding is refused, and the state kept, when the window is gone or in full screen, so
 * `isHidden` must not turn true without a fade-out.
 */
#include "app/TitleBarAutoHide.h"

#include "platform/ui/ViewAnimator.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

namespace {

class RecordingAnimator : public ViewAnimator {
public:
    struct Step {
        QWidget* view;
        double alpha;
        std::chrono::milliseconds duration;
    };
    // Records the request and leaves the widget as it is, so the steps can be counted right after
    // a call.
    void animateAlpha(QWidget* view, double alpha, std::chrono::milliseconds duration) override
    {
        steps.push_back({view, alpha, duration});
    }
    std::vector<Step> steps;
};

} // namespace

TEST(TitleBarAutoHide, FadesTheTitleBarOutAndIn)
{
    RecordingAnimator animator;
    // Held by pointer so the test can destroy it while the coordinator lives on.
    auto window = std::make_unique<Window>();
    TitleBarAutoHide::Coordinator coordinator(&animator);
    coordinator.window = window.get();
    QWidget* titleBar = window->standardWindowButton(Window::StandardButton::close)->parentWidget();

    coordinator.setHidden(true);
    coordinator.setHidden(true); // the second call does nothing
    coordinator.reveal();
    // Three calls, two steps: out in 400ms, back in 120ms.
    ASSERT_EQ(animator.steps.size(), 2u);
    EXPECT_EQ(animator.steps[0].view, titleBar);
    EXPECT_EQ(animator.steps[0].alpha, 0.0);
    EXPECT_EQ(animator.steps[0].duration, 400ms);
    EXPECT_EQ(animator.steps[1].alpha, 1.0);
    EXPECT_EQ(animator.steps[1].duration, 120ms);
    EXPECT_FALSE(coordinator.isHidden);

    // The test does not clear `coordinator.window`, so the coordinator has to notice the
    // destruction by itself.
    window.reset(); // a closed window: both operations do nothing
    coordinator.setHidden(true);
    EXPECT_EQ(animator.steps.size(), 2u);
    EXPECT_FALSE(coordinator.isHidden);
}

TEST(TitleBarAutoHide, FullScreenRefusesAndKeepsTheState)
{
    RecordingAnimator animator;
    Window window;
    // Sets just the style bit; the widget itself does not enter full screen, which the next test
    // covers.
    window.setStyleMask(Window::fullScreenStyleBit);
    TitleBarAutoHide::Coordinator coordinator(&animator);
    coordinator.window = &window;
    coordinator.setHidden(true);
    EXPECT_FALSE(coordinator.isHidden);
    // The refused call hid nothing, so there is nothing to fade back in and no step is recorded.
    coordinator.reveal();
    EXPECT_TRUE(animator.steps.empty());
}

TEST(TitleBarAutoHide, RealFullScreenRefusesToHideTheTitleBar)
{
    RecordingAnimator animator;
    Window window;
    window.orderFront();
    window.widget()->showFullScreen();
    TitleBarAutoHide::Coordinator coordinator(&animator);
    coordinator.window = &window;
    coordinator.setHidden(true);
    EXPECT_FALSE(coordinator.isHidden);
    EXPECT_TRUE(animator.steps.empty());

    window.widget()->showNormal(); // out of full screen the title bar fades again
    coordinator.setHidden(true);
    EXPECT_TRUE(coordinator.isHidden);
    EXPECT_EQ(animator.steps.size(), 1u);
}

TEST(TitleBarAutoHide, RealAnimationEndsAtTheTargetAlpha)
{
    Window window;
    window.orderFront();
    TitleBarAutoHide::Coordinator coordinator;
    coordinator.window = &window;
    QWidget* titleBar = window.standardWindowButton(Window::StandardButton::close)->parentWidget();
    coordinator.setHidden(true);
    coordinator.setHidden(false);
    // Read at once, with no wait: alpha() already gives the target of the second call.
    EXPECT_EQ(ViewAnimator::alpha(titleBar), 1.0);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(titleBar->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // the reveal replaced the fade-out and settles at full opacity
    EXPECT_TRUE(test::waitUntil([&] { return effect->opacity() == 1.0; }, 2s));
}
