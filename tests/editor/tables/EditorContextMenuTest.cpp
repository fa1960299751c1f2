/*
 * Checks the editor's context menu, which shows the actions of a QMenu as rows in a popup. Fixture
 * builds such a menu and logs the titles of triggered actions; the tests then press keys on the
 * view or call choose with a row index and look at the selection, the current menu, the log and
 * the popup. MenuAnnouncements listens to the accessibility notifications, so that opening and
 * closing can be counted. Indices refer to visible rows: Cut 0, Copy 1, Fill Down 2, Inert 3,
 * Align 4.
 */
#include "editor/tables/EditorContextMenu.h"
#include "platform/ui/AccessibilityNotifier.h"

#include "EditorWindowFixture.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Counts the menu notifications posted for one object.
struct MenuAnnouncements {
    // Used only for comparing addresses and never dereferenced, so it may outlast the view, as it
    // does when the menu is destroyed while being watched.
    QObject* watched;
    int opened = 0;
    int closed = 0;
    // The callback captures this, so the object must stay at its address while it listens; do not
    // copy or move it.
    std::unique_ptr<AccessibilityNotifier::Listening> listening;

    explicit MenuAnnouncements(QObject* object)
        : watched(object)
        , listening(AccessibilityNotifier::listen([this](QObject* o, QAccessible::Event event) {
            if (o != watched)
                return;
            opened += event == QAccessible::PopupMenuStart;
            closed += event == QAccessible::PopupMenuEnd;
        }))
    {
    }
};

// A menu like the grid's: actions with shortcuts, a disabled one, a hidden one, separators, an
// item nobody handles and a submenu.
struct Fixture {
    // The order matters: context is declared last and so destroyed first, while the menu and the
    // editor it was built on and shown over still exist.
    test::EditorWindow editor;
    QMenu menu;
    QMenu align{"Align"};
    std::vector<QString> triggered;
    QAction* cut = nullptr;
    QAction* copy = nullptr;
    QAction* inert = nullptr;
    std::unique_ptr<EditorContextMenu> context;

    Fixture()
    {
        cut = add(&menu, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X));
        copy = add(&menu, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
        copy->setEnabled(false);
        menu.addSeparator();
        add(&menu, "Hidden", {})->setVisible(false);
        add(&menu, "Fill Down", QKeySequence(Qt::CTRL | Qt::Key_D))->setToolTip("Copies the first row down");
        // Added without add(), so it has no handler: it is enabled and can be selected, but
        // triggering it would log nothing.
        inert = menu.addAction("Inert");
        menu.addSeparator();
        align.addAction("Nothing here");
        add(&align, "Left", {});
        menu.addMenu(&align);
        context = std::make_unique<EditorContextMenu>(&menu);
    }
    // Adds an action whose trigger appends its title to triggered, which makes that vector a log
    // in order of everything carried out.
    QAction* add(QMenu* to, const QString& title, const QKeySequence& key)
    {
        QAction* action = to->addAction(title);
        action->setShortcut(key);
        QObject::connect(action, &QAction::triggered, [this, title] { triggered.push_back(title); });
        return action;
    }
    void show() { context->show(editor.overlay, QRectF(10, 10, 1, 1)); }
    std::vector<QString> titles() const
    {
        std::vector<QString> result;
        for (auto* button : context->buttons())
            result.push_back(button->text());
        return result;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(context->view(), Qt::Key(key), modifiers); }
};

} // namespace

TEST(EditorContextMenu, RowsFollowTheMenu)
{
    Fixture f;
    // Created before the menu is shown, or the opening would be missed.
    MenuAnnouncements announcements(f.context->view());
    f.show();
    ASSERT_TRUE(f.context->popup().isShown());
    EXPECT_EQ(announcements.opened, 1);
    EXPECT_EQ(f.titles(), (std::vector<QString>{"Cut", "Copy", "Fill Down", "Inert", "Align  ›"}));
    EXPECT_FALSE(f.context->buttons()[1]->isEnabled());
    EXPECT_EQ(f.context->buttons()[2]->toolTip(), QString("Copies the first row down"));
    // QAction falls back to its text when no tooltip is set, so copying its toolTip() would give
    // "Cut" here. A row gets a tooltip only when the action has one of its own.
    EXPECT_EQ(f.context->buttons()[0]->toolTip(), QString());
    // Five rows of 26, two separators of 8 and 4 at each end make 154; the hidden action takes no
    // space.
    EXPECT_EQ(f.context->view()->size(), QSize(264, 4 + 5 * 26 + 2 * 8 + 4));
    // Above Fill Down are the 4 of the edge, two rows and one separator: 4 + 52 + 8 = 64. The
    // width is 264 less 4 on both sides.
    EXPECT_EQ(f.context->buttons()[2]->geometry(), QRect(4, 4 + 2 * 26 + 8, 256, 26));
    QAccessibleInterface* menuAccessible = QAccessible::queryAccessibleInterface(f.context->view());
    ASSERT_TRUE(menuAccessible);
    EXPECT_EQ(menuAccessible->role(), QAccessible::PopupMenu);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.context->buttons()[0])->role(), QAccessible::MenuItem);
}

TEST(EditorContextMenu, ArrowsWrapOverEnabledRowsAndSubmenusGoBack)
{
    Fixture f;
    f.show();
    EXPECT_EQ(f.context->selected(), 0);
    // The steps form one walk, each starting on the row the one before ended on. Reordering them
    // changes the expected rows.
    const struct {
        int key;
        int selected;
        const char* why;
    } steps[] = {
        {Qt::Key_Down, 2, "the disabled row is skipped"},
        {Qt::Key_Down, 3, ""},
        {Qt::Key_Down, 4, ""},
        {Qt::Key_Down, 0, "wraps past the end"},
        {Qt::Key_Up, 4, "wraps before the start"},
        {Qt::Key_Left, 4, "Left at the root: nothing"},
    };
    for (const auto& s : steps) {
        f.key(s.key);
        EXPECT_EQ(f.context->selected(), s.selected) << s.why;
    }
    // From Align at 4, Up lands on Inert at 3, which has no submenu; Down returns to Align, where
    // Right enters it.
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Right);
    EXPECT_EQ(f.context->currentMenu(), &f.menu) << "Right on a row without a submenu: nothing";
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Right);
    ASSERT_EQ(f.context->currentMenu(), &f.align);
    EXPECT_TRUE(f.context->isBackRow(0));
    EXPECT_EQ(f.titles().front(), QString("‹ Back"));
    EXPECT_EQ(f.context->selected(), 0) << "Back is enabled, so it starts selected";

    // An enabled item nobody handles does nothing here either; only Back goes back.
    f.key(Qt::Key_Down);
    // Row 0 of a submenu is Back, so Down has selected "Nothing here" at row 1, which has no
    // handler.
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.context->currentMenu(), &f.align);
    EXPECT_TRUE(f.context->popup().isShown());
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.context->currentMenu(), &f.menu);
    EXPECT_TRUE(f.context->path().empty());

    // Choosing Align's row enters its submenu just as Right does.
    f.context->choose(4);
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.context->currentMenu(), &f.menu) << "Left goes back too";
    EXPECT_TRUE(f.triggered.empty());
}

TEST(EditorContextMenu, ALevelWithoutEnabledRowsIsInert)
{
    Fixture f;
    // The list also holds the submenu's own action, so Align is disabled along with the rest.
    for (QAction* action : f.menu.actions())
        action->setEnabled(false);
    f.show();
    // With nothing to select, the selection still rests on row 0, a disabled row, so Return has to
    // check that the row is enabled and not just trigger it.
    EXPECT_EQ(f.context->selected(), 0);
    for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}) {
        f.key(key);
        EXPECT_EQ(f.context->selected(), 0);
        EXPECT_EQ(f.context->currentMenu(), &f.menu);
    }
    EXPECT_TRUE(f.context->popup().isShown());
    EXPECT_TRUE(f.triggered.empty());
}

TEST(EditorContextMenu, KeyEquivalentsNeedAModifierAndAnEnabledItem)
{
    Fixture f;
    f.show();
    f.key(Qt::Key_X);
    f.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(f.triggered.empty()) << "no modifier, or the match is disabled";
    EXPECT_TRUE(f.context->popup().isShown());
    f.key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(f.triggered, std::vector<QString>{"Fill Down"});
    EXPECT_FALSE(f.context->popup().isShown());
}

TEST(EditorContextMenu, ChoosingClosesAndFocusesTheSourceBeforeTheAction)
{
    Fixture f;
    // Lets the overlay accept focus, without which it could not be the focus widget checked below.
    f.editor.overlay->setFocusPolicy(Qt::StrongFocus);
    bool shownAtAction = true;
    QWidget* focusAtAction = nullptr;
    // A second handler on Cut, run while the action is being triggered. It records the state at
    // that moment, since looking after the key press could not tell whether the menu closed before
    // or after the action.
    QObject::connect(f.cut, &QAction::triggered, [&] {
        shownAtAction = f.context->popup().isShown();
        // The window's own focus widget is known even when the window is not the active one, so
        // the check does not depend on activation.
        focusAtAction = f.editor.window->focusWidget();
    });
    MenuAnnouncements announcements(f.context->view());
    f.show();
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.triggered, std::vector<QString>{"Cut"});
    EXPECT_FALSE(shownAtAction);
    EXPECT_EQ(focusAtAction, f.editor.overlay);
    EXPECT_EQ(announcements.closed, 1);

    // An enabled item without an action, at the root: nothing, and the menu stays.
    f.triggered.clear();
    f.show();
    // Row 3 is Inert.
    f.context->choose(3);
    EXPECT_TRUE(f.context->popup().isShown());
    EXPECT_TRUE(f.triggered.empty());
}

TEST(EditorContextMenu, EveryWayOfClosingIsAnnouncedOnce)
{
    enum class Way { choice, escape, outsideClick, scroll, windowClose, deactivation, anchorScrolledAway, destroyed };
    for (const Way way : {Way::choice, Way::escape, Way::outsideClick, Way::scroll, Way::windowClose, Way::deactivation,
             Way::anchorScrolledAway, Way::destroyed}) {
        // A new fixture for each way of closing, so the counts start at zero and one way cannot
        // hide a missing announcement in another.
        Fixture f;
        MenuAnnouncements announcements(f.context->view());
        f.show();
        ASSERT_TRUE(f.context->popup().isShown());
        switch (way) {
        case Way::choice:
            f.context->choose(0);
            break;
        case Way::escape:
            f.key(Qt::Key_Escape);
            break;
        case Way::outsideClick:
            QTest::mouseClick(f.editor.textView->viewport(), Qt::LeftButton, {}, QPoint(5, 300));
            break;
        case Way::scroll: {
            QWheelEvent wheel(QPointF(5, 300), f.editor.textView->viewport()->mapToGlobal(QPointF(5, 300)), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.editor.textView->viewport(), &wheel);
            break;
        }
        case Way::windowClose:
            f.editor.window->close();
            break;
        case Way::deactivation:
            // Emitting the signal by hand imitates the switch to another application; the real
            // application state stays as it is.
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
            break;
        case Way::anchorScrolledAway:
            // Far above the viewport, so nothing of the anchor is visible when the popup works out
            // its place again.
            f.editor.overlay->move(100, -500);
            f.context->popup().reposition();
            break;
        case Way::destroyed:
            f.context.reset();
            break;
        }
        // In the destroyed case there is no popup left to ask; the counts below still apply to it.
        if (f.context) {
            EXPECT_FALSE(f.context->popup().isShown()) << static_cast<int>(way);
        }
        EXPECT_EQ(announcements.opened, 1) << static_cast<int>(way);
        EXPECT_EQ(announcements.closed, 1) << static_cast<int>(way);
        // Runs what closing has left in the event queue while the fixture still exists.
        test::processEvents();
    }
}
