#pragma once

#include "markdown/styler/TableCellStyle.h"
#include "platform/text/AttributedString.h"

namespace zav {

// Turns "==text==" in rendered table-cell text into text on the style's highlight colour and
// removes the four equals signs (the last match first, so earlier ranges stay valid). Cell text
// is inline text only, so there are no code ranges to respect.
void applyExportHighlights(AttributedString& text, const TableCellStyle& style);

} // namespace zav
