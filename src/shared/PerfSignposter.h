#pragma once

#include "platform/Signposter.h"

namespace zav {

// The one process-wide signposter (subsystem "com.zav.perf", points-of-interest category),
// created on first use and never released.
Signposter& perfSignposter();

// Ends an interval begun on perfSignposter().
void endPerfInterval(const QString& name, const Signposter::IntervalState& state);

// Begins an interval on perfSignposter() and ends it when the scope ends.
class PerfInterval {
public:
    explicit PerfInterval(QString name);
    ~PerfInterval();
    PerfInterval(const PerfInterval&) = delete;
    PerfInterval& operator=(const PerfInterval&) = delete;

private:
    QString name_;
    Signposter::IntervalState state_;
};

} // namespace zav
