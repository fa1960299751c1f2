/*
 * Queues work as one-shot timers whose context is the application object, so pending work is
 * dropped once that object is gone.
 */
#include "platform/ui/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace zav {

void Scheduler::after(std::chrono::milliseconds pause, std::function<void()> work)
{
    QTimer::singleShot(pause, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
}

Scheduler& Scheduler::main()
{
    static Scheduler scheduler;
    return scheduler;
}

} // namespace zav
