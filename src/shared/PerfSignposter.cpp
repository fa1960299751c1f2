/*
 * Times scopes on one shared signposter: a PerfInterval begins an interval when built and ends it
 * with the same name and state when destroyed.
 */
#include "shared/PerfSignposter.h"

namespace zav {

Signposter& perfSignposter()
{
    static auto* signposter = new Signposter(QStringLiteral("com.zav.perf"), QStringLiteral("PointsOfInterest"));
    return *signposter;
}

void endPerfInterval(const QString& name, const Signposter::IntervalState& state) { perfSignposter().endInterval(name, state); }

// name_ is declared before state_, so it is already filled when beginInterval reads it.
PerfInterval::PerfInterval(QString name)
    : name_(std::move(name))
    , state_(perfSignposter().beginInterval(name_))
{
}

PerfInterval::~PerfInterval() { endPerfInterval(name_, state_); }

} // namespace zav
