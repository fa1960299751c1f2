#pragma once

#include "formula/FormulaNumber.h"
#include "formula/FormulaValue.h"

#include <optional>
#include <vector>

namespace zav {

// A block of values, row by row, with the number style of each value. `styles` may be shorter
// than `values` or empty: a missing entry means the general style.
struct FormulaGrid {
    // One row or column taken out for reordering, with the styles of its values.
    struct Line {
        std::vector<FormulaValue> values;
        std::vector<FormulaNumber::Style> styles;
        friend bool operator==(const Line&, const Line&) = default;
    };

    std::vector<std::vector<FormulaValue>> values;
    std::vector<std::vector<FormulaNumber::Style>> styles;

    std::size_t rowCount() const { return values.size(); }
    // The length of the first row (0 without rows).
    std::size_t width() const { return values.empty() ? 0 : values.front().size(); }
    bool isSingleValue() const { return values.size() == 1 && values.front().size() == 1; }
    FormulaNumber::Style styleAt(std::size_t row, std::size_t column) const;

    std::vector<Line> lines(bool byColumn) const;
    static FormulaGrid fromLines(const std::vector<Line>& lines, bool byColumn);
    std::vector<FormulaValue> column(std::size_t column) const;
    // The grid as one list when it is one row or one column.
    std::optional<std::vector<FormulaValue>> vector() const;

    friend bool operator==(const FormulaGrid&, const FormulaGrid&) = default;
};

} // namespace zav
