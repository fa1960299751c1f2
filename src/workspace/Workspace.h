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

// A folder of notes opened in the sidebar: its file tree, wiki index and watcher. Scanning,
// indexing and watching are driven by the embedding application.
class Workspace : public ObservableObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr)
        : ObservableObject(parent)
        , wikiIndex(std::make_unique<WikiIndex>())
        , watcher(std::make_unique<FolderWatcher>(QString()))
    {
    }

    Observed<std::optional<QUrl>> rootURL{this, "rootURL"};
    Observed<std::vector<FileNode>> tree{this, "tree"};
    const std::unique_ptr<WikiIndex> wikiIndex;
    const std::unique_ptr<FolderWatcher> watcher;
    std::optional<QUrl> scopedURL; // the folder whose access is currently held
};

} // namespace zav
