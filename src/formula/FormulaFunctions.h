#pragma once

#include "formula/FormulaArgument.h"
#include "formula/FormulaExpression.h"
#include "formula/FormulaNumber.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zav {

class FormulaBook;

// The function library of the formula language: 60 callable functions (TRUE and FALSE are
// truth words, not functions) and the argument readers they share. Failures are thrown as
// FormulaError.
namespace FormulaFunctions {

using Arguments = std::vector<FormulaArgument>;

// The 60 callable names, alphabetical.
const QStringList& knownNames();
bool isKnownName(const QString& upperCaseName);
// FILTER, SORT, SORTBY, UNIQUE: their results spill.
bool isSpillingName(const QString& upperCaseName);
// Counts, lengths, positions and rates: never styled like their inputs.
bool isUnstyledResultName(const QString& upperCaseName);
// Functions whose result takes the style of the cells they pick.
bool isPickedStyleName(const QString& upperCaseName);

// Entry from the evaluator for every call that does not spill.
FormulaValue callSpecialForm(const QString& name, const std::vector<FormulaExpression>& arguments, FormulaBook& book);
// Runs a function on evaluated arguments.
FormulaValue call(const QString& name, const Arguments& arguments, FormulaBook& book);
// Entry from the evaluator for FILTER, SORT, SORTBY and UNIQUE.
FormulaGrid callSpilling(const QString& name, const std::vector<FormulaExpression>& arguments, FormulaBook& book);

// Argument readers.
double argumentNumber(const FormulaArgument& argument);
qint64 argumentInteger(const FormulaArgument& argument);
QString argumentText(const FormulaArgument& argument);
bool argumentBool(const FormulaArgument& argument);
qint64 optionalInteger(const Arguments& arguments, std::size_t position, qint64 fallback);
double optionalNumber(const Arguments& arguments, std::size_t position, double fallback);
bool optionalBool(const Arguments& arguments, std::size_t position, bool fallback);
std::optional<FormulaValue> valueArgument(const Arguments& arguments, std::size_t position);
std::vector<double> numbers(const Arguments& arguments);
qint64 numberArgument(const Arguments& arguments, std::size_t position, qint64 fallback);

// The style a TEXT format code asks for.
FormulaNumber::Style textFormat(const QString& format);

// Criteria, lookups and rates.
std::vector<FormulaValue> conditionalAggregate(const std::vector<const FormulaArgument*>& criteriaRanges,
                                               const Arguments& criteria, const FormulaArgument& values,
                                               FormulaBook& book);
double sumOrAverage(const QString& name, const std::vector<FormulaValue>& values);
std::optional<std::size_t> lookupPosition(const FormulaValue& value, const std::vector<FormulaValue>& vector, int mode);
std::optional<std::size_t> xlookupPosition(const FormulaValue& value, const std::vector<FormulaValue>& vector,
                                           qint64 matchMode, bool fromEnd);
std::optional<double> rate(double nper, double pmt, double pv, double fv, double type, double guess);
std::optional<double> irr(const std::vector<double>& values, double guess);

// Text helpers: the number of user-perceived characters, and the UTF-16 offsets where each starts.
std::vector<qsizetype> graphemeStarts(const QString& text);

} // namespace FormulaFunctions

} // namespace zav
