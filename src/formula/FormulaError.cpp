/*
 * Turns error cases into the text a cell shows, and such text back into a case.
 */
#include "formula/FormulaError.h"

namespace zav {

QString FormulaError::text() const
{
    switch (errorCase_) {
    case divisionByZero: return QStringLiteral("#DIV/0!");
    case reference: return QStringLiteral("#REF!");
    case name: return QStringLiteral("#NAME?");
    case value: return QStringLiteral("#VALUE!");
    case notAvailable: return QStringLiteral("#N/A");
    case cycle: return QStringLiteral("#CYCLE!");
    case number: return QStringLiteral("#NUM!");
    case parse: return QStringLiteral("#ERROR!");
    case spill: return QStringLiteral("#SPILL!");
    case calc: return QStringLiteral("#CALC!");
    }
    // Reached only if the stored case is none of those listed.
    return QStringLiteral("#VALUE!");
}

std::optional<FormulaError> FormulaError::fromText(QStringView text)
{
    // Compares with what text() gives, so each spelling is kept in one place. The match is exact,
    // including upper case, and a case left out of allCases can't be read back.
    for (const Case c : allCases) {
        if (FormulaError(c).text() == text)
            return FormulaError(c);
    }
    return std::nullopt;
}

} // namespace zav
