#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zav {

// Which statistic the status display shows; its identifier is its raw value. Stored and shown by its raw value.
enum class StatisticKind { words, characters, lines, readingTime };

namespace StatisticKindValues {
inline constexpr std::array<StatisticKind, 4> allCases{StatisticKind::words, StatisticKind::characters, StatisticKind::lines, StatisticKind::readingTime};
QString rawValue(StatisticKind value);
std::optional<StatisticKind> fromRawValue(const QString& raw);
} // namespace StatisticKindValues

} // namespace zav
