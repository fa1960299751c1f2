/*
 * Lays the visible actions of one menu level out as button rows inside a single container and
 * rebuilds them whenever the level changes. buttons_ and items_ run in parallel, so one row index,
 * also kept in selected_, serves painting, hovering, keys and clicks; separators have no entry in
 * either. Clicks, Return, Right and key equivalents meet in choose(), which opens a submenu
 * through build(), goes back, or closes the popup and triggers the action. path_ holds the menus
 * above the current level and must be updated before build(), which reads it to decide on the Back
 * row.
 */
#include "editor/tables/EditorContextMenu.h"

#include "platform/ui/AccessibilityNotifier.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace zav {

namespace {

// Whether anything listens to the item's trigger: an item nobody listens to has no action.
// Every QMenu that holds the item listens to it for its own bookkeeping; those do not count.
struct TriggerListeners : QAction {
    // QObject::receivers() is protected; naming it through this derived struct gives a member
    // pointer that can be called on a plain QAction. Example: an item in one QMenu with one
    // handler has 2 receivers against 1 menu and counts as listened to; without the handler it is
    // 1 against 1 and does not.
    static bool any(const QAction* item)
    {
        const auto receivers = &TriggerListeners::receivers;
        const QList<QObject*> holders = item->associatedObjects();
        const auto menus = std::count_if(holders.begin(), holders.end(), [](QObject* o) { return qobject_cast<QMenu*>(o); });
        return (item->*receivers)(SIGNAL(triggered(bool))) > menus;
    }
};

// Turns Qt's mnemonic markup into display text. Doubled ampersands are parked as \x01 while the
// single ones are removed, so "Cut && &Paste" becomes "Cut & Paste"; removing first would lose the
// literal one.
QString plainTitle(const QString& text)
{
    QString title = text;
    title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    title.remove(QLatin1Char('&'));
    title.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return title;
}

// The item's own tooltip; Qt answers the item's title when none was set.
QString ownToolTip(const QAction* item)
{
    const QString tip = item->toolTip();
    return tip == plainTitle(item->text()) ? QString() : tip;
}

// The keypad modifier is left out, so it plays no part when a pressed key is compared with a
// shortcut.
constexpr Qt::KeyboardModifiers equivalentModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The menu and its rows announce themselves with the menu and menu-item roles.
QAccessibleInterface* menuAccessibility(const QString&, QObject* object)
{
    // Neither class has Q_OBJECT, so their meta-object names are those of the Qt base classes and
    // only dynamic_cast tells them apart. Null leaves other objects to Qt's remaining factories.
    if (auto* view = dynamic_cast<EditorContextMenu::MenuView*>(object))
        return new QAccessibleWidget(view, QAccessible::PopupMenu);
    if (auto* button = dynamic_cast<EditorContextMenu::MenuButton*>(object))
        return new QAccessibleWidget(button, QAccessible::MenuItem, button->text());
    return nullptr;
}

// Runs its body once per process, on the first menu's construction and so before any row exists.
void installMenuAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(menuAccessibility);
        return true;
    }();
    (void)installed;
}

} // namespace

EditorContextMenu::MenuButton::MenuButton(EditorContextMenu* owner, const QString& title)
    : owner(owner)
{
    setText(title);
    // Clicking a row leaves the keyboard focus on the MenuView, which is where the keys are
    // handled.
    setFocusPolicy(Qt::NoFocus);
    QFont font = this->font();
    font.setPointSizeF(13);
    setFont(font);
}

void EditorContextMenu::MenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection is looked up by index on each paint, so moving it takes only a new selected_ and a
    // repaint. A row from a replaced level is no longer in buttons() and paints unselected.
    const bool isSelected = owner && owner->selected() >= 0
        && owner->selected() < static_cast<int>(owner->buttons().size()) && owner->buttons()[owner->selected()] == this;
    if (isSelected) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.18f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, accent);
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Drawn without Qt::TextShowMnemonic, so an ampersand kept by plainTitle() appears as it is.
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void EditorContextMenu::MenuButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!owner || !isEnabled())
        return;
    const auto& rows = owner->buttons_;
    // A row of a replaced level may still exist until its deferred deletion; it is not found here
    // and leaves the selection alone.
    const auto at = std::find(rows.begin(), rows.end(), this);
    if (at == rows.end())
        return;
    owner->selected_ = static_cast<int>(at - rows.begin());
    owner->updateHighlight();
}

EditorContextMenu::MenuView::MenuView(EditorContextMenu* owner)
    : owner(owner)
{
    setFocusPolicy(Qt::StrongFocus);
}

bool EditorContextMenu::MenuView::event(QEvent* event)
{
    // Claim a matching key equivalent before application shortcuts see it.
    if (event->type() == QEvent::ShortcutOverride && owner
        && owner->matchingKeyEquivalent(static_cast<QKeyEvent*>(event))) {
        // Once the override is accepted, Qt delivers the key as an ordinary press, and
        // keyPressEvent() then triggers the item.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void EditorContextMenu::MenuView::keyPressEvent(QKeyEvent* event)
{
    // Key equivalents go first, so an item whose shortcut is Ctrl+Down wins over the arrow's usual
    // step.
    if (owner && (owner->performKeyEquivalent(event) || owner->keyDown(event)))
        return;
    QWidget::keyPressEvent(event);
}

EditorContextMenu::EditorContextMenu(QMenu* menu)
    : rootMenu_(menu)
    , view_(std::make_unique<MenuView>(this))
    , backItem_(new QAction(this))
{
    installMenuAccessibility();
    const QPointer<EditorContextMenu> self(this);
    popup_.onDismiss = [self] {
        if (self)
            self->announce(false);
    };
}

EditorContextMenu::~EditorContextMenu()
{
    // Close while everything the dismissal announces is still alive.
    popup_.dismiss();
    // view_ is declared after popup_ and so destroyed before it, while `self` stays set until the
    // QObject base goes. Clearing the callback keeps the popup's own destruction from announcing
    // on a view that is gone.
    popup_.onDismiss = nullptr;
}

void EditorContextMenu::announce(bool opened)
{
    // Repeated dismissals post a single end, and a menu that never opened posts none.
    if (opened == announcedOpen_)
        return;
    announcedOpen_ = opened;
    AccessibilityNotifier::post(view_.get(), opened ? QAccessible::PopupMenuStart : QAccessible::PopupMenuEnd);
}

bool EditorContextMenu::isBackRow(int row) const
{
    return row >= 0 && row < static_cast<int>(items_.size()) && items_[row] == backItem_;
}

void EditorContextMenu::show(QWidget* source, QRectF rect)
{
    source_ = source;
    path_.clear();
    if (!rootMenu_)
        return;
    // Built before the popup is shown, because build() sets the content size the popup is given.
    build(rootMenu_);
    popup_.content = view_.get();
    popup_.show(source, rect);
    // If the popup did not open, focus stays where it was and no opening is announced.
    if (!popup_.isShown())
        return;
    view_->setFocus(Qt::PopupFocusReason);
    announce(true);
}

void EditorContextMenu::build(QMenu* menu)
{
    // Let the menu's owner bring enabling, titles and tooltips up to date.
    emit menu->aboutToShow();
    currentMenu_ = menu;
    // A row may be rebuilding the level from inside its own click.
    for (QWidget* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden at once because deleteLater() waits for the event loop. Going through the view's
        // children also catches the separator lines, which buttons_ does not hold.
        child->hide();
        child->deleteLater();
    }
    buttons_.clear();
    items_.clear();
    // Running top edge with 4 points of padding above and below the rows. Two rows with a
    // separator between them end at 4 + 26 + 8 + 26 = 64, which makes the view 68 high.
    int y = 4;
    if (!path_.empty())
        addRow(tr("‹ Back"), nullptr, y);
    for (QAction* item : menu->actions()) {
        if (!item->isVisible())
            continue;
        if (item->isSeparator()) {
            auto* line = new QFrame(view_.get());
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setGeometry(6, y + 3, menuWidth - 12, 1);
            line->show();
            y += 8;
            continue;
        }
        addRow(plainTitle(item->text()) + (item->menu() ? QStringLiteral("  ›") : QString()), item, y);
    }
    view_->setFixedSize(menuWidth, y + 4);
    popup_.contentSize = QSizeF(menuWidth, y + 4);
    // The first enabled row starts selected; in a submenu that is the Back row. With no enabled
    // row the index stays 0, and keyDown() checks enabling before Return acts on it.
    selected_ = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->isEnabled()) {
            selected_ = static_cast<int>(i);
            break;
        }
    }
    updateHighlight();
    popup_.reposition();
}

// Appends one row to both vectors and moves `y` past it. A null `item` means the Back row.
void EditorContextMenu::addRow(const QString& title, QAction* item, int& y)
{
    auto* button = new MenuButton(this, title);
    button->setParent(view_.get());
    button->setGeometry(4, y, menuWidth - 8, rowHeight);
    // The index this row gets in both vectors; the click handler keeps it, so nothing may be
    // inserted ahead of it later.
    const int row = static_cast<int>(buttons_.size());
    button->setEnabled(item ? item->isEnabled() : true);
    if (item)
        button->setToolTip(ownToolTip(item));
    connect(button, &QAbstractButton::clicked, this, [this, row] { choose(row); });
    // Needed when a level is rebuilt in an open popup: a child added to a visible widget stays
    // hidden until shown.
    button->show();
    buttons_.push_back(button);
    // backItem_ stands in for null, so code walking items_ can call each entry without a check.
    items_.push_back(item ? item : backItem_);
    y += rowHeight;
}

void EditorContextMenu::updateHighlight()
{
    // All rows are repainted, since the one that just lost the selection is not remembered.
    for (MenuButton* button : buttons_)
        button->update();
    if (selected_ >= 0 && selected_ < static_cast<int>(buttons_.size()) && popup_.scrollArea())
        popup_.scrollArea()->ensureWidgetVisible(buttons_[selected_], 0, 0);
}

void EditorContextMenu::goBack()
{
    if (path_.empty())
        return;
    QPointer<QMenu> parent = path_.back();
    // Popped before build(): with one menu on the path it becomes empty, and the root level is
    // built without a Back row.
    path_.pop_back();
    build(parent ? parent.data() : rootMenu_.data());
}

void EditorContextMenu::choose(int row)
{
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return;
    QAction* item = items_[row];
    if (item->menu()) {
        // The level being left goes on the path first, so the submenu gets its Back row. build()
        // replaces items_, hence the return right after it.
        path_.push_back(currentMenu_ ? currentMenu_ : rootMenu_);
        build(item->menu());
        return;
    }
    if (item == backItem_) {
        goBack();
        return;
    }
    // An item without a listener does nothing and leaves the popup open.
    if (!item->isEnabled() || !TriggerListeners::any(item))
        return;
    // Dismissing and moving the focus can run other code that deletes the action, so it is held
    // weakly until it is triggered.
    const QPointer<QAction> chosen(item);
    // The order matters: the popup closes, the source gets the focus back, and only then does the
    // action run, so a handler that works on the focused widget finds the source.
    popup_.dismiss();
    if (source_ && source_->window())
        source_->setFocus(Qt::PopupFocusReason);
    if (chosen)
        chosen->trigger();
}

void EditorContextMenu::step(int by)
{
    const int count = static_cast<int>(buttons_.size());
    // Without an enabled row the loop below would never end, and with no rows at all it would
    // divide by zero.
    if (std::none_of(buttons_.begin(), buttons_.end(), [](MenuButton* b) { return b->isEnabled(); }))
        return;
    int row = selected_;
    // Skips disabled rows and wraps at both ends. With 5 rows, Up passes 4: from row 0 it reaches
    // row 4, from row 3 it gives 7 % 5 = 2. Steps of 1 and count - 1 pass through every row, so an
    // enabled one is found; another step size might miss it.
    do
        row = ((row + by) % count + count) % count;
    while (!buttons_[row]->isEnabled());
    selected_ = row;
    updateHighlight();
}

bool EditorContextMenu::keyDown(QKeyEvent* event)
{
    const int count = static_cast<int>(buttons_.size());
    const bool validRow = selected_ >= 0 && selected_ < count;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even when the row cannot be chosen, so it does not travel on to a
        // parent widget.
        if (validRow && buttons_[selected_]->isEnabled())
            choose(selected_);
        return true;
    case Qt::Key_Escape:
        // Closes the whole menu from any level; Left is the key that goes up one level.
        popup_.dismiss();
        return true;
    case Qt::Key_Left:
        goBack();
        return true;
    case Qt::Key_Right:
        // Right acts on submenu rows only and never triggers an action.
        if (validRow && items_[selected_]->menu())
            choose(selected_);
        return true;
    case Qt::Key_Down:
        step(1);
        return true;
    case Qt::Key_Up:
        step(count - 1);
        return true;
    default:
        return false;
    }
}

QAction* EditorContextMenu::matchingKeyEquivalent(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers held = event->modifiers() & equivalentModifiers;
    // A shortcut without a modifier, such as plain Delete, is not matched here.
    if (held == Qt::NoModifier || event->key() == 0 || event->key() == Qt::Key_unknown)
        return nullptr;
    // Searches the level on show only; of several items with the same shortcut the first enabled
    // one wins.
    for (QAction* item : items_) {
        if (item == backItem_ || !item->isEnabled() || item->shortcut().isEmpty())
            continue;
        // Only the first chord of a shortcut is compared.
        const QKeyCombination combination = item->shortcut()[0];
        if (combination.key() == event->key() && (combination.keyboardModifiers() & equivalentModifiers) == held)
            return item;
    }
    return nullptr;
}

bool EditorContextMenu::performKeyEquivalent(QKeyEvent* event)
{
    QAction* item = matchingKeyEquivalent(event);
    if (!item)
        return false;
    const auto at = std::find(items_.begin(), items_.end(), item);
    // Goes through choose() like a click, so a submenu's shortcut opens it in place. The key
    // counts as handled even if choose() finds no listener.
    choose(static_cast<int>(at - items_.begin()));
    return true;
}

} // namespace zav
