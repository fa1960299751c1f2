#include "platform/ui/Window.h"

#include "platform/MainActor.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace zav {

namespace {

struct WindowList {
    std::vector<Window*> frontToBack;
    Window* key = nullptr;
    Window* main = nullptr;
};

WindowList& windowList()
{
    static WindowList list;
    return list;
}

void moveToFront(Window* window)
{
    auto& order = windowList().frontToBack;
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    order.insert(order.begin(), window);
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
    windowList().frontToBack.push_back(this);
}

Window::~Window()
{
    leaveTabGroup();
    auto& list = windowList();
    list.frontToBack.erase(std::remove(list.frontToBack.begin(), list.frontToBack.end(), this), list.frontToBack.end());
    if (list.key == this)
        list.key = nullptr;
    if (list.main == this)
        list.main = nullptr;
}

QAbstractButton* Window::standardWindowButton(StandardButton button) const { return buttons_[static_cast<int>(button)]; }

void Window::orderFront()
{
    visible_ = true;
    frame_->show();
    frame_->raise();
    moveToFront(this);
}

void Window::makeKeyAndOrderFront()
{
    orderFront();
    auto& list = windowList();
    list.key = this;
    if (!isPanel_)
        list.main = this;
    frame_->activateWindow();
}

void Window::orderOut()
{
    visible_ = false;
    frame_->hide();
}

void Window::close()
{
    orderOut();
    auto& list = windowList();
    if (list.key == this)
        list.key = nullptr;
    if (list.main == this)
        list.main = nullptr;
    leaveTabGroup();
    emit closed();
}

void Window::addTabbedWindow(Window* window, Ordering ordered)
{
    if (window == nullptr || window == this)
        return;
    window->leaveTabGroup();
    if (!tabGroup_) {
        tabGroup_ = std::make_shared<TabGroup>();
        tabGroup_->windows.push_back(this);
    }
    auto& members = tabGroup_->windows;
    auto at = std::find(members.begin(), members.end(), this);
    if (ordered == Ordering::above)
        ++at;
    members.insert(at, window);
    window->tabGroup_ = tabGroup_;
}

void Window::leaveTabGroup()
{
    if (!tabGroup_)
        return;
    auto& members = tabGroup_->windows;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    tabGroup_.reset();
}

std::vector<Window*> Window::orderedWindows() { return windowList().frontToBack; }
Window* Window::keyWindow() { return windowList().key; }
Window* Window::mainWindow() { return windowList().main; }

} // namespace zav
