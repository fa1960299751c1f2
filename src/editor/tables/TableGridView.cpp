/*
 * Holds the geometry, hover and drawing side of the table grid: it maps points to cells, borders
 * and grips, and paints the table with its marks, selection and drag indicators. The geometry
 * comes from tableLayout, which the owner writes; without one the queries return nothing or zero
 * and painting stops early. Layout coordinates start at the table's left edge, so gripWidth is
 * added on the way out to grid coordinates and subtracted on the way in. Painting only reads
 * state, and updateHover() changes the hover fields and asks for a repaint.
 */
#include "editor/tables/TableGridView.h"

#include "platform/Pasteboard.h"
#include "platform/text/TextView.h"
#include "platform/ui/Scheduler.h"
#include "themes/ThemeColor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zav {

// A null scheduler or pasteboard falls back to the shared one. Both are kept as plain pointers and
// are not deleted by the grid, so one passed in must outlive its use here.
TableGridView::TableGridView(QWidget* parent, Scheduler* scheduler, Pasteboard* pasteboard)
    : QWidget(parent)
    , scheduler_(scheduler ? scheduler : &Scheduler::main())
    , pasteboard_(pasteboard ? pasteboard : &Pasteboard::general())
{
    installTableGridAccessibility();
    // Qt 6.4 has no accessibility identifier; bridges read the object name in its place.
    setObjectName(QStringLiteral("table.grid"));
    const QPalette colors = palette();
    borderColor = colors.color(QPalette::Mid);
    headerBackground = withAlpha(colors.color(QPalette::WindowText), 0.05);
    accentColor = colors.color(QPalette::Highlight);
    pageBackground = colors.color(QPalette::Base);
    // Without tracking, Qt sends move events only while a button is down, and hovering over grips
    // and borders would go unnoticed.
    setMouseTracking(true);
    // The grid takes the focus itself when it selects; a click must not end an edit on its own.
    setFocusPolicy(Qt::NoFocus);
    // The grid shows its own menu; the text view's must not open over it.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

TableGridView::~TableGridView()
{
    // Override cursors form an application-wide stack, so a push left behind would keep the wrong
    // pointer after the grid is gone.
    if (cursorPushed_)
        QGuiApplication::restoreOverrideCursor();
    // Close the popovers while the grid they point at still exists.
    contextMenu_.reset();
    note_.reset();
    releaseAccessibilityElements();
}

qint64 TableGridView::rowCount() const
{
    return tableLayout ? static_cast<qint64>(tableLayout->rowHeights.size()) : 0;
}

qint64 TableGridView::columnCount() const
{
    return tableLayout ? static_cast<qint64>(tableLayout->columnWidths.size()) : 0;
}

QRectF TableGridView::cellRect(qint64 row, qint64 column) const
{
    return tableLayout ? tableLayout->cellRect(row, column).translated(gripWidth, 0) : QRectF();
}

std::optional<QRectF> TableGridView::rangeRect(const CellRange& range) const
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (rows == 0 || columns == 0)
        return std::nullopt;
    // The anchor is where a range began and the head where it ended, so either may be the lower or
    // the right one; sorting makes the direction irrelevant.
    const qint64 top = std::min(range.anchor.row, range.head.row);
    const qint64 bottom = std::max(range.anchor.row, range.head.row);
    const qint64 left = std::min(range.anchor.column, range.head.column);
    const qint64 right = std::max(range.anchor.column, range.head.column);
    if (top < 0 || left < 0)
        return std::nullopt;
    // Rows and columns past the end are pulled back to the last one: in a table of 3 rows, a range
    // over rows 1 to 5 covers rows 1 and 2. Negative indexes were refused above.
    const QRectF first = cellRect(std::min(rows - 1, top), std::min(columns - 1, left));
    const QRectF last = cellRect(std::min(rows - 1, bottom), std::min(columns - 1, right));
    return first.united(last);
}

std::optional<qint64> TableGridView::boundary(QPointF point) const
{
    if (!tableLayout)
        return std::nullopt;
    const std::optional<qint64> b = tableLayout->columnBoundary(point.x() - gripWidth, boundaryTolerance);
    // Border b is the right edge of column b, and the table's outer edge does not count: with 3
    // columns, 0 and 1 pass, while 2 fails because 2 + 1 >= 3.
    if (!b || *b + 1 >= columnCount())
        return std::nullopt;
    return b;
}

std::optional<TableGridView::CellPosition> TableGridView::cell(QPointF point) const
{
    if (!tableLayout)
        return std::nullopt;
    const std::optional<qint64> row = tableLayout->row(point.y());
    const std::optional<qint64> column = tableLayout->column(point.x() - gripWidth);
    if (!row || !column)
        return std::nullopt;
    return CellPosition{*row, *column};
}

std::optional<TableGridView::CellPosition> TableGridView::cellNearestTo(QPointF point) const
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (rows == 0 || columns == 0)
        return std::nullopt;
    const double x = point.x() - gripWidth;
    const double y = point.y();
    // Unlike cell(), this finds a cell for points outside the table too: before the start it takes
    // the first row or column, otherwise a miss means the last. A nonzero row count implies that
    // tableLayout is set.
    qint64 row = y < 0 ? 0 : tableLayout->row(y).value_or(rows - 1);
    qint64 column = x < 0 ? 0 : tableLayout->column(x).value_or(columns - 1);
    return CellPosition{row, column};
}

// ---- Pointer cursors and hover ---------------------------------------------------------------

std::optional<QCursor> TableGridView::cursorAt(QPointF point) const
{
    if (!tableLayout || !QRectF(rect()).contains(point))
        return std::nullopt;
    if (boundary(point))
        return QCursor(Qt::SplitHCursor);
    if (point.x() < gripWidth) {
        const std::optional<qint64> row = tableLayout->row(point.y());
        // Row 0 is the header, which cannot be dragged and so gets no hand; updateHover() keeps
        // the same rule.
        if (row && *row > 0)
            return QCursor(Qt::OpenHandCursor);
    }
    return std::nullopt;
}

std::vector<std::pair<QRectF, QCursor>> TableGridView::cursorRects() const
{
    std::vector<std::pair<QRectF, QCursor>> rects;
    if (!tableLayout)
        return rects;
    const double height = tableLayout->size.height();
    // Only inner edges get a band, matching boundary(): 3 columns give edges 1 and 2, which are
    // borders 0 and 1 there. The bands are 8 wide, the tolerance on both sides.
    for (qint64 i = 1; i < columnCount(); ++i) {
        const double x = tableLayout->columnEdges[static_cast<std::size_t>(i)] + gripWidth;
        rects.emplace_back(QRectF(x - boundaryTolerance, 0, 2 * boundaryTolerance, height), QCursor(Qt::SplitHCursor));
    }
    const double headerHeight = tableLayout->rowHeights.empty() ? 0 : tableLayout->rowHeights[0];
    rects.emplace_back(QRectF(0, headerHeight, gripWidth, std::max(height - headerHeight, 0.0)), QCursor(Qt::OpenHandCursor));
    return rects;
}

void TableGridView::updateHover(QPointF point)
{
    // During a drag the hover state stays frozen, so the pointer crossing other borders or rows
    // does not change it.
    if (!tableLayout || drag || rowDrag)
        return;
    const std::optional<qint64> edge = boundary(point);
    std::optional<qint64> grip;
    if (point.x() < gripWidth) {
        const std::optional<qint64> row = tableLayout->row(point.y());
        if (row && *row >= 1)
            grip = row;
    }
    // Moves arrive far more often than the hovered part changes, so a repaint is requested only
    // when something differs.
    if (edge != hoveredEdge || grip != hoveredGrip) {
        hoveredEdge = edge;
        hoveredGrip = grip;
        update();
    }
}

// ---- Drawing ----------------------------------------------------------------------------------

void TableGridView::paintEvent(QPaintEvent* event)
{
    if (!tableLayout)
        return;
    QPainter painter(this);
    draw(painter, QRectF(event->rect()));
}

// Requires tableLayout to be set, which paintEvent() checks. The order of the steps is the
// stacking order: marks lie over the table, selection over marks, the edited cell over both, and
// grips and drag lines on top.
void TableGridView::draw(QPainter& painter, const QRectF& dirty) const
{
    const TableLayout& layout = *tableLayout;
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    painter.fillRect(dirty, pageBackground);
    layout.draw(painter, dirty, borderColor, headerBackground, highlights, QPointF(gripWidth, 0));
    painter.setRenderHint(QPainter::Antialiasing);

    // Marks, the found cell and the edited cell are stored apart from the layout and may name
    // cells it does not hold; those are skipped before their rectangle is asked for.
    const auto inLayout = [&](const CellPosition& p) {
        return p.row >= 0 && p.row < rows && p.column >= 0 && p.column < columns;
    };
    const QColor markColor = withAlpha(accentColor, 0.55);
    for (const CellPosition& p : formulaMarks.formulas) {
        if (!inLayout(p))
            continue;
        const QRectF r = cellRect(p.row, p.column);
        if (!r.intersects(dirty))
            continue;
        QPainterPath triangle;
        // For a cell with right edge 100 and top 0 the corners are (93, 1), (99, 1) and (99, 7),
        // just inside the cell's top-right corner.
        triangle.moveTo(r.right() - 7, r.top() + 1);
        triangle.lineTo(r.right() - 1, r.top() + 1);
        triangle.lineTo(r.right() - 1, r.top() + 7);
        triangle.closeSubpath();
        painter.fillPath(triangle, markColor);
    }
    for (const CellPosition& p : formulaMarks.stale) {
        if (!inLayout(p))
            continue;
        const QRectF r = cellRect(p.row, p.column);
        if (!r.intersects(dirty))
            continue;
        QPainterPath dot;
        dot.addEllipse(QRectF(r.left() + 4, r.top() + 4, 5, 5));
        painter.fillPath(dot, QColor(255, 149, 0));
    }

    // Spill outlines show only while a cell is selected or edited, so an idle table stays free of
    // dashes.
    if (selection || editingCell) {
        QPen dashed(withAlpha(accentColor, 0.7), 1.0);
        dashed.setDashPattern({3, 2});
        dashed.setDashOffset(0);
        for (const CellRange& spill : formulaMarks.spills) {
            const std::optional<QRectF> r = rangeRect(spill);
            if (!r || !r->intersects(dirty))
                continue;
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r->adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }

    if (foundCell && inLayout(*foundCell)) {
        const QRectF r = cellRect(foundCell->row, foundCell->column).adjusted(1, 1, -1, -1);
        painter.fillRect(r, withAlpha(findHighlightColor, 0.45));
        painter.setPen(QPen(findHighlightColor, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }

    // The tint runs from the first header cell to the last body cell and leaves the grip strip
    // uncovered.
    if (textSelection && rows > 0 && columns > 0)
        if (const std::optional<QRectF> r = rangeRect({{0, 0}, {rows - 1, columns - 1}}))
            painter.fillRect(*r, withAlpha(*textSelection, 0.45));

    if (selection) {
        const bool single = selection->anchor == selection->head;
        // While an edit is open, a one-cell selection draws nothing, since the edit frame below
        // marks the cell. A larger range keeps its tint and thin outline but loses the strong
        // frame around its anchor.
        if (!(single && editingCell)) {
            if (const std::optional<QRectF> r = rangeRect(*selection)) {
                if (!single) {
                    painter.fillRect(*r, withAlpha(accentColor, 0.12));
                    painter.setPen(QPen(withAlpha(accentColor, 0.6), 1.0));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(r->adjusted(0.5, 0.5, -0.5, -0.5));
                }
                if (!editingCell) {
                    painter.setPen(QPen(accentColor, 2.0));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(cellRect(selection->anchor.row, selection->anchor.column).adjusted(1, 1, -1, -1));
                }
            }
        }
    }

    if (editingCell && inLayout(*editingCell)) {
        const QRectF r = cellRect(editingCell->row, editingCell->column);
        // The opaque fill hides the drawn cell text, marks and tints beneath the editor, so it has
        // to come after them.
        painter.fillRect(r.adjusted(1, 1, -1, -1), pageBackground);
        painter.setPen(QPen(accentColor, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // The hovered row may date from a taller layout, so it is checked against the current row
    // count before it indexes the edges.
    if (hoveredGrip && *hoveredGrip > 0 && *hoveredGrip < rows) {
        const auto g = static_cast<std::size_t>(*hoveredGrip);
        const QRectF grip = QRectF(0, layout.rowEdges[g], gripWidth, layout.rowHeights[g]).adjusted(3, 4, -3, -4);
        QPainterPath path;
        path.addRoundedRect(grip, 2, 2);
        painter.fillPath(path, withAlpha(accentColor, 0.5));
    }

    if (drag) {
        // The drag position is already in grid coordinates, so it gets no gripWidth, unlike the
        // hovered edge below. A drag also replaces the hover line.
        painter.fillRect(QRectF(drag->x - 1, 0, 2, layout.size.height()), accentColor);
    } else if (hoveredEdge) {
        // Border b lies at columnEdges[b + 1]: a hovered border 1 draws at columnEdges[2]. The
        // clamp keeps a border remembered from a wider table within the current columns.
        const auto i = static_cast<std::size_t>(std::clamp<qint64>(*hoveredEdge + 1, 0, columns));
        const double x = layout.columnEdges[i] + gripWidth;
        painter.fillRect(QRectF(x - 1, 0, 2, layout.size.height()), withAlpha(accentColor, 0.6));
    }

    if (rowDrag) {
        // The target is a gap between rows, not a row, so it may equal the row count, which puts
        // the line under the last row.
        const auto t = static_cast<std::size_t>(std::clamp<qint64>(rowDrag->target, 0, rows));
        painter.fillRect(QRectF(gripWidth, layout.rowEdges[t] - 1, layout.size.width(), 2), accentColor);
    }
}

TextView* TableGridView::enclosingTextView() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* textView = qobject_cast<TextView*>(w))
            return textView;
    return nullptr;
}

UndoManager* TableGridView::undoManager() const
{
    TextView* textView = enclosingTextView();
    // The grid keeps no history of its own, so callers get null when no text view encloses it and
    // must check for that.
    return textView ? &textView->undoManager() : nullptr;
}

} // namespace zav
