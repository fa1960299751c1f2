#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QTabWidget;

namespace zav {

class Window;
struct TabGroup;

// The one top-level frame of a tab group: a tab bar over the frames of the group's windows.
// Selecting a tab makes its window key; closing a tab, or the whole frame, closes its windows.
// It never owns the window frames it shows: each window takes its frame back when it leaves.
// Made and kept by `Window`; main thread only.
class WindowTabFrame : public QWidget {
    Q_OBJECT
public:
    explicit WindowTabFrame(std::weak_ptr<TabGroup> group);
    ~WindowTabFrame() override;

    QTabWidget* tabs() const { return tabs_; }
    // The window of the selected tab, or null.
    Window* currentWindow() const;
    void insertWindow(int index, Window* window);
    void removeWindow(Window* window);
    void selectWindow(Window* window);
    void updateTitle(Window* window);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void currentChanged();
    Window* windowOfPage(QWidget* page) const;

    std::weak_ptr<TabGroup> group_;
    QTabWidget* tabs_ = nullptr;
    // Pages are moved in and out by the windows themselves: no activation while that happens.
    bool rearranging_ = false;
};

} // namespace zav
