#pragma once

#include "tables/TableHighlight.h"

#include <QString>

#include <array>
#include <optional>

namespace zav {

// The editable form of a highlight rule: flat texts and colours a form can bind to, with one
// of twenty tests chosen from a menu. `rule()` validates it.
struct TableHighlightDraft {
    enum class Test {
        greater,
        greaterOrEqual,
        less,
        lessOrEqual,
        equal,
        notEqual,
        between,
        contains,
        beginsWith,
        endsWith,
        empty,
        notEmpty,
        duplicates,
        unique,
        top,
        bottom,
        aboveAverage,
        belowAverage,
        formula,
        scale,
    };

    // Every test in menu order.
    static const std::array<Test, 20>& allTests();
    // The case name ("greaterOrEqual"), and the test of such a name.
    static QString rawValue(Test test);
    static std::optional<Test> testNamed(const QString& rawValue);
    // The English menu title, translated when a translation is installed.
    static QString title(Test test);
    // Whether the menu starts a new group before the test.
    static bool startsGroup(Test test);
    // The operator of the six comparison tests.
    static std::optional<FormulaOperator> comparisonOperator(Test test);

    QString area;
    Test test = Test::scale;
    QString first;
    QString second;
    // The comparison operands as the rule wrote them. While `first` and `second` still read as
    // they did, `rule()` writes them back unchanged, so an untouched draft gives its rule back:
    // an unquoted `#N/A` stays an error value and `""` stays the empty text.
    QString writtenFirst;
    QString writtenSecond;
    TableHighlight::Color color = TableHighlight::Color::red;
    TableHighlight::Color low = TableHighlight::Color::red;
    std::optional<TableHighlight::Color> middle;
    TableHighlight::Color high = TableHighlight::Color::green;

    TableHighlightDraft() = default;
    explicit TableHighlightDraft(const TableHighlight::Rule& rule);

    // The rule the draft describes, or nothing when it is not a valid rule that survives being
    // written and read back.
    std::optional<TableHighlight::Rule> rule() const;

    friend bool operator==(const TableHighlightDraft&, const TableHighlightDraft&) = default;
};

} // namespace zav
