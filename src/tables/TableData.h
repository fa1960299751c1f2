#pragma once

#include "formula/CellPosition.h"
#include "platform/text/AttributedString.h"
#include "tables/TableHighlightColor.h"

#include <QList>
#include <QtGlobal>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zav {

// The content of one rendered table: styled cell texts, column alignments, the widths stored
// in the delimiter row and the highlight fill of each highlighted cell (row 0 = header).
// Rows and their cells are implicitly shared: the styler's row caches, the previews and the
// layouts of a long table hold one copy of each row, copying the table copies no row, and
// comparing two versions of a table that share their unchanged rows compares one pointer per row.
struct TableData {
    using Row = QList<AttributedString>;

    Row header;
    QList<Row> rows;
    std::vector<TextAlignment> alignments;
    std::optional<std::vector<qint64>> columnWidths;
    std::unordered_map<CellPosition, TableHighlight::Fill> fills;

    friend bool operator==(const TableData&, const TableData&) = default;
};

} // namespace zav
