#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace zav {

// How the indices of one axis (rows or columns) of a table move in one structural edit:
// entry i of `map` is the new index of old index i, or nothing when it was deleted.
// Indices past the end of `map` shift by the change in count.
struct IndexMap {
    std::vector<std::optional<qint64>> map;
    qint64 newCount = 0;

    static IndexMap inserting(qint64 index, qint64 count);
    static IndexMap deleting(qint64 index, qint64 count);
    static IndexMap moving(qint64 from, qint64 to, qint64 count);

    // The new index of one old index; nothing when it was deleted, is negative, or would
    // leave the range of the integer type.
    std::optional<qint64> mapIndex(qint64 index) const;

    // The new index of the first old index, walking from `from` towards `to` (both included),
    // that survives the edit; nothing when none does.
    std::optional<qint64> mapRange(qint64 from, qint64 to) const;

    friend bool operator==(const IndexMap&, const IndexMap&) = default;
};

} // namespace zav
