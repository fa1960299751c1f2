#pragma once

#include <chrono>
#include <functional>

namespace zav {

// Runs work on the main thread after a pause on the monotonic clock. Tests replace it with a
// fake clock that they advance by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void after(std::chrono::milliseconds pause, std::function<void()> work);
    static Scheduler& main();
};

} // namespace zav
