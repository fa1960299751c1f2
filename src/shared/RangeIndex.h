#pragma once

#include "platform/TextRange.h"

#include <cstdint>
#include <vector>

namespace zav {

// A sorted interval index over UTF-16 ranges: which of them overlap a given range, by binary search.
class RangeIndex {
public:
    RangeIndex() = default;
    explicit RangeIndex(const std::vector<TextRange>& ranges);

    // Ascending indices (into the list the index was built from) of the ranges overlapping (location, length).
    std::vector<std::int64_t> query(std::int64_t location, std::int64_t length) const;
    bool intersects(std::int64_t location, std::int64_t length) const;

    const std::vector<std::int64_t>& starts() const { return starts_; }
    const std::vector<std::int64_t>& ends() const { return ends_; }
    const std::vector<std::int64_t>& positions() const { return positions_; }
    const std::vector<std::int64_t>& reach() const { return reach_; }
    bool isEmpty() const { return starts_.empty(); }

    // Follows a splice of the list the index was built from: its items [from, oldEnd) became
    // `fresh`, and the items behind moved by `delta` in the text. Costs a pass over plain
    // numbers, not a sort. False (the index unchanged) when the index's order is not the list's
    // order there; the caller then builds it again.
    bool splice(std::size_t from, std::size_t oldEnd, const std::vector<TextRange>& fresh, std::int64_t delta);

private:
    std::size_t countStartingBefore(std::int64_t limit) const;

    std::vector<std::int64_t> starts_;
    std::vector<std::int64_t> ends_;
    std::vector<std::int64_t> positions_;
    std::vector<std::int64_t> reach_;
    bool inListOrder_ = true; // positions_ ascend
};

} // namespace zav
