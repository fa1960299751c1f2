#pragma once

#include "formula/CellPosition.h"
#include "platform/text/AttributedString.h"
#include "tables/TableHighlightColor.h"

#include <QtGlobal>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zav {

// The content of one rendered table: styled cell texts, column alignments, the widths stored
// in the delimiter row and the highlight fill of each highlighted cell (row 0 = header).
struct TableData {
    std::vector<AttributedString> header;
    std::vector<std::vector<AttributedString>> rows;
    std::vector<TextAlignment> alignments;
    std::optional<std::vector<qint64>> columnWidths;
    std::unordered_map<CellPosition, TableHighlight::Fill> fills;

    friend bool operator==(const TableData&, const TableData&) = default;
};

} // namespace zav
