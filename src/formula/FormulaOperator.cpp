/*
 * Maps each operator to its text and its binding strength. The text table is the single source for
 * both directions, since lookup by text compares against the output of formulaOperatorText.
 * Comparison is defined through precedence, so the two must change together.
 */
#include "formula/FormulaOperator.h"

namespace zav {

QString formulaOperatorText(FormulaOperator op)
{
    switch (op) {
    case FormulaOperator::add: return QStringLiteral("+");
    case FormulaOperator::subtract: return QStringLiteral("-");
    case FormulaOperator::multiply: return QStringLiteral("*");
    case FormulaOperator::divide: return QStringLiteral("/");
    case FormulaOperator::power: return QStringLiteral("^");
    case FormulaOperator::concatenate: return QStringLiteral("&");
    case FormulaOperator::equal: return QStringLiteral("=");
    case FormulaOperator::notEqual: return QStringLiteral("<>");
    case FormulaOperator::less: return QStringLiteral("<");
    case FormulaOperator::lessOrEqual: return QStringLiteral("<=");
    case FormulaOperator::greater: return QStringLiteral(">");
    case FormulaOperator::greaterOrEqual: return QStringLiteral(">=");
    }
    // Reached only for a value outside the enum; having no default lets compilers warn when a new
    // operator lacks a text.
    return {};
}

int formulaOperatorPrecedence(FormulaOperator op)
{
    switch (op) {
    case FormulaOperator::add:
    case FormulaOperator::subtract: return 3;
    case FormulaOperator::multiply:
    case FormulaOperator::divide: return 4;
    case FormulaOperator::power: return 5;
    case FormulaOperator::concatenate: return 2;
    // The six comparisons land here. A new operator without its own case would also get 1, and
    // isComparison would then accept it.
    default: return 1;
    }
}

std::optional<FormulaOperator> formulaOperatorFromText(QStringView text)
{
    for (const auto op : allFormulaOperators) {
        if (formulaOperatorText(op) == text)
            return op;
    }
    return std::nullopt;
}

bool isComparison(FormulaOperator op)
{
    return formulaOperatorPrecedence(op) == 1;
}

} // namespace zav
