/*
 * Test doubles that put time and highlighting answers in a test's hands. VirtualClock keeps timer
 * work until advance() reaches its due time and runs it on the caller's stack; FakeHighlighter
 * records each request with the clock's time and holds its completion until the test answers. Both
 * must share one clock for those times to be comparable with the timers.
 */
#pragma once

#include "editor/text/styling/LiveCodeColours.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace zav::test {

using namespace std::chrono_literals;

// A clock that moves only when a test advances it; due timers run in order of their due time.
class VirtualClock final : public LiveCodeColours::Timers {
public:
    std::chrono::milliseconds now{0};

    std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        pending_.push_back({next_, now + delay, std::move(work)});
        return next_++;
    }
    // An id that has already run or was never given out matches nothing, and the call does
    // nothing.
    void cancel(std::uint64_t id) override
    {
        std::erase_if(pending_, [&](const Pending& p) { return p.id == id; });
    }
    // With timers due at 10 and 30 ms and now at 0, advance(25ms) runs the first with now at 10,
    // leaves the second and ends with now at 25. Work started by a timer runs in the same call if
    // it falls due by the target.
    void advance(std::chrono::milliseconds by)
    {
        const auto target = now + by;
        while (true) {
            // Searched afresh each round, because the work just run may have started or cancelled
            // timers. Equal due times run in order of id, so first started runs first.
            auto due = std::min_element(pending_.begin(), pending_.end(),
                [](const Pending& a, const Pending& b) { return a.due < b.due || (a.due == b.due && a.id < b.id); });
            if (due == pending_.end() || due->due > target)
                break;
            now = due->due;
            // Taken out and erased before it runs: work may call start() or cancel(), which would
            // invalidate the iterator.
            auto work = std::move(due->work);
            pending_.erase(due);
            work();
        }
        now = target;
    }
    void advanceTo(std::chrono::milliseconds time) { advance(time - now); }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        std::uint64_t id;
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    std::vector<Pending> pending_;
    std::uint64_t next_ = 1;
};

// A highlighter that keeps every request until the test answers it.
class FakeHighlighter {
public:
    struct Request {
        QString theme;
        QString code;
        QString language;
        std::chrono::milliseconds at;
        LiveCodeColours::Completion done;
        bool answered = false;
    };

    explicit FakeHighlighter(std::shared_ptr<VirtualClock> clock)
        : clock_(std::move(clock))
    {
    }

    // The returned function holds a bare pointer to this object, which must stay in place for as
    // long as the function is used.
    LiveCodeColours::Highlight function()
    {
        return [this](const QString& theme, const QString& code, const QString& language,
                   LiveCodeColours::Completion done) {
            requests.push_back({theme, code, language, clock_->now, std::move(done)});
        };
    }

    // Every character coloured `colour`.
    static AttributedString coloured(const QString& code, const QColor& colour)
    {
        AttributedString result(code);
        result.setColor({0, code.size()}, colour);
        return result;
    }
    void answer(std::size_t index, const AttributedString& result)
    {
        Request& request = requests.at(index);
        // Set before the completion runs, so code reached from it already sees this request as
        // answered.
        request.answered = true;
        request.done(result);
    }
    void answerNothing(std::size_t index)
    {
        Request& request = requests.at(index);
        request.answered = true;
        request.done(std::nullopt);
    }
    void answerColoured(std::size_t index, const QColor& colour)
    {
        answer(index, coloured(requests.at(index).code, colour));
    }

    std::vector<Request> requests;

private:
    std::shared_ptr<VirtualClock> clock_;
};

} // namespace zav::test
