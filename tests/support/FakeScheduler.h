/*
 * Keeps posted work with its due time on a clock that tests move by hand, so delays pass without
 * waiting.
 */
#pragma once

#include "platform/ui/Scheduler.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace zav::test {

// Work posted for later, run when the test moves its clock.
class FakeScheduler : public Scheduler {
public:
    void after(std::chrono::milliseconds pause, std::function<void()> work) override
    {
        pending.push_back({now + pause, std::move(work)});
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        // Taken out first, since work may call after() while the loop runs; what it posts waits
        // for the next advance, even with a zero pause.
        auto due = std::move(pending);
        pending.clear();
        for (auto& [at, work] : due) {
            if (at <= now)
                work();
            else
                pending.push_back({at, std::move(work)});
        }
    }
    std::chrono::milliseconds now{0};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
};

} // namespace zav::test
