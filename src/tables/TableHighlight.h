#pragma once

#include "formula/CellPosition.h"
#include "formula/FormulaExpression.h"
#include "tables/TableHighlightColor.h"

#include <QString>
#include <QStringView>

#include <array>
#include <QtGlobal>
#include <optional>
#include <variant>
#include <vector>

namespace zav {

// Conditional highlighting of table cells: "highlight" rules colour the cells whose value
// passes a test, "scale" rules shade the numbers of an area along two or three colours. Rules
// are stored one per line in the table's metadata comment.
namespace TableHighlight {

// The cells a rule covers: grid rows (0 is the header) and 0-based columns; an absent
// lastRow runs to the end of the table however long it grows.
struct Area {
    struct Columns {
        qint64 lower = 0;
        qint64 upper = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };

    Columns columns;
    qint64 firstRow = 1;
    std::optional<qint64> lastRow;

    QString text() const;
    static std::optional<Area> parse(QStringView text);
    static std::optional<Area> parseText(const QString& text) { return parse(text); }

    // The positions of the area inside a table of the given size, row by row, left to right.
    std::vector<CellPosition> cells(qint64 rowCount, qint64 columnCount) const;

    // The area a new rule starts with for the grid selection (anchor, head) of a table with
    // `rowCount` rows (header included) and `columnCount` columns.
    static Area forSelection(const std::optional<std::pair<CellPosition, CellPosition>>& selection,
        qint64 rowCount, qint64 columnCount);

    friend bool operator==(const Area&, const Area&) = default;
};

struct Condition {
    struct Compare {
        FormulaOperator op;
        QString operand; // as written, quotes included
        friend bool operator==(const Compare&, const Compare&) = default;
    };
    struct Between {
        QString low;
        QString high;
        friend bool operator==(const Between&, const Between&) = default;
    };
    struct Contains {
        QString text;
        friend bool operator==(const Contains&, const Contains&) = default;
    };
    struct BeginsWith {
        QString text;
        friend bool operator==(const BeginsWith&, const BeginsWith&) = default;
    };
    struct EndsWith {
        QString text;
        friend bool operator==(const EndsWith&, const EndsWith&) = default;
    };
    struct Top {
        qint64 count = 1;
        friend bool operator==(const Top&, const Top&) = default;
    };
    struct Bottom {
        qint64 count = 1;
        friend bool operator==(const Bottom&, const Bottom&) = default;
    };
    struct When {
        FormulaExpression formula;
        friend bool operator==(const When&, const When&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct NotEmpty {
        friend bool operator==(const NotEmpty&, const NotEmpty&) = default;
    };
    struct Duplicates {
        friend bool operator==(const Duplicates&, const Duplicates&) = default;
    };
    struct Unique {
        friend bool operator==(const Unique&, const Unique&) = default;
    };
    struct AboveAverage {
        friend bool operator==(const AboveAverage&, const AboveAverage&) = default;
    };
    struct BelowAverage {
        friend bool operator==(const BelowAverage&, const BelowAverage&) = default;
    };

    using Value = std::variant<Compare, Between, Contains, BeginsWith, EndsWith, Top, Bottom, When, Empty, NotEmpty,
        Duplicates, Unique, AboveAverage, BelowAverage>;
    Value value;

    QString text() const;
    static std::optional<Condition> parse(const QString& text);

    friend bool operator==(const Condition&, const Condition&) = default;
};

struct Rule {
    struct Highlight {
        Condition condition;
        Color color;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    struct Scale {
        std::vector<Color> colors; // low, (middle,) high
        friend bool operator==(const Scale&, const Scale&) = default;
    };
    using Kind = std::variant<Highlight, Scale>;

    Area area;
    Kind kind;

    // The rule line, without escapes or line break.
    QString text() const;
    static std::optional<Rule> parse(const QString& line);

    // Positions of the rules whose areas overlap `area`, ascending.
    static std::vector<std::size_t> indicesOverlapping(const std::vector<Rule>& rules, const Area& area);

    friend bool operator==(const Rule&, const Rule&) = default;
};

// The position of the last ":" outside double quotes, or nothing.
std::optional<qsizetype> colourSeparator(QStringView text);

// Splits at every occurrence of `separator` (given in lower case, matched without regard to
// case) outside double quotes; the pieces are trimmed of spaces and tabs.
std::vector<QString> splitOutsideQuotes(QStringView text, const QString& separator);

} // namespace TableHighlight

} // namespace zav
