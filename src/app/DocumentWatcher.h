#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace zav {

// Tells the owner of an open document that its file changed on disk. Change reports arrive on
// the watcher's own thread and each one becomes one `onChange` run on the main thread, in order.
// The file's folder is watched too, so a file replaced, deleted or made (again) is reported; a
// report may then also come from a change of another entry of the folder.
class DocumentWatcher : public QObject {
    Q_OBJECT
public:
    DocumentWatcher(QString presentedItemPath, std::function<void()> onChange, QObject* parent = nullptr);
    ~DocumentWatcher() override;

    const QString& presentedItemPath() const { return path_; }
    QThread* presentedItemOperationQueue() const { return queue_.get(); }

    // Called on the watcher's thread for every change of the file.
    void presentedItemDidChange();

private:
    class Presenter;
    QString path_;
    std::shared_ptr<std::function<void()>> onChange_;
    std::unique_ptr<QThread> queue_;
    Presenter* presenter_ = nullptr; // lives on queue_
};

} // namespace zav
