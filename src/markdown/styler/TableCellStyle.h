#pragma once

#include <QColor>
#include <QFont>

namespace zav {

// Fonts and colours with which table cells and other inline runs are rendered outside the
// editor's text (table previews, exported rich text). Compared by value.
struct TableCellStyle {
    QFont font;
    QFont headerFont;
    QFont codeFont;
    QColor textColor;
    QColor linkColor;
    QColor codeBackground;
    QColor highlightColor;
    friend bool operator==(const TableCellStyle&, const TableCellStyle&) = default;
};

} // namespace zav
