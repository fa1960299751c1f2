/*
 * Sorts a clicked address into one of three paths: refused, opened at once, or opened after a
 * question. For files, open checks what is on disk and picks both the question and the target,
 * which for a program is its folder. The question goes through a replaceable confirmation, with a
 * message box when none is set, and LinkConfirmationScope swaps that confirmation for a while.
 */
#include "platform/ui/LinkOpener.h"

#include "platform/MainActor.h"
#include "platform/ui/KeyWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>

namespace zav {

namespace {

bool askWithMessageBox(const QString& question)
{
    // Read before the box opens, since the box itself then becomes the active window. It may be
    // null; the box then has no parent.
    QWidget* window = QApplication::activeWindow();
    const auto answer = KeyWindow::afterQuestion(window, [&] {
        return QMessageBox::question(window, QObject::tr("Open Link"), question, QMessageBox::Open | QMessageBox::Cancel,
            QMessageBox::Cancel);
    });
    // Cancel is the default button, so only an explicit Open counts as a yes.
    return answer == QMessageBox::Open;
}

// Kinds of file that start a program when the system opens them, whatever their permissions
// (the file may sit on a disk that marks everything executable, or nothing).
const QSet<QString>& programSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("app"), QStringLiteral("appimage"), QStringLiteral("bat"), QStringLiteral("bin"),
        QStringLiteral("cmd"), QStringLiteral("com"), QStringLiteral("command"), QStringLiteral("cpl"),
        QStringLiteral("deb"), QStringLiteral("desktop"), QStringLiteral("dmg"), QStringLiteral("exe"),
        QStringLiteral("jar"), QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("ksh"),
        QStringLiteral("lnk"), QStringLiteral("msi"), QStringLiteral("pif"), QStringLiteral("pkg"),
        QStringLiteral("ps1"), QStringLiteral("py"), QStringLiteral("rpm"), QStringLiteral("run"),
        QStringLiteral("scr"), QStringLiteral("sh"), QStringLiteral("vbs"), QStringLiteral("workflow"),
        QStringLiteral("wsf"),
    };
    return suffixes;
}

QString shown(const QUrl& url)
{
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toDisplayString();
}

} // namespace

LinkOpener::LinkOpener() = default;

LinkOpener::LinkOpener(Confirmation confirmation)
    : confirmation_(std::move(confirmation))
{
}

LinkOpener& LinkOpener::shared()
{
    static LinkOpener opener;
    return opener;
}

void LinkOpener::setConfirmation(Confirmation confirmation)
{
    confirmation_ = std::move(confirmation);
}

bool LinkOpener::confirm(const QString& question) const
{
    return confirmation_ ? confirmation_(question) : askWithMessageBox(question);
}

bool LinkOpener::opensAtOnce(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool LinkOpener::isProgram(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Only the last suffix counts, in lower case: "Setup.EXE" gives "exe" and "notes.txt.sh" gives
    // "sh".
    if (programSuffixes().contains(info.suffix().toLower()))
        return true; // an application bundle is a folder, the rest are files
    // The isFile check matters because folders usually carry the execute permission too, and would
    // otherwise pass for programs.
    return info.isFile() && info.isExecutable();
}

LinkOpener::Outcome LinkOpener::open(const QUrl& url)
{
    assertMainActor("LinkOpener::open");
    // An address without a scheme, such as "notes.txt", fails here: nothing says whether it is a
    // file or a web address.
    if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty())
        return Outcome::failed;
    if (opensAtOnce(url))
        return QDesktopServices::openUrl(url) ? Outcome::opened : Outcome::failed;

    QUrl target = url;
    QString question;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            return Outcome::failed;
        // Tested before isDir, because an application bundle is a folder: "Tool.app" would
        // otherwise be opened itself, which starts it.
        if (isProgram(path)) {
            // From here the opened target differs from the clicked address: for "/home/a/run.sh"
            // it is "/home/a".
            target = QUrl::fromLocalFile(info.absolutePath());
            question = QObject::tr("“%1” is a program and will not be run. Show the folder “%2” that holds it?")
                           .arg(shown(url), shown(target));
        } else if (info.isDir()) {
            question = QObject::tr("Show the folder “%1”?").arg(shown(url));
        } else {
            question = QObject::tr("Open the file “%1” with its default application?").arg(shown(url));
        }
    } else {
        question = QObject::tr("Open “%1” with the application registered for it?").arg(shown(url));
    }
    if (!confirm(question))
        return Outcome::declined;
    return QDesktopServices::openUrl(target) ? Outcome::opened : Outcome::failed;
}

// The earlier confirmation is copied before the new one replaces it. The opener is held by
// reference and must outlive the scope; nested scopes restore correctly when they end in reverse
// order.
LinkConfirmationScope::LinkConfirmationScope(LinkOpener::Confirmation confirmation, LinkOpener& opener)
    : opener_(opener)
    , saved_(opener.confirmation())
{
    opener_.setConfirmation(std::move(confirmation));
}

LinkConfirmationScope::~LinkConfirmationScope()
{
    opener_.setConfirmation(std::move(saved_));
}

} // namespace zav
