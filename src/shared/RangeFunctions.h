#pragma once

#include "platform/TextRange.h"

#include <vector>

namespace zav {

// The units two ranges share; where they share none, the empty range at the later start.
constexpr TextRange intersection(TextRange a, TextRange b)
{
    const qsizetype start = a.location > b.location ? a.location : b.location;
    const qsizetype end = a.end() < b.end() ? a.end() : b.end();
    return end > start ? TextRange{start, end - start} : TextRange{start, 0};
}

// The parts of `ranges` not covered by `removed`, by source range in location order and
// left to right within each. Pieces are neither merged nor de-duplicated.
std::vector<TextRange> subtractRanges(const std::vector<TextRange>& removed, const std::vector<TextRange>& ranges);

} // namespace zav
