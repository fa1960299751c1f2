/*
 * Finds, for positions visited in ascending order, which changes of a batch cover each one, and
 * lays them over a set of attributes. The constructor sorts the changes by start, moveTo keeps the
 * covering set current, and applyTo reads it. The batch is held by reference and must outlive the
 * sweep.
 */
#include "platform/text/AttributeChangeSweep.h"

#include <algorithm>

namespace zav {

AttributeChangeSweep::AttributeChangeSweep(const std::vector<AttributedString::AttributeChange>& changes,
                                           qsizetype length)
    : changes_(changes)
{
    ranges_.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Empty ranges are stored too, so that one index serves both changes_ and ranges_.
        ranges_.push_back(clampedRange(changes[i].range, length));
        if (ranges_[i].length == 0)
            continue;
        order_.push_back(i);
        edges_.push_back(ranges_[i].location);
        edges_.push_back(ranges_[i].end());
    }
    std::stable_sort(order_.begin(), order_.end(),
        [&](std::size_t a, std::size_t b) { return ranges_[a].location < ranges_[b].location; });
}

void AttributeChangeSweep::moveTo(qsizetype position)
{
    std::erase_if(active_, [&](std::size_t c) { return ranges_[c].end() <= position; });
    while (next_ < order_.size() && ranges_[order_[next_]].location <= position) {
        const std::size_t c = order_[next_++];
        // A change that a long move skips entirely is consumed without becoming active.
        if (ranges_[c].end() > position)
            active_.insert(std::upper_bound(active_.begin(), active_.end(), c), c);
    }
}

void AttributeChangeSweep::applyTo(AttributedString::SharedAttributes& attributes) const
{
    if (active_.empty())
        return;
    attributes.update([&](AttributedString::Attributes& target) {
        for (const std::size_t c : active_) {
            target.add(*changes_[c].added);
            for (const QString& name : changes_[c].removed)
                target.remove(name);
        }
    });
}

} // namespace zav
