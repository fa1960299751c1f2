#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace zav {

// Watches a folder tree for changes and calls `onChange` on the main thread, coalescing
// bursts of events. Main-thread bound; the watch stops no later than the watcher itself.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int coalesceMilliseconds = 100;

    explicit FolderWatcher(QString folder, QObject* parent = nullptr);
    ~FolderWatcher() override;

    std::function<void()> onChange;

    void start();
    void stop();
    bool isWatching() const { return watcher_ != nullptr; }
    const QString& folder() const { return folder_; }

private:
    void changed();
    void watchTree();

    QString folder_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* debounce_ = nullptr;
};

} // namespace zav
