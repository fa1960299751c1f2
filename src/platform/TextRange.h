#pragma once

#include <QtGlobal>

#include <limits>

namespace zav {

// "No location": the platform's not-found marker for text positions.
inline constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

// A range of UTF-16 units of a text.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isFound() const { return location != NotFound; }
    constexpr bool contains(qsizetype position) const { return position >= location && position < end(); }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

inline constexpr TextRange NotFoundRange{NotFound, 0};

// The units two ranges share; where they share none, the empty range at the later start.
constexpr TextRange intersection(TextRange a, TextRange b)
{
    const qsizetype start = a.location > b.location ? a.location : b.location;
    const qsizetype end = a.end() < b.end() ? a.end() : b.end();
    return end > start ? TextRange{start, end - start} : TextRange{start, 0};
}

} // namespace zav
