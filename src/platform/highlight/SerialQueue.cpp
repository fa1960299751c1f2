#include "platform/highlight/SerialQueue.h"

#include <QMetaObject>

namespace zav {

SerialQueue::SerialQueue(const QString& name)
    : context_(new QObject)
{
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    thread_.start();
}

SerialQueue::~SerialQueue()
{
    // Queued behind every pending item, so those run before the thread stops.
    QMetaObject::invokeMethod(context_, [this] { thread_.quit(); }, Qt::QueuedConnection);
    thread_.wait();
    delete context_;
}

void SerialQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

} // namespace zav
