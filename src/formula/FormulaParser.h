#pragma once

#include "formula/FormulaExpression.h"

#include <QStringView>

namespace zav::FormulaParser {

// Formula text (with or without a leading "=") to an expression tree. Never fails: text that
// cannot be read, or that nests too deeply, gives the invalid expression with the parse error.
FormulaExpression parse(QStringView text);

} // namespace zav::FormulaParser
