#pragma once

#include "platform/text/AttributedString.h"

#include <vector>

namespace zav {

// A batch of attribute changes walked front to back: where each change starts and ends, and at
// each place the changes that cover it, in the order given (so a later change wins, as if each
// were made in turn).
class AttributeChangeSweep {
public:
    // Changes outside [0, length) are clamped; empty ones take no part.
    AttributeChangeSweep(const std::vector<AttributedString::AttributeChange>& changes, qsizetype length);

    bool isEmpty() const { return order_.empty(); }
    // Every start and end of a change, unsorted and possibly repeated.
    const std::vector<qsizetype>& edges() const { return edges_; }

    // Moves to `position` (never backwards): drops the changes ending at or before it and takes
    // those starting at or before it.
    void moveTo(qsizetype position);
    bool coversPosition() const { return !active_.empty(); }
    // Lays the changes covering the current place over `attributes`.
    void applyTo(AttributedString::SharedAttributes& attributes) const;

private:
    const std::vector<AttributedString::AttributeChange>& changes_;
    std::vector<TextRange> ranges_;
    std::vector<std::size_t> order_; // non-empty changes by start
    std::vector<qsizetype> edges_;
    std::vector<std::size_t> active_; // covering changes, in the order given
    std::size_t next_ = 0;            // into order_
};

} // namespace zav
