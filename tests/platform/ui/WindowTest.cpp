#include "platform/ui/Window.h"
#include "platform/ui/WindowTabFrame.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zav;

namespace {

bool inOrder(const Window& window)
{
    const auto order = Window::orderedWindows();
    return std::find(order.begin(), order.end(), &window) != order.end();
}

bool isFront(const Window& window)
{
    const auto order = Window::orderedWindows();
    return !order.empty() && order.front() == &window;
}

// Shows the window as the user's current one and waits until Qt reports it active.
void bringToFront(Window& window)
{
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == &window; }));
}

void clickTab(WindowTabFrame* frame, int index)
{
    QTabBar* bar = frame->tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

} // namespace

TEST(Window, KeyMainAndFrontFollowWhatQtActivates)
{
    Window first;
    Window second;
    bringToFront(first);
    bringToFront(second);
    EXPECT_EQ(Window::mainWindow(), &second);
    EXPECT_TRUE(isFront(second));

    // The user picks the other window: nothing of ours is called, Qt reports the activation.
    first.widget()->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == &first; }));
    EXPECT_EQ(Window::mainWindow(), &first);
    EXPECT_TRUE(isFront(first));
    const auto order = Window::orderedWindows();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[1], &second);

    // A key panel, or a dialog that is no window of ours, leaves the main window to the
    // frontmost ordinary window.
    Window panel(true);
    bringToFront(panel);
    EXPECT_EQ(Window::mainWindow(), &first);
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(Window::mainWindow(), &first);
}

TEST(Window, FullScreenAndVisibilityAreReadFromTheWidget)
{
    Window window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(inOrder(window));
    bringToFront(window);
    EXPECT_TRUE(window.isVisible());

    window.widget()->showFullScreen();
    EXPECT_TRUE(window.styleMask() & Window::fullScreenStyleBit);
    window.widget()->showNormal();
    EXPECT_FALSE(window.styleMask() & Window::fullScreenStyleBit);
    window.setStyleMask(Window::fullScreenStyleBit | 1);
    EXPECT_TRUE(window.widget()->windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_EQ(window.styleMask(), Window::fullScreenStyleBit | 1);
    window.setStyleMask(1);
    EXPECT_FALSE(window.widget()->windowState().testFlag(Qt::WindowFullScreen));

    window.widget()->hide(); // hidden behind our back
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(inOrder(window));
    EXPECT_TRUE(test::waitUntil([&] { return Window::keyWindow() != &window; }));
}

TEST(Window, ClosingLeavesEveryOrderWhicheverWayItCloses)
{
    struct Case {
        const char* name;
        void (*close)(Window&);
    };
    const Case cases[] = {
        {"close button", [](Window& w) { QTest::mouseClick(w.standardWindowButton(Window::StandardButton::close), Qt::LeftButton); }},
        {"window system", [](Window& w) { w.widget()->close(); }},
        {"close()", [](Window& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window other;
        Window window;
        bringToFront(other);
        bringToFront(window);
        QSignalSpy closed(&window, &Window::closed);
        c.close(window);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_TRUE(window.isClosed());
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(inOrder(window));
        EXPECT_TRUE(test::waitUntil([&] { return Window::keyWindow() != &window; }));
        EXPECT_NE(Window::mainWindow(), &window);
        window.close(); // closing again reports nothing
        EXPECT_EQ(closed.count(), 1);
        // Shown again, it is back in front.
        window.orderFront();
        EXPECT_TRUE(isFront(window));
    }
}

TEST(Window, TabbedWindowsShareOneFrameAndTheirTabsSelectTheKeyWindow)
{
    Window host;
    Window tab;
    bringToFront(host);
    host.addTabbedWindow(&tab, Window::Ordering::above);
    ASSERT_TRUE(host.tabGroup());
    EXPECT_EQ(host.tabGroup(), tab.tabGroup());
    auto* frame = qobject_cast<WindowTabFrame*>(host.topLevelWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(tab.topLevelWidget(), frame);
    EXPECT_EQ(frame->tabs()->count(), 2);
    EXPECT_EQ(frame->tabs()->widget(1), tab.widget()); // ordered above (after) its host
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(host.isVisible());
    EXPECT_FALSE(tab.isVisible()); // a background tab is not shown

    tab.widget()->setWindowTitle("tab.md");
    EXPECT_EQ(frame->tabs()->tabText(1), "tab.md");
    bringToFront(tab);
    EXPECT_EQ(frame->windowTitle(), "tab.md");
    EXPECT_TRUE(tab.isVisible());
    EXPECT_FALSE(host.isVisible());
    EXPECT_TRUE(isFront(tab));

    clickTab(frame, 0);
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == &host; }));
    EXPECT_EQ(Window::mainWindow(), &host);
    EXPECT_TRUE(isFront(host));

    // Full screen belongs to the shared frame.
    frame->showFullScreen();
    EXPECT_TRUE(tab.styleMask() & Window::fullScreenStyleBit);
    frame->showNormal();

    // Closing a tab closes its window; the last one takes its own frame back, in place.
    QSignalSpy closed(&host, &Window::closed);
    QTest::mouseClick(frame->tabs()->tabBar()->tabButton(0, QTabBar::RightSide), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(host.isVisible());
    EXPECT_FALSE(tab.tabGroup());
    EXPECT_EQ(tab.topLevelWidget(), tab.widget());
    EXPECT_TRUE(tab.isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return Window::keyWindow() == &tab; }));
    EXPECT_EQ(Window::orderedWindows().front(), &tab);
}

TEST(Window, GroupsShrinkAndMoveSafely)
{
    Window host;
    auto middle = std::make_unique<Window>();
    Window last;
    bringToFront(host);
    host.addTabbedWindow(middle.get(), Window::Ordering::above);
    host.addTabbedWindow(&last, Window::Ordering::below);
    ASSERT_EQ(host.tabGroup()->windows.size(), 3u);
    EXPECT_EQ(host.tabGroup()->windows.front(), &last); // ordered below (before) its host

    middle.reset(); // a window going away takes its tab with it
    ASSERT_EQ(host.tabGroup()->windows.size(), 2u);
    auto* frame = qobject_cast<WindowTabFrame*>(host.topLevelWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->tabs()->count(), 2);

    // Ordering a tab out keeps the other shown, now in its own frame.
    last.orderOut();
    EXPECT_FALSE(last.isVisible());
    EXPECT_FALSE(host.tabGroup());
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.topLevelWidget(), host.widget());

    // A tab's own frame closed by the widget's close() closes that window alone.
    host.addTabbedWindow(&last, Window::Ordering::above);
    last.widget()->close();
    EXPECT_TRUE(last.isClosed());
    EXPECT_FALSE(host.isClosed());
    EXPECT_FALSE(host.tabGroup());
    last.orderFront();

    // Closing the whole tab frame closes every window in it.
    host.addTabbedWindow(&last, Window::Ordering::above);
    host.topLevelWidget()->close();
    EXPECT_TRUE(host.isClosed());
    EXPECT_TRUE(last.isClosed());
    EXPECT_FALSE(inOrder(host));
    EXPECT_FALSE(inOrder(last));
}
