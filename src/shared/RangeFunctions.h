#pragma once

#include "platform/TextRange.h"

#include <vector>

namespace zav {

// The parts of `ranges` not covered by `removed`, by source range in location order and
// left to right within each. Pieces are neither merged nor de-duplicated.
std::vector<TextRange> subtractRanges(const std::vector<TextRange>& removed, const std::vector<TextRange>& ranges);

} // namespace zav
