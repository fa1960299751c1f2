#pragma once

// The function groups behind FormulaFunctions::call; internal to the function library.
#include "formula/FormulaFunctions.h"

namespace zav::FormulaFunctions {

// Ends the formula being evaluated with `error`.
[[noreturn]] inline void fail(FormulaError::Case error)
{
    throw FormulaError(error);
}

// A call with fewer than `low` or more than `high` arguments is "#VALUE!".
inline void requireCount(const Arguments& a, std::size_t low, std::size_t high)
{
    if (a.size() < low || a.size() > high)
        fail(FormulaError::value);
}

bool isTextFunction(const QString& name);
FormulaValue callText(const QString& name, const Arguments& arguments);

bool isLookupFunction(const QString& name);
FormulaValue callLookup(const QString& name, const Arguments& arguments, FormulaBook& book);

} // namespace zav::FormulaFunctions
