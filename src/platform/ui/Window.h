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

// Windows shown together as tabs of one window frame.
struct TabGroup {
    std::vector<QPointer<Window>> windows;
};

// A top-level window: a QWidget frame with a title bar (holding the standard buttons) over a
// content area, plus the window-management state the shell relies on: visibility, key and
// main status, front-to-back order, the full-screen style bit and tab groups.
class Window : public QObject {
    Q_OBJECT
public:
    enum class StandardButton { close, miniaturize, zoom };
    enum class Ordering { above, below };
    static constexpr std::uint64_t fullScreenStyleBit = 0x4000;

    explicit Window(bool isPanel = false, QObject* parent = nullptr);
    ~Window() override;

    QWidget* widget() const { return frame_.get(); }
    QWidget* contentView() const { return content_; }
    // The button, or null when the window has none (a panel without a close button, say).
    QAbstractButton* standardWindowButton(StandardButton button) const;

    bool isPanel() const { return isPanel_; }
    bool isVisible() const { return visible_; }
    std::uint64_t styleMask() const { return styleMask_; }
    void setStyleMask(std::uint64_t mask) { styleMask_ = mask; }

    void orderFront();
    void makeKeyAndOrderFront();
    void orderOut();
    void close();

    // Null until the window takes part in tabbing; then shared by every window of the group.
    std::shared_ptr<TabGroup> tabGroup() const { return tabGroup_; }
    void addTabbedWindow(Window* window, Ordering ordered);

    // The application's windows, front to back; the key and main windows.
    static std::vector<Window*> orderedWindows();
    static Window* keyWindow();
    static Window* mainWindow();

signals:
    void closed();

private:
    void leaveTabGroup();

    bool isPanel_;
    bool visible_ = false;
    std::uint64_t styleMask_ = 0;
    std::unique_ptr<QWidget> frame_;
    QWidget* titleBar_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* buttons_[3] = {nullptr, nullptr, nullptr};
    std::shared_ptr<TabGroup> tabGroup_;
};

} // namespace zav
