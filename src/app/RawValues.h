#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zav {

// The case whose raw value equals `raw` exactly (raw values are case-sensitive), if any.
template <typename Enum, std::size_t N>
std::optional<Enum> caseForRawValue(const std::array<Enum, N>& allCases, QString (*rawValue)(Enum), const QString& raw)
{
    for (Enum value : allCases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace zav
