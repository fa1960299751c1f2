/*
 * Turns the highlight fills found for one table into a map from row and column to a colour with a
 * light and a dark value, so the table writer can settle the appearance later.
 */
#include "export/HTMLExporter.h"
#include "export/HTMLSerializer.h"

#include "tables/TableHighlightFills.h"
#include "tables/TableHighlightPalette.h"
#include "themes/Theme.h"

namespace zav::HTMLExporter {

std::map<Serializer::CellPosition, DynamicColor> tableHighlightFills(const QString& source, qsizetype tableStart,
    const Theme& theme)
{
    std::map<Serializer::CellPosition, DynamicColor> colours;
    const auto fills = TableHighlight::documentTableFills(source, tableStart);
    // Without fills the palette is not built at all.
    if (fills.empty())
        return colours;
    const TableHighlightPalette palette = TableHighlightPalette::forTheme(theme);
    for (const auto& [position, fill] : fills) {
        colours.emplace(Serializer::CellPosition{static_cast<int>(position.row), static_cast<int>(position.column)},
            DynamicColor(TableHighlight::fillColor(fill, DrawingAppearance::light, palette),
                TableHighlight::fillColor(fill, DrawingAppearance::dark, palette)));
    }
    return colours;
}

} // namespace zav::HTMLExporter
