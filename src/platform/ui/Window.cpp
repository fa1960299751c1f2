#include "platform/ui/Window.h"

#include "platform/MainActor.h"
#include "platform/ui/WindowTabFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace zav {

namespace {

// Every live window, front to back as last activated or ordered front. Closed windows leave the
// list and come back when they are ordered front again.
struct WindowList {
    std::vector<Window*> all;
    std::vector<Window*> frontToBack;
};

WindowList& windowList()
{
    static WindowList list;
    return list;
}

void eraseFrom(std::vector<Window*>& list, Window* window) { list.erase(std::remove(list.begin(), list.end(), window), list.end()); }

// Carries what the window system shows of one top-level widget over to the one replacing it.
void takePlaceOf(QWidget* replacement, QWidget* replaced)
{
    replacement->setGeometry(replaced->geometry());
    replacement->setWindowState(replaced->windowState());
    if (replaced->isVisible()) {
        replacement->show();
        replacement->raise();
        if (replaced->isActiveWindow())
            replacement->activateWindow();
    }
}

} // namespace

Window::Window(bool isPanel, QObject* parent)
    : QObject(parent)
    , isPanel_(isPanel)
    , frame_(std::make_unique<QWidget>())
{
    assertMainActor("Window");
    auto* layout = new QVBoxLayout(frame_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    titleBar_ = new QWidget(frame_.get());
    auto* titleLayout = new QHBoxLayout(titleBar_);
    const char* names[] = {"close", "miniaturize", "zoom"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(titleBar_);
        button->setObjectName(QString::fromLatin1(names[i]));
        titleLayout->addWidget(button);
        buttons_[i] = button;
    }
    titleLayout->addStretch();
    content_ = new QWidget(frame_.get());
    layout->addWidget(titleBar_);
    layout->addWidget(content_, 1);
    connect(static_cast<QToolButton*>(buttons_[0]), &QToolButton::clicked, this, &Window::close);
    frame_->installEventFilter(this);
    windowList().all.push_back(this);
    windowList().frontToBack.push_back(this);
}

Window::~Window()
{
    frame_->removeEventFilter(this);
    leaveTabGroup();
    eraseFrom(windowList().all, this);
    eraseFrom(windowList().frontToBack, this);
}

QAbstractButton* Window::standardWindowButton(StandardButton button) const { return buttons_[static_cast<int>(button)]; }

QWidget* Window::topLevelWidget() const { return frame_->window(); }

bool Window::isVisible() const { return frame_->isVisible(); }

std::uint64_t Window::styleMask() const
{
    const bool fullScreen = topLevelWidget()->windowState().testFlag(Qt::WindowFullScreen);
    return otherStyleBits_ | (fullScreen ? fullScreenStyleBit : 0);
}

void Window::setStyleMask(std::uint64_t mask)
{
    otherStyleBits_ = mask & ~fullScreenStyleBit;
    QWidget* top = topLevelWidget();
    top->setWindowState(top->windowState().setFlag(Qt::WindowFullScreen, (mask & fullScreenStyleBit) != 0));
}

void Window::orderFront()
{
    assertMainActor("Window::orderFront");
    closed_ = false;
    if (tabGroup_ && tabGroup_->frame)
        tabGroup_->frame->selectWindow(this);
    QWidget* top = topLevelWidget();
    top->show();
    top->raise();
    moveToFront(this);
}

void Window::makeKeyAndOrderFront()
{
    orderFront();
    // Qt reports the activation later, through the active window and an activation event.
    topLevelWidget()->activateWindow();
}

void Window::orderOut()
{
    assertMainActor("Window::orderOut");
    leaveTabGroup();
    frame_->hide();
}

void Window::close()
{
    assertMainActor("Window::close");
    if (closed_)
        return;
    closed_ = true;
    leaveTabGroup();
    frame_->hide();
    eraseFrom(windowList().frontToBack, this);
    emit closed();
}

void Window::addTabbedWindow(Window* window, Ordering ordered)
{
    assertMainActor("Window::addTabbedWindow");
    if (window == nullptr || window == this)
        return;
    if (window->tabGroup_ && window->tabGroup_ == tabGroup_)
        return;
    window->leaveTabGroup();
    if (!tabGroup_) {
        auto group = std::make_shared<TabGroup>();
        auto* tabFrame = new WindowTabFrame(group);
        group->frame = tabFrame;
        // The tab frame takes this window's place on screen, then holds its frame as the first tab.
        const bool wasActive = frame_->isActiveWindow();
        tabFrame->setGeometry(frame_->geometry());
        tabFrame->setWindowState(frame_->windowState());
        const bool wasVisible = frame_->isVisible();
        joinGroup(group, 0);
        if (wasVisible) {
            tabFrame->show();
            tabFrame->raise();
            if (wasActive)
                tabFrame->activateWindow();
        }
    }
    const auto& members = tabGroup_->windows;
    const auto at = std::find(members.begin(), members.end(), this) - members.begin();
    window->joinGroup(tabGroup_, static_cast<int>(ordered == Ordering::above ? at + 1 : at));
}

void Window::joinGroup(const std::shared_ptr<TabGroup>& group, int index)
{
    tabGroup_ = group;
    auto& members = group->windows;
    index = std::clamp(index, 0, static_cast<int>(members.size()));
    members.insert(members.begin() + index, this);
    group->frame->insertWindow(index, this);
}

void Window::leaveTabGroup()
{
    if (!tabGroup_)
        return;
    const auto group = std::move(tabGroup_);
    tabGroup_.reset();
    auto& members = group->windows;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    WindowTabFrame* tabFrame = group->frame;
    if (tabFrame == nullptr)
        return;
    tabFrame->removeWindow(this);
    frame_->setParent(nullptr); // a top-level again, hidden until shown
    frame_->setGeometry(tabFrame->geometry());
    if (members.size() == 1 && members.front()) {
        // A single window needs no tab bar: it takes the frame's place again.
        Window* last = members.front();
        last->tabGroup_.reset();
        members.clear();
        tabFrame->removeWindow(last);
        last->frame_->setParent(nullptr);
        takePlaceOf(last->frame_.get(), tabFrame);
    }
    if (members.empty()) {
        group->frame = nullptr;
        tabFrame->hide();
        // Later: this may run inside a signal of the frame's own tab bar.
        tabFrame->deleteLater();
    }
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != frame_.get())
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (frame_->isWindow())
            moveToFront(this);
        break;
    case QEvent::Close:
        // The window system's close (or QWidget::close, tabbed or not) closes the window as its
        // close button does.
        close();
        event->accept();
        return true;
    case QEvent::WindowTitleChange:
        if (tabGroup_ && tabGroup_->frame)
            tabGroup_->frame->updateTitle(this);
        break;
    default:
        break;
    }
    return false;
}

void Window::moveToFront(Window* window)
{
    if (window->closed_)
        return;
    auto& order = windowList().frontToBack;
    eraseFrom(order, window);
    order.insert(order.begin(), window);
}

std::vector<Window*> Window::orderedWindows()
{
    std::vector<Window*> visible;
    for (Window* window : windowList().frontToBack) {
        if (window->isVisible())
            visible.push_back(window);
    }
    return visible;
}

Window* Window::keyWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr)
        return nullptr;
    if (auto* tabFrame = qobject_cast<WindowTabFrame*>(active))
        return tabFrame->currentWindow();
    for (Window* window : windowList().all) {
        if (window->frame_.get() == active && !window->closed_)
            return window;
    }
    return nullptr;
}

Window* Window::mainWindow()
{
    // While the application is active, a panel or a window of no document (a dialog, the font
    // panel) in front leaves the main window to the frontmost ordinary window.
    if (QApplication::activeWindow() == nullptr)
        return nullptr;
    Window* key = keyWindow();
    if (key != nullptr && !key->isPanel())
        return key;
    for (Window* window : orderedWindows()) {
        if (!window->isPanel())
            return window;
    }
    return nullptr;
}

} // namespace zav
