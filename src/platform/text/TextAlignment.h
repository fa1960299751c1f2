#pragma once

#include <Qt>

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

// The alignment Qt's text layout uses for it (natural reads left to right here).
constexpr Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::right:
        return Qt::AlignRight;
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::justified:
        return Qt::AlignJustify;
    case TextAlignment::left:
    case TextAlignment::natural:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace zav
