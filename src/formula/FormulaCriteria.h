#pragma once

#include "formula/FormulaOperator.h"
#include "formula/FormulaValue.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>
#include <variant>

namespace zav {

// One condition of the criteria functions and wildcard lookups, such as <5, apple* or <>.
struct FormulaCriteria {
    struct Compare {
        FormulaOperator op = FormulaOperator::equal;
        FormulaValue value;
    };
    struct Pattern {
        QString text;
        bool negate = false;
    };
    using Test = std::variant<Compare, Pattern>;

    Test test;

    static FormulaCriteria parse(const FormulaValue& value);
    bool matches(const FormulaValue& value) const;

    // Searches `text` from UTF-16 offset `start` for the wildcard pattern ("*" any run, "?" one
    // character, "~" makes the next character literal), without regard to case. Anchored, the
    // whole text from `start` must match. Runs in time linear in the text for each pattern
    // position, with no backtracking. Gives the UTF-16 range of the first (leftmost, then longest
    // for anchored use) match.
    static std::optional<TextRange> wildcardPattern(const QString& pattern, const QString& text, qsizetype start,
                                                    bool anchored);
};

} // namespace zav
