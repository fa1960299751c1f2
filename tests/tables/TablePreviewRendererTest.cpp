#include "tables/TablePreviewRenderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zav;

namespace {

AttributedString styledCell(const QString& text)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    attributes.color = QColor(Qt::black);
    return AttributedString(text, attributes);
}

// A two-column table whose body cell (1, 1) is filled blue: light blue when light, dark blue when dark.
TablePreviewRenderer renderer(DrawingAppearance appearance, double width = 400)
{
    TableData data;
    data.header = {styledCell("Head"), styledCell("Other")};
    data.rows = {{styledCell("WWWW"), styledCell("2")}};
    data.fills[{1, 1}] = TableHighlight::Fill{TableHighlight::Fill::Solid{TableHighlight::Color::blue}};
    TableHighlightPalette palette;
    palette.colors.insert_or_assign(TableHighlight::Color::blue, DynamicColor(QColor(0, 0, 255), QColor(0, 0, 90)));
    TableLayout layout(data, false, nullptr, width);
    const QSizeF size = layout.size;
    return TablePreviewRenderer{std::move(layout), size, QColor(255, 0, 0), QColor(0, 255, 0), palette, appearance};
}

// The renderer drawn at (10, 10) into a white picture 40 points larger than the table; `clip`,
// when given, is the caller's clip, `rect` the rectangle the renderer is asked to fill.
QImage grab(const TablePreviewRenderer& table, const QRectF& rect, std::optional<QRectF> clip = std::nullopt)
{
    QImage image(int(table.size.width()) + 40, int(table.size.height()) + 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (clip)
        painter.setClipRect(*clip);
    table.draw(painter, rect);
    // The painter's own state comes back as it was.
    EXPECT_EQ(painter.hasClipping(), clip.has_value());
    return image;
}

bool hasDarkPixel(const QImage& image, const QRectF& area)
{
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x)
            if (image.pixelColor(x, y).lightness() < 100)
                return true;
    return false;
}

} // namespace

TEST(TablePreviewRenderer, DrawsHeaderFillsTextsAndGridInItsRectangle)
{
    for (const DrawingAppearance appearance : {DrawingAppearance::light, DrawingAppearance::dark}) {
        const TablePreviewRenderer table = renderer(appearance);
        const QRectF whole(QPointF(10, 10), table.size);
        const QImage image = grab(table, whole);
        const QRectF header = table.layout.cellRect(0, 0).translated(10, 10);
        const QRectF filled = table.layout.cellRect(1, 1).translated(10, 10);
        const QRectF text = table.layout.cellRect(1, 0).translated(10, 10).adjusted(8, 5, -8, -5);
        EXPECT_EQ(image.pixelColor(int(header.left()) + 3, int(header.top()) + 3), QColor(0, 255, 0));
        EXPECT_EQ(image.pixelColor(int(filled.right()) - 3, int(filled.bottom()) - 3),
                  appearance == DrawingAppearance::dark ? QColor(0, 0, 90) : QColor(0, 0, 255));
        EXPECT_TRUE(hasDarkPixel(image, text)) << "the body cell's text";
        EXPECT_EQ(image.pixelColor(10, int(filled.center().y())), QColor(255, 0, 0)) << "left grid line";
        EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white)) << "nothing outside the table";
    }
}

TEST(TablePreviewRenderer, TheCallersClipAndItsRectangleBothBoundTheDrawing)
{
    const TablePreviewRenderer table = renderer(DrawingAppearance::light);
    const QRectF header = table.layout.cellRect(0, 1).translated(10, 10);
    const QRectF whole(QPointF(10, 10), table.size);

    // The caller clipped to a corner far from the table: nothing of the table is painted.
    const QImage clipped = grab(table, whole, QRectF(0, 0, 4, 4));
    EXPECT_EQ(clipped.pixelColor(int(header.right()) - 3, int(header.top()) + 3), QColor(Qt::white));
    EXPECT_EQ(clipped.pixelColor(14, 14), QColor(Qt::white));

    // The caller's clip covers the first column only: the second column's header stays white.
    const QRectF firstColumn(0, 0, 10 + table.layout.columnWidths[0] - 2, whole.bottom() + 10);
    const QImage half = grab(table, whole, firstColumn);
    EXPECT_EQ(half.pixelColor(int(header.right()) - 3, int(header.top()) + 3), QColor(Qt::white));
    EXPECT_EQ(half.pixelColor(14, 14), QColor(0, 255, 0));

    // A rectangle narrower and shorter than the table cuts it: the second column and the body
    // row stay white, the first column's header is drawn.
    const QRectF narrow(10, 10, table.layout.columnWidths[0] - 2, table.layout.rowHeights[0] - 2);
    const QImage cut = grab(table, narrow);
    EXPECT_EQ(cut.pixelColor(int(header.right()) - 3, int(header.top()) + 3), QColor(Qt::white));
    EXPECT_EQ(cut.pixelColor(14, 14), QColor(0, 255, 0));
    const QRectF body = table.layout.cellRect(1, 0).translated(10, 10);
    EXPECT_FALSE(hasDarkPixel(cut, body));
    EXPECT_EQ(cut.pixelColor(10, int(body.center().y())), QColor(Qt::white)) << "grid below the rectangle";
}
