#pragma once

#include "formula/FormulaNumber.h"
#include "formula/FormulaValue.h"

namespace zav {

// The outcome of one cell: its value and the number style it displays in.
struct FormulaResult {
    FormulaValue value;
    FormulaNumber::Style style;
    friend bool operator==(const FormulaResult&, const FormulaResult&) = default;
};

} // namespace zav
