#include "export/ExportComposer.h"

namespace zav::ExportComposer {

// Tables are not composed yet: they leave nothing in the text.
void Composer::renderTable(const SyntaxNode&) {}

AttributedString Composer::tableCellText(const SyntaxNode&, const TableCellStyle&, bool) const
{
    return {};
}

} // namespace zav::ExportComposer
