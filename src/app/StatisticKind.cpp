/*
 * Maps each statistic to its fixed text and back. The reverse lookup walks allCases, so a new kind
 * needs an entry there as well as a case in the switch.
 */
#include "app/StatisticKind.h"

#include "app/RawValues.h"

namespace zav {

QString StatisticKindValues::rawValue(StatisticKind value)
{
    switch (value) {
    case StatisticKind::words: return QStringLiteral("words");
    case StatisticKind::characters: return QStringLiteral("characters");
    case StatisticKind::lines: return QStringLiteral("lines");
    case StatisticKind::readingTime: return QStringLiteral("readingTime");
    }
    return {};
}

std::optional<StatisticKind> StatisticKindValues::fromRawValue(const QString& raw) { return caseForRawValue(allCases, rawValue, raw); }

} // namespace zav
