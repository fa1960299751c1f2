#include "export/HTMLExporter.h"
#include "export/HTMLSerializer.h"

#include "tables/FormulaTable.h"
#include "tables/TableHighlightFills.h"
#include "tables/TableHighlightPalette.h"
#include "themes/Theme.h"

#include <set>

namespace zav::HTMLExporter {

std::map<Serializer::CellPosition, DynamicColor> tableHighlightFills(const QString& source, qsizetype tableStart,
    const Theme& theme)
{
    std::map<Serializer::CellPosition, DynamicColor> colours;
    const auto table = FormulaTable::read(source, TextRange{tableStart, 0});
    if (!table || table->block.highlights.empty())
        return colours;
    const std::set<QString> referenced = table->block.referencedTables();
    const std::vector<FormulaSheet> others = referenced.empty() ? std::vector<FormulaSheet>{}
                                                                : FormulaTable::sheets(source, referenced);
    const FormulaSheet sheet = table->sheet();
    const std::set<CellPosition> anchors(sheet.anchors.begin(), sheet.anchors.end());
    const std::map<CellPosition, CellPosition> spilled(sheet.spilled.begin(), sheet.spilled.end());
    const auto fills = TableHighlight::fills(table->block.highlights, sheet.name, sheet.cells, anchors, spilled, others);
    const TableHighlightPalette palette = TableHighlightPalette::forTheme(theme);
    for (const auto& [position, fill] : fills) {
        colours.emplace(Serializer::CellPosition{static_cast<int>(position.row), static_cast<int>(position.column)},
            DynamicColor(TableHighlight::fillColor(fill, DrawingAppearance::light, palette),
                TableHighlight::fillColor(fill, DrawingAppearance::dark, palette)));
    }
    return colours;
}

} // namespace zav::HTMLExporter
