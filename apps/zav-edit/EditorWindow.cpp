#include "EditorWindow.h"

#include "authorship/MarkdownAnnotations.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/quicklook/QuickLookHost.h"
#include "preview/PreviewThemeSelection.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTimer>

namespace zav {

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

// The permission bits of the file itself: the "user" flags describe what this process may do
// (everything, for root) and would add the owner's write bit back to a read-only note.
QFileDevice::Permissions filePermissions(const QString& path)
{
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & own;
}

} // namespace

EditorWindow::EditorWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent)
    , path_(QFileInfo(path).absoluteFilePath())
    , view_(new MarkdownTextView(this))
{
    setCentralWidget(view_);
    setWindowTitle(QFileInfo(path_).fileName() + QStringLiteral(" — zav-edit"));
    view_->documentBaseURL = QUrl::fromLocalFile(QFileInfo(path_).absolutePath());
    view_->setTextContainerInset(QSizeF(24, 16));
    view_->doCommandHook = [this](const QString& command) { return handleCommand(command); };
    // Wiki links complete with the names of the notes beside this one.
    view_->wikiCandidates = [folder = QFileInfo(path_).absolutePath()] {
        QStringList names;
        const QStringList notes = QDir(folder).entryList({QStringLiteral("*.md"), QStringLiteral("*.markdown")}, QDir::Files, QDir::Name);
        for (const QString& note : notes)
            names << QFileInfo(note).completeBaseName();
        return names;
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* saveAction = file->addAction(QStringLiteral("&Save"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] {
        QString error;
        if (save(&error))
            statusBar()->showMessage(QStringLiteral("Saved"), 2000);
        else
            statusBar()->showMessage(error);
    });
    file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    sourceModeAction_ = viewMenu->addAction(QStringLiteral("&Source Mode"));
    sourceModeAction_->setCheckable(true);
    sourceModeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(sourceModeAction_, &QAction::toggled, this,
        [this](bool source) { setMode(source ? EditorMode::source : EditorMode::preview); });

    connect(view_, &TextView::textChanged, this, [this] { restyle(false); });
    applyTheme();
}

void EditorWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

bool EditorWindow::open(QString* error)
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
        return false;
    }
    // Notes are UTF-8; anything else would be written back altered, so it is not opened. A
    // byte-order mark is no part of the text: it is remembered and written back on save.
    QByteArray bytes = file.readAll();
    hasByteOrderMark_ = bytes.startsWith(byteOrderMark);
    if (hasByteOrderMark_)
        bytes.remove(0, byteOrderMark.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        *error = QStringLiteral("cannot open %1: it is not UTF-8 text").arg(path_);
        return false;
    }
    const MarkdownAnnotations::Split split = MarkdownAnnotations::split(text);
    annotationTail_ = text.mid(split.body.size());
    view_->setPlainText(split.body);
    view_->setSelectedRange({0, 0});
    restyle(true);
    return true;
}

bool EditorWindow::save(QString* error)
{
    const QString text = view_->string();
    // A note made read-only is kept from a save by mistake (root could write it): the first save
    // is refused with a message, the next one writes it and leaves it read-only.
    const bool exists = QFileInfo::exists(path_);
    const QFileDevice::Permissions permissions = exists ? filePermissions(path_) : QFileDevice::Permissions();
    const bool readOnly = exists && !(permissions & QFileDevice::WriteOwner);
    if (readOnly && !readOnlyRefused_) {
        readOnlyRefused_ = true;
        *error = QStringLiteral("%1 is read-only; save again to write it anyway").arg(path_);
        return false;
    }
    readOnlyRefused_ = false;
    // The atomic save writes a new file in the note's place; it takes over the note's permissions
    // (the owner may write it while it is made, so the save works for the owner of a read-only note).
    if (readOnly)
        QFile::setPermissions(path_, permissions | QFileDevice::WriteOwner);
    const auto restorePermissions = [&] {
        if (exists)
            QFile::setPermissions(path_, permissions);
    };
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
        restorePermissions();
        return false;
    }
    if (hasByteOrderMark_)
        file.write(byteOrderMark);
    file.write((text + annotationTail_).toUtf8());
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
        restorePermissions();
        return false;
    }
    restorePermissions();
    // The saved state is an undo boundary.
    NotificationCenter::shared().post(MarkdownTextView::documentDidSaveNotification, text);
    if (!screenshotOnSave.isEmpty()) {
        // Written whole or not at all, so a reader never sees half a picture.
        QSaveFile shot(screenshotOnSave);
        if (shot.open(QIODevice::WriteOnly) && grab().save(&shot, "PNG"))
            shot.commit();
    }
    return true;
}

void EditorWindow::setMode(EditorMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    const QSignalBlocker blocker(sourceModeAction_);
    sourceModeAction_->setChecked(mode == EditorMode::source);
    restyle(true);
}

void EditorWindow::applyTheme()
{
    // Dark as the preview decides it: from the lightness of the system's window colour.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    const Theme theme = PreviewThemeSelection::quickLookTheme(dark);
    styler_.theme = theme;
    QPalette palette = view_->palette();
    if (const auto background = Theme::color(theme.colors.background))
        palette.setColor(QPalette::Base, *background);
    if (const auto text = Theme::color(theme.colors.text))
        palette.setColor(QPalette::Text, *text);
    view_->setPalette(palette);
    restyle(true);
}

void EditorWindow::restyle(bool force)
{
    // A composition in progress is styled when it is committed.
    if (view_->hasMarkedText())
        return;
    styler_.style(*view_, mode_, force);
    view_->setTypingAttributes(styler_.baseAttributes());
    scheduleCatchUp();
}

void EditorWindow::scheduleCatchUp()
{
    // A long note is styled around the view first; the rest follows in short turns of the
    // event loop, so typing never waits for the whole text.
    if (catchUpScheduled_ || styler_.unstyled.empty())
        return;
    catchUpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        catchUpScheduled_ = false;
        if (!view_->hasMarkedText() && styler_.catchUp(*view_, mode_, std::nullopt, std::chrono::milliseconds(8)))
            scheduleCatchUp();
    });
}

bool EditorWindow::handleCommand(const QString& command)
{
    // Return continues lists and quotes, as the editor's command handling does.
    if (command == u"insertNewline" && view_->selectedRange().length == 0) {
        if (const auto edit = MarkdownFormatting::continueBlockOnReturn(view_->string(), view_->selectedRange().location)) {
            view_->applyEdit(*edit);
            return true;
        }
    }
    return false;
}

} // namespace zav
