#pragma once

#include "formula/FormulaGrid.h"
#include "formula/FormulaValue.h"

#include <memory>
#include <variant>
#include <vector>

namespace zav {

// An evaluated expression or function argument: one value, or a block (a range).
class FormulaArgument {
public:
    FormulaArgument(FormulaValue value) : data_(std::move(value)) {}
    FormulaArgument(FormulaGrid grid) : data_(std::make_shared<const FormulaGrid>(std::move(grid))) {}
    // A block shared with its owner (a range read once per evaluation): copies stay cheap.
    FormulaArgument(std::shared_ptr<const FormulaGrid> grid) : data_(std::move(grid)) {}

    bool isRange() const { return data_.index() == 1; }
    const FormulaValue& value() const { return std::get<0>(data_); }
    const FormulaGrid& range() const { return *std::get<1>(data_); }
    const std::shared_ptr<const FormulaGrid>& sharedRange() const { return std::get<1>(data_); }

    // One value: a block must be one row holding one value, else FormulaError::value is thrown.
    FormulaValue scalar() const;
    // Every value, row by row.
    std::vector<FormulaValue> values() const;
    // A block; one value becomes a grid of one cell without styles.
    FormulaGrid grid() const;

    friend bool operator==(const FormulaArgument& a, const FormulaArgument& b)
    {
        if (a.isRange() != b.isRange())
            return false;
        return a.isRange() ? a.range() == b.range() : a.value() == b.value();
    }

private:
    std::variant<FormulaValue, std::shared_ptr<const FormulaGrid>> data_;
};

} // namespace zav
