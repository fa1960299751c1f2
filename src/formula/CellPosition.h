#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace zav {

// One cell of a table grid: row 0 is the header row, row n is body row n; columns from 0.
// The formula engine keys its maps by it; the table model names it MarkdownTable::CellPosition.
struct CellPosition {
    qint64 row = 0;
    qint64 column = 0;

    friend constexpr bool operator==(const CellPosition&, const CellPosition&) = default;
    friend constexpr auto operator<=>(const CellPosition&, const CellPosition&) = default;
};

} // namespace zav

template <>
struct std::hash<zav::CellPosition> {
    std::size_t operator()(const zav::CellPosition& p) const noexcept
    {
        const auto h = std::hash<qint64>{};
        return h(p.row) * 1000003u ^ h(p.column);
    }
};
