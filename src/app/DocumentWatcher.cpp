#include "app/DocumentWatcher.h"

#include "platform/MainActor.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

namespace zav {

// Watches the file, and its folder, on the watcher's thread. A file replaced by renaming another
// over it, deleted, or written again after a deletion loses its own watch; its folder sees all three.
class DocumentWatcher::Presenter : public QObject {
public:
    Presenter(DocumentWatcher* owner, QString path)
        : owner_(owner)
        , path_(std::move(path))
    {
    }

    void start()
    {
        watcher_ = new QFileSystemWatcher(this);
        const auto changed = [this] {
            watchFile();
            owner_->presentedItemDidChange();
        };
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
        watcher_->addPath(QFileInfo(path_).absolutePath());
        watchFile();
    }

private:
    // A file written by renaming a new one over it is another file: the watch is renewed.
    void watchFile()
    {
        if (!watcher_->files().contains(path_) && QFileInfo::exists(path_))
            watcher_->addPath(path_);
    }

    DocumentWatcher* owner_;
    QString path_;
    QFileSystemWatcher* watcher_ = nullptr;
};

DocumentWatcher::DocumentWatcher(QString presentedItemPath, std::function<void()> onChange, QObject* parent)
    : QObject(parent)
    , path_(std::move(presentedItemPath))
    , onChange_(std::make_shared<std::function<void()>>(std::move(onChange)))
    , queue_(std::make_unique<QThread>())
{
    presenter_ = new Presenter(this, path_);
    presenter_->moveToThread(queue_.get());
    connect(queue_.get(), &QThread::finished, presenter_, &QObject::deleteLater);
    queue_->start();
    QMetaObject::invokeMethod(presenter_, [p = presenter_] { p->start(); }, Qt::BlockingQueuedConnection);
}

DocumentWatcher::~DocumentWatcher()
{
    queue_->quit();
    queue_->wait();
}

void DocumentWatcher::presentedItemDidChange()
{
    // The run holds the callback itself, so a report still queued after the watcher is gone runs safely.
    postToMain([onChange = onChange_] {
        if (*onChange)
            (*onChange)();
    });
}

} // namespace zav
