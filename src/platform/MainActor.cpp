/*
 * Hands work to the GUI thread's event loop and checks which thread is running. Ordinary work goes
 * through Qt's queued invocation, while work that may wait travels as a custom low-priority event
 * to a runner object. With no application object, both posting functions run the work at once in
 * the calling thread.
 */
#include "platform/MainActor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace zav {

namespace {

class QueuedWork : public QEvent {
public:
    explicit QueuedWork(std::function<void()> work) : QEvent(type()), work(std::move(work)) {}
    static QEvent::Type type()
    {
        // The static registers the event type once, on first use; posting and the runner's test
        // must see the same number.
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    std::function<void()> work;
};

// Receives queued work on the GUI thread; lives as long as the application.
class QueuedWorkRunner : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* event) override
    {
        if (event->type() != QueuedWork::type())
            return QObject::event(event);
        static_cast<QueuedWork*>(event)->work();
        return true;
    }
};

QObject* queuedWorkRunner(QCoreApplication* app)
{
    // The runner is the application's child and dies with it; QPointer then turns null, so a later
    // application gets a new runner.
    static QPointer<QObject> runner;
    if (!runner)
        runner = new QueuedWorkRunner(app);
    return runner;
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop yet: the creating thread counts as main.
    return app == nullptr || QThread::currentThread() == app->thread();
}

void assertMainActor(const char* where)
{
    if (!isMainThread()) {
        std::fprintf(stderr, "zav: %s must be used on the main thread\n", where);
        std::abort();
    }
}

void postToMain(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    // Using the application as context makes the work run in its thread, whichever thread posts
    // it.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void postToMainBehindPaints(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    // The runner is created on first use as a child of the application, and a QObject must share
    // its parent's thread.
    assertMainActor("postToMainBehindPaints");
    // The event queue takes ownership of the event; events of equal priority keep their posting
    // order.
    QCoreApplication::postEvent(queuedWorkRunner(app), new QueuedWork(std::move(work)), Qt::LowEventPriority);
}

} // namespace zav
