#pragma once

#include "platform/ui/ObservableObject.h"
#include "shared/FolderWatcher.h"
#include "workspace/FileNode.h"
#include "workspace/WikiIndex.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace zav {

// A folder of notes opened in the sidebar: its file tree, wiki index and folder watcher.
// Setting `rootURL` makes a new watcher for that folder (replacing the old one, which stops);
// changes below the folder, coalesced, arrive as folderChanged(). Scanning and indexing are
// driven by the embedding application. Main thread only.
class Workspace : public ObservableObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr);

    Observed<std::optional<QUrl>> rootURL{this, "rootURL"};
    Observed<std::vector<FileNode>> tree{this, "tree"};
    const std::unique_ptr<WikiIndex> wikiIndex;
    // Watches the folder of `rootURL`; a watcher of no folder (not watching) while none is set.
    const FolderWatcher& watcher() const { return *watcher_; }
    std::optional<QUrl> scopedURL; // the folder whose access is currently held

signals:
    // Something below the workspace folder changed on disk.
    void folderChanged();

private:
    void watchRoot();

    std::unique_ptr<FolderWatcher> watcher_;
};

} // namespace zav
