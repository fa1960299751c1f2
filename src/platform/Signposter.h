#pragma once

#include "platform/QtHash.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zav {

// A low-overhead interval tracer standing in for the platform's signposts. Intervals are kept
// in process (per-name totals and a bounded list of recent events) so tests and benchmarks can read them.
class Signposter {
public:
    struct IntervalState {
        std::uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> ended;
        std::chrono::steady_clock::time_point begun;
    };

    struct Event {
        enum class Kind { Begin, End };
        Kind kind;
        QString name;
        std::uint64_t id;
        QString message; // "[Error] Interval already ended" on a second end of one state
    };

    struct Totals {
        std::int64_t count = 0;
        std::int64_t totalNanoseconds = 0;
        std::int64_t maxNanoseconds = 0;
    };

    static constexpr std::size_t recentEventLimit = 4096;

    Signposter(QString subsystem, QString category);

    const QString& subsystem() const { return subsystem_; }
    const QString& category() const { return category_; }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    IntervalState beginInterval(const QString& name);
    void endInterval(const QString& name, const IntervalState& state);

    std::vector<Event> recentEvents() const;
    Totals totals(const QString& name) const;
    void clear();

private:
    void record(Event event);

    QString subsystem_;
    QString category_;
    std::atomic<bool> enabled_{true};
    std::atomic<std::uint64_t> nextId_{1};
    mutable std::mutex mutex_;
    std::vector<Event> recent_;
    std::size_t recentStart_ = 0;
    std::unordered_map<QString, Totals> totals_;
};

} // namespace zav
