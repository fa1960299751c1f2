#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace zav {

// The twelve binary operators of the formula language, all left-associative.
enum class FormulaOperator {
    add, subtract, multiply, divide, power, concatenate,
    equal, notEqual, less, lessOrEqual, greater, greaterOrEqual,
};

inline constexpr std::array<FormulaOperator, 12> allFormulaOperators{
    FormulaOperator::add, FormulaOperator::subtract, FormulaOperator::multiply, FormulaOperator::divide,
    FormulaOperator::power, FormulaOperator::concatenate, FormulaOperator::equal, FormulaOperator::notEqual,
    FormulaOperator::less, FormulaOperator::lessOrEqual, FormulaOperator::greater, FormulaOperator::greaterOrEqual,
};

QString formulaOperatorText(FormulaOperator op);
// Comparisons 1, "&" 2, "+" "-" 3, "*" "/" 4, "^" 5.
int formulaOperatorPrecedence(FormulaOperator op);
// The operator whose text is exactly `text`.
std::optional<FormulaOperator> formulaOperatorFromText(QStringView text);
bool isComparison(FormulaOperator op);

} // namespace zav
