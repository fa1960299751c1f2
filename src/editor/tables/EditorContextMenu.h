#pragma once

#include "editor/tables/EditorPopover.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QKeyEvent;

namespace zav {

// Shows a QMenu built by its user as rows inside an EditorPopover instead of a platform menu:
// submenus open in place with a "‹ Back" row, the arrows, Return, Escape and the items' key
// equivalents drive it, and choosing an item gives focus back to the view it was opened from
// and then triggers the item. Assistive technologies hear PopupMenuStart when it opens and
// PopupMenuEnd once for every way it closes. One object per opening. Main thread only.
class EditorContextMenu : public QObject {
    Q_OBJECT
public:
    // One row: a button painted as a menu row; the pointer entering it selects it.
    class MenuButton : public QAbstractButton {
    public:
        MenuButton(EditorContextMenu* owner, const QString& title);
        QPointer<EditorContextMenu> owner;

    protected:
        void paintEvent(QPaintEvent* event) override;
        void enterEvent(QEnterEvent* event) override;
    };

    // The rows' container; takes the keyboard focus and hands keys to its owner.
    class MenuView : public QWidget {
    public:
        explicit MenuView(EditorContextMenu* owner);
        QPointer<EditorContextMenu> owner;
        QSize sizeHint() const override { return size(); }

    protected:
        bool event(QEvent* event) override;
        void keyPressEvent(QKeyEvent* event) override;
    };

    static constexpr int menuWidth = 264;
    static constexpr int rowHeight = 26;

    explicit EditorContextMenu(QMenu* menu);
    ~EditorContextMenu() override;

    // Shows the root level at `rect` of `source` and focuses the rows.
    void show(QWidget* source, QRectF rect);
    // Activates a row as a click does: opens a submenu, goes back, or triggers the item.
    void choose(int row);
    // The arrows, Return, Enter and Escape; false for other keys.
    bool keyDown(QKeyEvent* event);
    // A key pressed with Shift, Ctrl, Alt or Meta that equals an enabled item's shortcut
    // triggers that item; false when none matches.
    bool performKeyEquivalent(QKeyEvent* event);

    QMenu* rootMenu() const { return rootMenu_; }
    EditorPopover& popup() { return popup_; }
    const std::vector<QPointer<QMenu>>& path() const { return path_; }
    QMenu* currentMenu() const { return currentMenu_; }
    const std::vector<MenuButton*>& buttons() const { return buttons_; }
    const std::vector<QAction*>& items() const { return items_; }
    int selected() const { return selected_; }
    QWidget* source() const { return source_; }
    MenuView* view() const { return view_.get(); }
    bool isBackRow(int row) const;

private:
    void build(QMenu* menu);
    void addRow(const QString& title, QAction* item, int& y);
    void updateHighlight();
    void step(int by);
    void goBack();
    QAction* matchingKeyEquivalent(const QKeyEvent* event) const;
    void announce(bool opened);

    QPointer<QMenu> rootMenu_;
    EditorPopover popup_;
    std::vector<QPointer<QMenu>> path_;
    QPointer<QMenu> currentMenu_;
    std::vector<MenuButton*> buttons_;
    std::vector<QAction*> items_;
    int selected_ = 0;
    QPointer<QWidget> source_;
    std::unique_ptr<MenuView> view_;
    QAction* backItem_ = nullptr;
    bool announcedOpen_ = false;
};

} // namespace zav
