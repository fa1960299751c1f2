#pragma once

#include <QString>
#include <QThread>

#include <functional>

namespace zav {

// A serial work queue on its own thread: work items run one at a time, in submission order,
// always on the same thread (so thread-bound objects such as a JavaScript context stay valid).
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    // Runs every item already submitted, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);

private:
    QThread thread_;
    QObject* context_;
};

} // namespace zav
