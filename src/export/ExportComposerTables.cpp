#include "export/ExportComposer.h"

#include "export/PageColors.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyler.h"
#include "platform/MainActor.h"
#include "tables/FormulaTable.h"
#include "tables/MarkdownTable.h"
#include "tables/TableHighlightFills.h"
#include "tables/TablePreviewRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zav::ExportComposer {

namespace {

using Kind = SyntaxNode::Kind;

// The largest table picture drawn, in pixels: a side and an area. Tables are drawn at twice
// their size when that fits, else at their size; a picture taller than that shows its top part.
constexpr double maxImageSide = 16384;
constexpr double maxImagePixels = 32.0 * 1024 * 1024;

// The picture of the rows of `table` between `top` and `bottom` (points from the table's top),
// as wide as the table's size; empty when there is nothing to draw.
QImage tableImage(const TablePreviewRenderer& table, double top, double bottom)
{
    const double width = table.size.width();
    double height = bottom - top;
    if (!(width >= 1) || !(height >= 1))
        return {};
    const bool sharp = width * 2 <= maxImageSide && height * 2 <= maxImageSide
        && width * height * 4 <= maxImagePixels;
    const double scale = sharp ? 2 : 1;
    const double drawnWidth = std::min(width, maxImageSide);
    height = std::min({height, maxImageSide, std::floor(maxImagePixels / std::ceil(drawnWidth))});
    QImage image(static_cast<int>(std::ceil(drawnWidth * scale)), static_cast<int>(std::ceil(height * scale)),
        QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The picture is the slice: its own clip, then the table from its top-left corner.
    painter.setClipRect(QRectF(0, 0, drawnWidth, height));
    painter.translate(0, -top);
    table.draw(painter, QRectF(QPointF(0, 0), table.size));
    return image;
}

// The vertical ranges of the pictures a table of these row edges becomes on pages that hold
// `pageHeight` points: each as many whole rows as fit, a row taller than a page alone.
std::vector<std::pair<double, double>> pageSlices(const std::vector<double>& rowEdges, double pageHeight)
{
    std::vector<std::pair<double, double>> slices;
    if (rowEdges.size() < 2)
        return slices;
    std::size_t start = 0;
    for (std::size_t end = 1; end < rowEdges.size(); ++end) {
        if (rowEdges[end] - rowEdges[start] > pageHeight && end - 1 > start) {
            slices.emplace_back(rowEdges[start], rowEdges[end - 1]);
            start = end - 1;
        }
    }
    slices.emplace_back(rowEdges[start], rowEdges.back());
    return slices;
}

} // namespace

AttributedString Composer::tableCellText(const SyntaxNode& cell, const TableCellStyle& style, bool header) const
{
    assertMainActor("ExportComposer::Composer::tableCellText");
    return MarkdownStyler::attributedCell(cell, style, header);
}

void Composer::renderTable(const SyntaxNode& table)
{
    assertMainActor("ExportComposer::Composer::renderTable");
    TableCellStyle style;
    style.font = textFont(theme.baseFontSize - 1.5, false);
    // Header cells stand out by their background only.
    style.headerFont = style.font;
    style.codeFont = codeFont(theme.baseFontSize - 2);
    style.textColor = color(theme.colors.text, PageColors::text());
    style.linkColor = color(theme.colors.link, PageColors::blue());
    style.codeBackground = codeBackground();
    style.highlightColor = color(theme.colors.highlight, PageColors::withAlpha(PageColors::yellow(), 0.35));

    TableData data;
    const qsizetype rowCount = table.childCount();
    for (qsizetype r = 0; r < rowCount; ++r) {
        const SyntaxNode row = table.child(r);
        const bool header = row.kind() == Kind::tableHead;
        TableData::Row cells;
        for (qsizetype c = 0; c < row.childCount(); ++c)
            cells.push_back(tableCellText(row.child(c), style, header));
        if (header)
            data.header = std::move(cells);
        else
            data.rows.push_back(std::move(cells));
    }
    for (const SyntaxNode::Alignment alignment : table.columnAlignments())
        data.alignments.push_back(MarkdownStyler::columnAlignment(alignment));

    if (const auto range = MarkdownParser::usableRange(table, sourceMap); range && range->end() <= source.size()) {
        data.columnWidths = MarkdownTable::storedWidths(source, range->location);
        if (FormulaTable::markerFollows(source, range->end())) {
            for (const auto& [position, fill] : TableHighlight::documentTableFills(source, range->location))
                data.fills.insert_or_assign(position, fill);
        }
    }

    TableLayout layout(data, false, nullptr, contentWidth);
    const QSizeF size(std::min(contentWidth, layout.size.width()), layout.size.height());
    const TablePreviewRenderer renderer{std::move(layout), size,
        color(theme.colors.tableBorder, PageColors::separator()),
        color(theme.colors.tableHeaderBackground, PageColors::withAlpha(PageColors::quaternaryLabel(), 0.18)),
        TableHighlightPalette::forTheme(theme), appearance};
    if (!pageHeight || size.height() <= *pageHeight) {
        const QImage image = tableImage(renderer, 0, size.height());
        if (!image.isNull())
            appendAttachment(image, std::nullopt, false);
        return;
    }
    // On paper a picture taller than the page is cut off: the table goes on in further pictures,
    // each cut between rows. A single row taller than a page is scaled down to fit one.
    for (const auto& [top, bottom] : pageSlices(renderer.layout.rowEdges, *pageHeight)) {
        const QImage image = tableImage(renderer, top, bottom);
        if (!image.isNull())
            appendAttachment(image, *pageHeight, true);
    }
}

} // namespace zav::ExportComposer
