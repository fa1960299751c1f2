#include "app/DocumentWatcher.h"

#include "platform/MainActor.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

namespace zav {

// Watches the file on the watcher's thread.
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
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
            // Saving by writing a new file and renaming it over the old one drops the watch: renew it.
            if (!watcher_->files().contains(path_) && QFileInfo::exists(path_))
                watcher_->addPath(path_);
            owner_->presentedItemDidChange();
        });
        watcher_->addPath(path_);
    }

private:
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
