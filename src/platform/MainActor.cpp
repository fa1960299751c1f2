#include "platform/MainActor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace zav {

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
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace zav
