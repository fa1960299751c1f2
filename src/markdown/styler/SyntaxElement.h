#pragma once

#include "platform/TextRange.h"

#include <vector>

namespace zav {

// A construct of the text and the markup characters inside it. Markers are kept relative to
// the construct's start, so moving a cached element after an edit moves its markers with it.
struct SyntaxElement {
    TextRange elementRange;
    std::vector<TextRange> markerOffsets; // marker location minus element location, in recording order

    SyntaxElement() = default;
    // From absolute marker ranges.
    SyntaxElement(TextRange elementRange, const std::vector<TextRange>& markerRanges);

    // The markers as absolute ranges, in stored order.
    std::vector<TextRange> markerRanges() const;

    friend bool operator==(const SyntaxElement&, const SyntaxElement&) = default;
};

} // namespace zav
