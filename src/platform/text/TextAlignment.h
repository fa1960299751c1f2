#pragma once

#include <cstdint>

namespace zav {

// Horizontal alignment of a paragraph. The raw values are the ones stored in documents and
// passed between areas (left 0, right 1, center 2, justified 3, natural 4).
enum class TextAlignment : std::int64_t {
    left = 0,
    right = 1,
    center = 2,
    justified = 3,
    natural = 4,
};

// The alignment for a raw value; unknown values read as natural.
constexpr TextAlignment textAlignment(std::int64_t raw)
{
    return raw >= 0 && raw <= 4 ? static_cast<TextAlignment>(raw) : TextAlignment::natural;
}

} // namespace zav
