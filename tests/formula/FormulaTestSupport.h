/*
 * Gives GoogleTest readable text for formula values, errors, expressions and styles, and gives the
 * tests short builders for values. GoogleTest finds a PrintTo by argument-dependent lookup, so
 * each overload has to live in the namespace of the type it prints.
 */
#pragma once

#include "formula/FormulaExpression.h"
#include "formula/FormulaNumber.h"
#include "formula/FormulaValue.h"
#include "support/QtPrinters.h"

#include <QString>

#include <ostream>

// Readable failure messages for the engine's value types.
namespace zav {

inline void PrintTo(const FormulaError& e, std::ostream* os)
{
    *os << e.text().toStdString();
}

inline void PrintTo(const FormulaValue& v, std::ostream* os)
{
    // Text is quoted and kinds are named so that the number 5 and the text "5" look different in a
    // failure. Numbers use the stream's default six significant digits, so 1234567 shows as
    // 1.23457e+06.
    switch (v.kind()) {
    case FormulaValue::Kind::number: *os << "number " << v.numberValue(); break;
    case FormulaValue::Kind::text: *os << "text \"" << v.textValue().toStdString() << '"'; break;
    case FormulaValue::Kind::boolean: *os << (v.boolValue() ? "TRUE" : "FALSE"); break;
    case FormulaValue::Kind::error: *os << "error " << v.errorValue().text().toStdString(); break;
    case FormulaValue::Kind::empty: *os << "empty"; break;
    }
}

inline void PrintTo(const FormulaExpression& e, std::ostream* os)
{
    *os << "formula " << e.text().toStdString();
}

namespace FormulaNumber {
// Nested because Style belongs to this namespace; an overload one level up would not be found
// through it. A dash means that no number of decimals is set, which differs from 0.
inline void PrintTo(const Style& s, std::ostream* os)
{
    *os << "style{" << s.prefix.toStdString() << ", " << (s.decimals ? std::to_string(*s.decimals) : "-")
        << (s.grouping ? ", grouping" : "") << (s.percent ? ", percent" : "") << "}";
}
} // namespace FormulaNumber

inline FormulaValue num(double v) { return FormulaValue::number(v); }
inline FormulaValue txt(const QString& v) { return FormulaValue::text(v); }
inline FormulaValue boolean(bool v) { return FormulaValue::boolean(v); }
inline FormulaValue err(FormulaError::Case c) { return FormulaValue::error(c); }
inline FormulaValue blank() { return FormulaValue::empty(); }

} // namespace zav
