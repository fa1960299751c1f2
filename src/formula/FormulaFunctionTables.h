#pragma once

// The function groups behind FormulaFunctions::call; internal to the function library.
#include "formula/FormulaFunctions.h"

namespace zav::FormulaFunctions {

bool isTextFunction(const QString& name);
FormulaValue callText(const QString& name, const Arguments& arguments);

bool isLookupFunction(const QString& name);
FormulaValue callLookup(const QString& name, const Arguments& arguments, FormulaBook& book);

} // namespace zav::FormulaFunctions
