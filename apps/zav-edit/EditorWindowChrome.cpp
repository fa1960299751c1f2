// The controls around the caret and the pointer: the editor controller and its formatting bar,
// the code fence bar, the image resize handle and the wiki peek. The coordinator places and
// dismisses them; the window makes them, keeps their settings and opens what they ask for.
#include "EditorWindow.h"

#include "editor/commands/CodeFenceBar.h"
#include "editor/commands/ImageResizeHandle.h"
#include "editor/commands/WikiPeek.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QStatusBar>

namespace zav {

void EditorWindow::wireChrome()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    const QString folder = noteFolder();

    controller_.textView = view_;
    controller_.exportContext.baseURL = QUrl::fromLocalFile(folder);
    controller_.exportContext.title = QFileInfo(path_).completeBaseName();
    controller_.exportContext.wikiResolve = [this](const QString& target) { return resolveWikiTarget(target); };
    controller_.onFollowWikiLink = [this](const WikiLink::Reference& reference) {
        if (const auto note = resolveWikiTarget(reference.target))
            openNoteWindow(*note);
    };
    c.controller = &controller_;

    formattingBar_ = std::make_unique<FormattingBarController>();
    formattingBar_->controller = &controller_;
    formattingBar_->isEnabled = settings_->formattingBar;
    connect(settings_, &ObservableObject::fieldChanged, this, [this] {
        formattingBar_->isEnabled = settings_->formattingBar;
        if (!formattingBar_->isEnabled)
            formattingBar_->hide();
    });
    c.formattingBar = formattingBar_.get();

    makeWikiPeek();
    c.onFollowWikiLink = controller_.onFollowWikiLink;

    c.codeFenceBar = new CodeFenceBar(view_->viewport());
    c.imageHandle = new ImageResizeHandle(view_->viewport());
    c.installChrome();
}

void EditorWindow::makeWikiPeek()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    auto peek = std::make_unique<WikiPeekController>(QUrl::fromLocalFile(noteFolder()));
    peek->resolve = [this](const QString& target) { return resolveWikiTarget(target); };
    peek->onOpen = [this](const WikiLink::Reference& reference) {
        if (const auto note = resolveWikiTarget(reference.target))
            openNoteWindow(*note);
    };
    if (wikiPeek_) {
        peek->theme = wikiPeek_->theme;
        peek->dark = wikiPeek_->dark;
    }
    c.wikiPeek = peek.get();
    wikiPeek_ = std::move(peek);
}

void EditorWindow::applyChromeTheme(const Theme& theme)
{
    controller_.exportContext.theme = theme;
    if (formattingBar_)
        formattingBar_->theme = theme;
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    if (wikiPeek_) {
        wikiPeek_->theme = theme;
        wikiPeek_->dark = dark;
    }
    if (CodeFenceBar* bar = coordinator_->codeFenceBar) {
        QColor fill = view_->palette().color(QPalette::Base);
        fill = dark ? fill.lighter(130) : fill.darker(108);
        bar->fill = fill;
        bar->update();
    }
}

std::optional<QUrl> EditorWindow::resolveWikiTarget(const QString& target) const
{
    if (target.isEmpty())
        return std::nullopt;
    const QDir folder(noteFolder());
    for (const QString& name : {target, target + QStringLiteral(".md"), target + QStringLiteral(".markdown")}) {
        const QFileInfo note(folder.filePath(name));
        // Only notes beside this one, never a path that climbs out of its folder.
        if (note.isFile() && note.absoluteDir() == folder)
            return QUrl::fromLocalFile(note.absoluteFilePath());
    }
    return std::nullopt;
}

void EditorWindow::openNoteWindow(const QUrl& note)
{
    // A window's own settings die with it; only shared ones are handed on.
    auto* window = new EditorWindow(note.toLocalFile(), nullptr, settings_ == &ownSettings_ ? nullptr : settings_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->opener_ = this;
    QString error;
    if (!window->open(&error)) {
        statusBar()->showMessage(error);
        delete window;
        return;
    }
    // The note comes in a window of this one's size, beside it: on its right where the screen
    // has room, else on its left, else a step down and to the right over it.
    window->resize(size());
    const QRect frame = frameGeometry();
    const QRect area = screen() ? screen()->availableGeometry() : frame;
    const QRect right = frame.translated(frame.width(), 0), left = frame.translated(-frame.width(), 0);
    window->move(area.contains(right) ? right.topLeft()
            : area.contains(left)     ? left.topLeft()
                                      : frame.topLeft() + QPoint(32, 32));
    window->show();
    // The note the person asked for takes the keys; without a window manager to give them, they
    // would stay with this window, under the new one.
    window->activateWindow();
}

void EditorWindow::wireContextMenuKey()
{
    // Linux desktops take Shift+F10 for the Menu key, which Qt maps alone. What has the focus
    // gets the Menu key (a table's grid opens its menu on it); what does not take it gets the
    // keyboard's context menu event at its caret, as the window system sends for the Menu key.
    auto* menuKey = new QAction(QStringLiteral("Context Menu"), this);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != this)
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        if (press.isAccepted())
            return;
        const QPoint caret = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, caret, target->mapToGlobal(caret));
        QApplication::sendEvent(target, &menu);
    });
}

} // namespace zav
