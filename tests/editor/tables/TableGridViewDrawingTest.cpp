/*
 * Paints the grid into an image and checks chosen pixels, together with the cursors and hover
 * state the grid offers at its grips and column boundaries. Cell positions are taken from the
 * grid's own layout, so the checks follow the font's metrics. Colours are judged by ranges,
 * because blending and smoothing shift them. Several tests set marks, hover or selection straight
 * on the grid and paint again to see the effect.
 */
#include "GridFixture.h"

#include <QImage>
#include <QLineEdit>

using namespace zav;
using test::Grid;

namespace {

const QString threeByThree = "| A | B | C |\n"
                             "|---|---|---|\n"
                             "| 1 | 2 | 3 |\n"
                             "| 4 | 5 | 6 |\n"
                             "| 7 | 8 | 9 |\n";

// The fixture gives the grid no green, so a pixel that is still this colour was not painted.
const QColor sentinel(0, 255, 0);

// What the grid paints over a green canvas (children included: the cell editor).
QImage painted(TableGridView* grid)
{
    QImage image(grid->size(), QImage::Format_ARGB32);
    image.fill(sentinel);
    // DrawChildren is passed without DrawWindowBackground, so Qt doesn't fill the widget's
    // background first and the green canvas shows wherever the grid leaves it.
    grid->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Takes in the accent both solid and blended: half over white is about (128, 128, 255) and passes.
// White, black and the grey header fail, since their blue doesn't exceed their red.
bool isBluish(QColor c)
{
    return c.blue() > 150 && c.red() < 200 && c.blue() - c.red() > 40;
}

bool isOrangish(QColor c)
{
    return c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 100;
}

// The area may reach past the image, and pixels outside it are skipped. QRect's right() and
// bottom() are the last pixels inside, hence the <= in both loops.
int bluishPixels(const QImage& image, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (area.intersects(image.rect()) && image.rect().contains(x, y) && isBluish(image.pixelColor(x, y)))
                ++count;
    return count;
}

} // namespace

TEST(TableGridDrawing, WithoutALayoutNothingIsDrawnOrOffered)
{
    Grid g(threeByThree);
    // The widget keeps the size it had, so the image still covers the area where the table would
    // have been.
    g.grid->tableLayout.reset();
    const QImage image = painted(g.grid);
    for (const QPoint p : {QPoint(0, 0), QPoint(30, 10), QPoint(image.width() - 1, image.height() - 1)})
        EXPECT_EQ(image.pixelColor(p), sentinel);
    EXPECT_TRUE(g.grid->cursorRects().empty());
    EXPECT_FALSE(g.grid->cursorAt(QPointF(30, 10)));
    EXPECT_FALSE(g.grid->rangeRect(g.single(0, 0)));
}

TEST(TableGridDrawing, OneColumnHasNoResizeBoundary)
{
    Grid g("| Only |\n|---|\n| x |\n");
    const auto rects = g.grid->cursorRects();
    ASSERT_EQ(rects.size(), 1u) << "the grip strip alone";
    EXPECT_EQ(rects[0].second.shape(), Qt::OpenHandCursor);
    const double right = g.grid->tableLayout->size.width() + TableGridView::gripWidth;
    // A single column's right edge is also the table's outer edge, which can't be dragged.
    EXPECT_FALSE(g.grid->cursorAt(QPointF(right - 1, 10)));

    Grid three(threeByThree);
    EXPECT_EQ(three.grid->cursorRects().size(), 3u) << "two inner boundaries and the grip strip";
    const double last = three.grid->tableLayout->size.width() + TableGridView::gripWidth;
    EXPECT_FALSE(three.grid->cursorAt(QPointF(last - 2, 10))) << "the outer right edge never resizes";
    // Column edges are measured from the table's left side, so the grip strip is added to get
    // widget coordinates. A point 3 to the right of the edge must still count as on the boundary.
    const double inner = three.grid->tableLayout->columnEdges[1] + TableGridView::gripWidth;
    EXPECT_EQ(three.grid->cursorAt(QPointF(inner + 3, 10))->shape(), Qt::SplitHCursor);
}

TEST(TableGridDrawing, SpillOutlinesAreClippedAndShownOnlyWhileSelecting)
{
    Grid g(threeByThree);
    const QRectF table = QRectF(QPointF(TableGridView::gripWidth, 0), g.grid->tableLayout->size);
    const QRectF lastCell = g.grid->cellRect(3, 2);
    const QRectF firstBody = g.grid->cellRect(1, 0);

    // Past the edge: cut at the last row and column.
    EXPECT_EQ(g.grid->rangeRect({{1, 1}, {9, 9}}), QRectF(g.grid->cellRect(1, 1).topLeft(), lastCell.bottomRight()));
    EXPECT_FALSE(g.grid->rangeRect({{-1, 0}, {1, 1}}));

    g.grid->formulaMarks.formulas = {{1, 0}};
    g.grid->formulaMarks.stale = {{1, 0}};
    // The first spill runs past the last row and column and is to be clipped. The second starts at
    // row -1 and is to be left out entirely.
    g.grid->formulaMarks.spills = {{{1, 1}, {9, 9}}, {{-1, 0}, {2, 0}}};
    const auto outlineBottom = [&](const QImage& image) {
        // The dashed outline's bottom edge, 1.5 pt above the table's bottom, across column C.
        return bluishPixels(image, QRect(QPoint(int(lastCell.left()) + 2, int(table.bottom() - 3)),
                                          QPoint(int(lastCell.right()) - 3, int(table.bottom() - 1))));
    };
    // Looks at the left edge of A2, where the second spill would leave its line if it were clipped
    // to the table instead of skipped.
    const auto negativeOutline = [&](const QImage& image) {
        return bluishPixels(image, QRect(QPoint(int(firstBody.left()) + 1, int(firstBody.center().y())),
                                       QPoint(int(firstBody.left()) + 2, int(firstBody.center().y()) + 3)));
    };
    const QImage idle = painted(g.grid);
    EXPECT_EQ(outlineBottom(idle), 0) << "no selection: no spill outlines";
    EXPECT_TRUE(isBluish(idle.pixelColor(QPointF(firstBody.right() - 3, firstBody.top() + 3).toPoint())))
        << "the formula triangle stays";
    EXPECT_TRUE(isOrangish(idle.pixelColor(QPointF(firstBody.left() + 6.5, firstBody.top() + 6.5).toPoint())))
        << "the stale dot stays";

    // B3 lies away from both probed strips, so blue found there comes from a spill outline and not
    // from the selection.
    g.grid->selection = g.single(2, 1);
    const QImage selecting = painted(g.grid);
    // The outline is dashed, so only part of the strip is blue.
    EXPECT_GT(outlineBottom(selecting), 10);
    EXPECT_EQ(negativeOutline(selecting), 0) << "a range with a negative start is not drawn";
    EXPECT_EQ(bluishPixels(selecting, QRect(QPoint(int(table.right()) + 1, 0), QPoint(g.grid->width() - 1, g.grid->height() - 1))), 0)
        << "nothing past the table's right edge";
}

// Opaque (or nearly opaque) accent blue, as the outlines are stroked.
bool isAccent(QColor c)
{
    // Stricter than isBluish(): the accent at half strength over white has a red of about 128 and
    // fails.
    return c.red() < 100 && c.green() < 100 && c.blue() > 200;
}

TEST(TableGridDrawing, AnEditedSingleCellShowsOnlyTheEditorOutline)
{
    Grid g(threeByThree);
    g.click(1, 1);
    const QRectF cell = g.grid->cellRect(1, 1);
    // One pixel in from the edge. The 2 pt outline covers it, while the thinner editor outline
    // covers only the edge pixel itself, which the last check reads.
    const QPoint leftEdge(int(cell.left()) + 1, int(cell.center().y()));
    EXPECT_TRUE(isAccent(painted(g.grid).pixelColor(leftEdge))) << "the 2 pt active-cell outline";
    g.key(Qt::Key_Return);
    ASSERT_TRUE(g.grid->editingCell);
    const QColor edited = painted(g.grid).pixelColor(leftEdge);
    EXPECT_FALSE(isAccent(edited)) << "only the thin editor outline reaches this pixel: " << edited.name().toStdString();
    EXPECT_TRUE(isAccent(painted(g.grid).pixelColor(QPoint(int(cell.left()), int(cell.center().y())))));
}

TEST(TableGridDrawing, TheHeaderRowHasNoGrip)
{
    Grid g(threeByThree);
    // The header starts at the top of the grid, so half its height is its middle.
    const double header = g.grid->tableLayout->rowHeights[0] / 2;
    g.grid->updateHover(QPointF(5, header));
    EXPECT_FALSE(g.grid->hoveredGrip);
    EXPECT_FALSE(g.grid->cursorAt(QPointF(5, header)));
    const double body = g.grid->cellRect(2, 0).center().y();
    g.grid->updateHover(QPointF(5, body));
    // The hovered grip is kept as a table row with the header as 0, so this is the second body
    // row.
    EXPECT_EQ(g.grid->hoveredGrip, 2);
    EXPECT_EQ(g.grid->cursorAt(QPointF(5, body))->shape(), Qt::OpenHandCursor);
    EXPECT_TRUE(isBluish(painted(g.grid).pixelColor(QPoint(6, int(body)))));
    // Moving on to the header has to clear the hover, or row 2 would keep its painted grip.
    g.grid->updateHover(QPointF(5, header));
    EXPECT_FALSE(isBluish(painted(g.grid).pixelColor(QPoint(6, int(body)))));
}
