/*
 * Converts marker ranges between whole-text positions and offsets from the construct's start,
 * leaving lengths unchanged.
 */
#include "markdown/styler/SyntaxElement.h"

namespace zav {

SyntaxElement::SyntaxElement(TextRange elementRange, const std::vector<TextRange>& markerRanges)
    : elementRange(elementRange)
{
    // An element at 10 with a marker {12, 2} stores {2, 2}; moved to 15, it reports {17, 2}.
    markerOffsets.reserve(markerRanges.size());
    for (const TextRange& marker : markerRanges)
        markerOffsets.push_back({marker.location - elementRange.location, marker.length});
}

std::vector<TextRange> SyntaxElement::markerRanges() const
{
    std::vector<TextRange> result;
    result.reserve(markerOffsets.size());
    for (const TextRange& offset : markerOffsets)
        result.push_back({elementRange.location + offset.location, offset.length});
    return result;
}

} // namespace zav
