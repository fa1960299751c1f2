/*
 * Shows the frames of a group's windows as pages of one tab widget and keeps the front-to-back
 * window order in step with the selected tab. Window drives it: it changes the group's member list
 * first, then inserts or removes the page here, so a page can be traced back to its window by
 * searching that list. The group is held weakly, and lookups give null once it is gone. While
 * rearranging_ is set, a tab change updates the title but activates nothing.
 */
#include "platform/ui/WindowTabFrame.h"

#include "platform/MainActor.h"
#include "platform/ui/Window.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zav {

WindowTabFrame::WindowTabFrame(std::weak_ptr<TabGroup> group)
    : group_(std::move(group))
{
    assertMainActor("WindowTabFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setTabsClosable(true);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, &WindowTabFrame::currentChanged);
    // The index is turned into a window when the request arrives, because positions shift as
    // windows join and leave.
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (Window* window = windowOfPage(tabs_->widget(index)))
            window->close();
    });
}

WindowTabFrame::~WindowTabFrame()
{
    // The frames belong to their windows: hand back any still shown here instead of deleting them.
    rearranging_ = true;
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        // Removing a tab leaves the page a child of the tab widget's stack, so its parent must be
        // cleared too or it would be destroyed with the stack.
        tabs_->removeTab(0);
        page->setParent(nullptr);
    }
}

Window* WindowTabFrame::windowOfPage(QWidget* page) const
{
    auto group = group_.lock();
    if (!group || page == nullptr)
        return nullptr;
    for (const auto& window : group->windows) {
        if (window && window->widget() == page)
            return window;
    }
    return nullptr;
}

Window* WindowTabFrame::currentWindow() const { return windowOfPage(tabs_->currentWidget()); }

void WindowTabFrame::insertWindow(int index, Window* window)
{
    // Inserting into an empty tab widget selects the new page and fires currentChanged, which must
    // not activate the frame here.
    rearranging_ = true;
    tabs_->insertTab(index, window->widget(), window->widget()->windowTitle());
    rearranging_ = false;
}

void WindowTabFrame::removeWindow(Window* window)
{
    const int index = tabs_->indexOf(window->widget());
    if (index < 0)
        return;
    // Read before the removal, which shifts positions: with tab 0 of 2 selected, index 0 names the
    // neighbour afterwards.
    const bool wasCurrent = index == tabs_->currentIndex();
    rearranging_ = true;
    tabs_->removeTab(index);
    rearranging_ = false;
    // The neighbour that took the removed tab's place is now the one in front.
    if (wasCurrent && isVisible()) {
        if (Window* current = currentWindow())
            Window::moveToFront(current);
    }
}

void WindowTabFrame::selectWindow(Window* window)
{
    rearranging_ = true;
    tabs_->setCurrentWidget(window->widget());
    rearranging_ = false;
    // Set here as well, because Qt signals no change when this tab was already selected.
    setWindowTitle(window->widget()->windowTitle());
}

void WindowTabFrame::updateTitle(Window* window)
{
    const int index = tabs_->indexOf(window->widget());
    if (index < 0)
        return;
    tabs_->setTabText(index, window->widget()->windowTitle());
    if (index == tabs_->currentIndex())
        setWindowTitle(window->widget()->windowTitle());
}

void WindowTabFrame::currentChanged()
{
    Window* window = currentWindow();
    if (window != nullptr)
        setWindowTitle(window->widget()->windowTitle());
    if (rearranging_ || !isVisible() || window == nullptr)
        return;
    Window::moveToFront(window);
    // A tab the user picks makes its window key (and main), as clicking a separate window would.
    activateWindow();
}

bool WindowTabFrame::event(QEvent* event)
{
    // The frame can be activated without a tab change, so the selected window is moved to the
    // front here too.
    if (event->type() == QEvent::WindowActivate) {
        if (Window* window = currentWindow())
            Window::moveToFront(window);
    }
    return QWidget::event(event);
}

void WindowTabFrame::closeEvent(QCloseEvent* event)
{
    // Closing the whole frame closes every window in it; the last one to leave removes the frame.
    event->accept();
    if (auto group = group_.lock()) {
        // A copy, because close() edits the group's list. With three tabs, closing the second
        // leaves one member, which drops out of the group and empties the list; the loop still
        // reaches that window and closes it.
        const auto windows = group->windows;
        for (const auto& window : windows) {
            if (window)
                window->close();
        }
    }
}

} // namespace zav
