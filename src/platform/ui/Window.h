#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QAbstractButton;
class QWidget;

namespace zav {

class Window;
class WindowTabFrame;

// Windows shown together as tabs of one top-level frame (`frame`), in tab order.
struct TabGroup {
    std::vector<QPointer<Window>> windows;
    QPointer<WindowTabFrame> frame;
};

// A window of the application: a QWidget frame with a title bar (holding the standard buttons)
// over a content area. Its window-management state is read from Qt, never kept on the side:
// key and main status from the active window, visibility from the widget, full screen from the
// window state. Only the front-to-back order is recorded here, from activation events, because
// Qt cannot be asked for it. In a tab group the frame becomes one page of the group's tab frame.
// Main thread only.
class Window : public QObject {
    Q_OBJECT
public:
    enum class StandardButton { close, miniaturize, zoom };
    enum class Ordering { above, below };
    static constexpr std::uint64_t fullScreenStyleBit = 0x4000;

    explicit Window(bool isPanel = false, QObject* parent = nullptr);
    ~Window() override;

    // The window's own frame: a top-level widget, or a tab page while the window is tabbed.
    QWidget* widget() const { return frame_.get(); }
    // The top-level widget that shows the window: its own frame or its group's tab frame.
    QWidget* topLevelWidget() const;
    QWidget* contentView() const { return content_; }
    // The button, or null when the window has none (a panel without a close button, say).
    QAbstractButton* standardWindowButton(StandardButton button) const;

    bool isPanel() const { return isPanel_; }
    // Shown on screen: the top-level is shown and, when tabbed, this window's tab is selected.
    bool isVisible() const;
    // The full-screen bit follows the top-level widget's window state; setting it changes that
    // state. Other bits are kept as given.
    std::uint64_t styleMask() const;
    void setStyleMask(std::uint64_t mask);

    void orderFront();
    void makeKeyAndOrderFront();
    // Hides the window; a tabbed window leaves its group first, so the other tabs stay shown.
    void orderOut();
    // Hides the window, takes it out of its tab group and of the window order, then emits closed().
    void close();
    bool isClosed() const { return closed_; }

    // Null until the window takes part in tabbing; then shared by every window of the group.
    std::shared_ptr<TabGroup> tabGroup() const { return tabGroup_; }
    // Shows `window` as a tab of this window's frame, right after (above) or before (below) it.
    void addTabbedWindow(Window* window, Ordering ordered);

    // The application's visible windows, front to back, as last activated or ordered front.
    static std::vector<Window*> orderedWindows();
    // The window of Qt's active top-level widget (for a tab frame, the window of its selected tab).
    static Window* keyWindow();
    // The key window unless it is a panel or there is no key window while another top-level
    // widget is active; then the frontmost visible window that is not a panel. Null while the
    // application has no active window.
    static Window* mainWindow();

signals:
    void closed();

private:
    friend class WindowTabFrame;
    // Records that `window` came in front of the others (it was activated or ordered front).
    static void moveToFront(Window* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void joinGroup(const std::shared_ptr<TabGroup>& group, int index);
    void leaveTabGroup();

    bool isPanel_;
    bool closed_ = false;
    std::uint64_t otherStyleBits_ = 0;
    std::unique_ptr<QWidget> frame_;
    QWidget* titleBar_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* buttons_[3] = {nullptr, nullptr, nullptr};
    std::shared_ptr<TabGroup> tabGroup_;
};

} // namespace zav
