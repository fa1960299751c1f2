/*
 * Turns file system events for a folder tree into one delayed callback. Each event restarts a
 * single-shot timer, whose timeout rescans the tree before it calls onChange, so new folders are
 * already watched when the callback runs. start() does nothing while watcher_ is set; stop()
 * clears it, so the watch can be started again.
 */
#include "shared/FolderWatcher.h"

#include "platform/MainActor.h"

#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QTimer>

namespace zav {

namespace {
// A folder tree deeper or wider than this is watched only in part; changes elsewhere go unseen.
constexpr int maxWatchedFolders = 2048;
} // namespace

FolderWatcher::FolderWatcher(QString folder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
    assertMainActor("FolderWatcher");
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::start()
{
    assertMainActor("FolderWatcher::start");
    if (watcher_ != nullptr)
        return;
    watcher_ = new QFileSystemWatcher(this);
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(coalesceMilliseconds);
    connect(debounce_, &QTimer::timeout, this, [this] {
        watchTree(); // new subfolders join the watch
        if (onChange)
            onChange();
    });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::changed);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FolderWatcher::changed);
    watchTree();
}

void FolderWatcher::stop()
{
    delete watcher_;
    watcher_ = nullptr;
    // Deleting the timer also drops a callback that is still waiting for its timeout.
    delete debounce_;
    debounce_ = nullptr;
}

void FolderWatcher::changed()
{
    // Restarting begins the 100 ms anew, so steady events closer together than that keep
    // postponing the callback.
    if (debounce_ != nullptr)
        debounce_->start();
}

void FolderWatcher::watchTree()
{
    QStringList folders{folder_};
    QDirIterator it(folder_, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The root folder counts towards the limit, which leaves room for 2047 subfolders.
    while (it.hasNext() && folders.size() < maxWatchedFolders)
        folders << it.next();
    const QStringList watched = watcher_->directories();
    QStringList added;
    for (const auto& f : folders) {
        if (!watched.contains(f))
            added << f;
    }
    if (!added.isEmpty())
        watcher_->addPaths(added);
}

} // namespace zav
