#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zav::FormulaNumber {

// The display style a typed number carries into the results computed from it.
struct Style {
    QString prefix;                // currency symbol written before the digits
    std::optional<int> decimals;   // fixed digits after the point; absent for the general form
    bool grouping = false;         // thousands separated by ","
    bool percent = false;          // shown times 100 with a trailing "%"

    bool isGeneral() const { return prefix.isEmpty() && !decimals && !grouping && !percent; }
    friend bool operator==(const Style&, const Style&) = default;
};

// The numeric reading of a cell text: a trailing "%", a leading sign, a leading currency
// symbol and "," separators are accepted around a C-locale number. Any thread may call it.
std::optional<double> numericValue(QStringView text);

// numericValue, plus "(n)" for a negative number.
std::optional<double> parse(QStringView text);

// The style of a typed number, or nothing when the text is no number.
std::optional<Style> parseStyled(QStringView text);

QString format(double value, const Style& style);
QString generalText(double value);

// Shortest text that reads back as the same double ("5", "2.5", "1e+300"), as the printer writes it.
QString shortestText(double value);

} // namespace zav::FormulaNumber
