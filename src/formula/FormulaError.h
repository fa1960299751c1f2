#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace zav {

// The ten errors a formula can produce. Thrown to end the evaluation of one formula, and held
// as a value by the cell that failed.
class FormulaError {
public:
    enum Case : int { divisionByZero, reference, name, value, notAvailable, cycle, number, parse, spill, calc };

    constexpr FormulaError(Case c = value) : errorCase_(c) {}
    constexpr Case errorCase() const { return errorCase_; }

    // "#DIV/0!", "#REF!", "#NAME?", "#VALUE!", "#N/A", "#CYCLE!", "#NUM!", "#ERROR!", "#SPILL!", "#CALC!"
    QString text() const;
    // The error whose text equals `text` exactly.
    static std::optional<FormulaError> fromText(QStringView text);
    static constexpr std::array<Case, 10> allCases{divisionByZero, reference, name, value, notAvailable,
                                                   cycle, number, parse, spill, calc};

    friend constexpr bool operator==(FormulaError a, FormulaError b) { return a.errorCase_ == b.errorCase_; }

private:
    Case errorCase_;
};

} // namespace zav

template <>
struct std::hash<zav::FormulaError> {
    std::size_t operator()(zav::FormulaError e) const noexcept { return std::hash<int>{}(e.errorCase()); }
};
