/*
 * Times named intervals, keeping running totals per name and a bounded list of recent events. The
 * caller passes the state from beginInterval() back to endInterval(). Totals and events share one
 * mutex.
 */
#include "platform/Signposter.h"

namespace zav {

Signposter::Signposter(QString subsystem, QString category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category))
{
}

Signposter::IntervalState Signposter::beginInterval(const QString& name)
{
    // The id and start time are set even when recording is off. Copies of the state share the
    // ended flag, so ending one ends them all.
    IntervalState state{nextId_++, std::make_shared<std::atomic<bool>>(false), std::chrono::steady_clock::now()};
    if (enabled_)
        record({Event::Kind::Begin, name, state.id, {}});
    return state;
}

void Signposter::endInterval(const QString& name, const IntervalState& state)
{
    if (!enabled_)
        return;
    // The atomic exchange lets just one of several concurrent calls count the interval; a state
    // without a flag is treated as ended.
    const bool wasEnded = state.ended ? state.ended->exchange(true) : true;
    if (wasEnded) {
        record({Event::Kind::End, name, state.id, QStringLiteral("[Error] Interval already ended")});
        return;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - state.begun).count();
    {
        // This lock must be released before record(), which takes the same mutex.
        std::lock_guard lock(mutex_);
        auto& t = totals_[name];
        ++t.count;
        t.totalNanoseconds += nanos;
        t.maxNanoseconds = std::max<std::int64_t>(t.maxNanoseconds, nanos);
    }
    record({Event::Kind::End, name, state.id, {}});
}

void Signposter::record(Event event)
{
    std::lock_guard lock(mutex_);
    if (recent_.size() < recentEventLimit) {
        recent_.push_back(std::move(event));
        return;
    }
    // Once full, the oldest slot is overwritten. With a limit of 3, events 1 to 5 leave 4, 5, 3
    // and a start of 2, read back as 3, 4, 5.
    recent_[recentStart_] = std::move(event);
    recentStart_ = (recentStart_ + 1) % recentEventLimit;
}

std::vector<Signposter::Event> Signposter::recentEvents() const
{
    std::lock_guard lock(mutex_);
    std::vector<Event> ordered;
    ordered.reserve(recent_.size());
    for (std::size_t i = 0; i < recent_.size(); ++i)
        ordered.push_back(recent_[(recentStart_ + i) % recent_.size()]);
    return ordered;
}

Signposter::Totals Signposter::totals(const QString& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = totals_.find(name);
    return it == totals_.end() ? Totals{} : it->second;
}

void Signposter::clear()
{
    std::lock_guard lock(mutex_);
    recent_.clear();
    // Without this reset, refilled events would be read back starting from the middle.
    recentStart_ = 0;
    totals_.clear();
}

} // namespace zav
