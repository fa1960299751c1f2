#include "workspace/Workspace.h"

#include <QFileInfo>

namespace zav {

Workspace::Workspace(QObject* parent)
    : ObservableObject(parent)
    , wikiIndex(std::make_unique<WikiIndex>())
    , watcher_(std::make_unique<FolderWatcher>(QString()))
{
    connect(this, &ObservableObject::fieldChanged, this, [this](const QString& field) {
        if (field == QLatin1String(rootURL.name()))
            watchRoot();
    });
}

void Workspace::watchRoot()
{
    const std::optional<QUrl>& root = rootURL.get();
    const QString folder = root && root->isLocalFile() ? QFileInfo(root->toLocalFile()).absoluteFilePath() : QString();
    // The old watcher stops with its destruction, so nothing of the previous folder is reported.
    watcher_ = std::make_unique<FolderWatcher>(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    watcher_->onChange = [this] { emit folderChanged(); };
    watcher_->start();
}

} // namespace zav
