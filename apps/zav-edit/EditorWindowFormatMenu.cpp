// The Format menu: the formatting bar's commands on the selection, with the keys writers know
// from other editors. Each item runs the editor controller's command, so a key formats exactly
// as the bar's button does (one undo step, the text's own authors).
#include "EditorWindow.h"

#include "editor/text/editing/MarkdownFormatting.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

namespace zav {

void EditorWindow::makeFormatMenu()
{
    formatMenu_ = menuBar()->addMenu(QStringLiteral("F&ormat"));
    const auto add = [this](const QString& title, const QKeySequence& key, std::function<void(EditorController&)> run) {
        QAction* action = formatMenu_->addAction(title);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
            // The commands act on the text's selection: a key meant for the find field or a
            // table's cell is not for them.
            if (QApplication::focusWidget() == view_)
                run(controller_);
        });
    };
    const auto inline_ = [](const QString& marker) {
        return [marker](EditorController& c) { c.toggleInline(marker); };
    };
    const auto linePrefix = [](const QString& prefix) {
        return [prefix](EditorController& c) {
            if (TextView* view = c.textView)
                c.apply(MarkdownFormatting::toggleLinePrefix(view->string(), view->selectedRange(), prefix));
        };
    };
    add(QStringLiteral("&Bold"), QKeySequence(Qt::CTRL | Qt::Key_B), inline_(QStringLiteral("**")));
    add(QStringLiteral("&Italic"), QKeySequence(Qt::CTRL | Qt::Key_I), inline_(QStringLiteral("*")));
    add(QStringLiteral("&Strikethrough"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_5), inline_(QStringLiteral("~~")));
    add(QStringLiteral("&Code"), QKeySequence(), inline_(QStringLiteral("`")));
    add(QStringLiteral("&Highlight"), QKeySequence(), inline_(QStringLiteral("==")));
    add(QStringLiteral("&Link"), QKeySequence(Qt::CTRL | Qt::Key_K), [](EditorController& c) {
        c.wrap(QStringLiteral("["), QStringLiteral("](url)"), QStringLiteral("link text"), 2, 3);
    });
    formatMenu_->addSeparator();
    for (int level = 1; level <= 6; ++level)
        add(QStringLiteral("Heading &%1").arg(level), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + level)),
            [level](EditorController& c) { c.setHeadingLevel(level); });
    add(QStringLiteral("&Paragraph"), QKeySequence(Qt::CTRL | Qt::Key_0), [](EditorController& c) { c.setHeadingLevel(0); });
    formatMenu_->addSeparator();
    add(QStringLiteral("&Quote"), QKeySequence(), linePrefix(QStringLiteral("> ")));
    add(QStringLiteral("&Numbered List"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7), linePrefix(QStringLiteral("1. ")));
    add(QStringLiteral("Bulleted Lis&t"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_8), linePrefix(QStringLiteral("- ")));
    add(QStringLiteral("T&ask List"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_9), linePrefix(QStringLiteral("- [ ] ")));

    // The controller publishes what lies under the caret after every caret move, before a key
    // can reach the menu's shortcuts.
    connect(&controller_, &ObservableObject::fieldChanged, this, [this] { updateFormatMenu(); });
    connect(formatMenu_, &QMenu::aboutToShow, this, [this] { updateFormatMenu(); });
    updateFormatMenu();
}

void EditorWindow::updateFormatMenu()
{
    if (!formatMenu_)
        return;
    // Markers typed into fenced code are code, not formatting.
    const TextView* view = controller_.textView;
    const bool applies = view && view->isEditable() && !controller_.fenceUnderCursor.get();
    for (QAction* action : formatMenu_->actions())
        action->setEnabled(applies);
}

} // namespace zav
