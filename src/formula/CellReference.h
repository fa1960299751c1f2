#pragma once

#include "formula/CellPosition.h"

#include <QString>
#include <QStringView>

#include <limits>
#include <optional>

namespace zav {

// The largest column with A1 letters (ZZZ) and the largest row a reference can print and read.
inline constexpr qint64 maxReferenceColumn = 18277;
inline constexpr qint64 maxReferenceRow = std::numeric_limits<qint64>::max() - 1;

// Column letters in bijective base 26: 0 is A, 25 Z, 26 AA; a negative index gives "".
QString columnLetters(qint64 index);
// One to three ASCII letters of either case to a 0-based column.
std::optional<qint64> columnIndex(QStringView text);

// One cell in A1 form; rows and columns are 0-based.
struct CellReference {
    std::optional<QString> sheet; // another table's name, as typed
    qint64 row = 0;
    qint64 column = 0;
    bool absoluteRow = false;
    bool absoluteColumn = false;

    QString text() const;
    friend bool operator==(const CellReference&, const CellReference&) = default;
};

// An A1 reference without table name, such as $B$3; nothing for anything else.
std::optional<CellReference> parseCellReference(QStringView text);
// The cell such a reference names, its $ marks dropped.
std::optional<CellPosition> parseCellPosition(QStringView text);

// The shape of an A1 cell reference whose row number is too large to hold.
bool isOversizedCellReference(QStringView text);

// One corner of a range; a whole-column corner has no row.
struct RangeEnd {
    std::optional<qint64> row;
    qint64 column = 0;
    bool absoluteRow = false;
    bool absoluteColumn = false;

    QString text() const;
    friend bool operator==(const RangeEnd&, const RangeEnd&) = default;
};

// A block of cells or whole columns; the corners stay as written.
struct RangeReference {
    std::optional<QString> sheet;
    RangeEnd start;
    RangeEnd end;

    QString text() const;
    friend bool operator==(const RangeReference&, const RangeReference&) = default;
};

} // namespace zav
