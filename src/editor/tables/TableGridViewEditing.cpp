/*
 * Turns pointer, wheel and key input on a table grid into cell selection, column resizing, row
 * moves and editing in one shared line edit. Nearly every selection change goes through select(),
 * which first commits an open edit, then repaints, reports and scrolls. Table changes are not made
 * here: they leave through callbacks such as onCommitCell, onResize and onMoveRow. The optionals
 * editingCell, drag and rowDrag say which mode is on, and isSwitchingCells_ marks focus moves
 * between grid and editor that must not end the selection. Rows count the header as row 0, while
 * onMoveRow takes body rows from 0.
 */
#include "editor/tables/TableGridView.h"

#include "platform/text/TextView.h"
#include "platform/ui/AccessibilityNotifier.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zav {

// ---- Selection and focus ----------------------------------------------------------------------

void TableGridView::takeFocus()
{
    // The flag tells focusOutEvent() and eventFilter() that this focus change stays inside the
    // grid. Without it, focus leaving the field during an edit would commit the edit and drop the
    // selection.
    isSwitchingCells_ = true;
    setFocus(Qt::OtherFocusReason);
    isSwitchingCells_ = false;
}

void TableGridView::updateRange(const CellRange& range)
{
    // The margin of 2 on each side takes in outlines drawn slightly outside the cells. A range
    // without a rectangle is skipped.
    if (const std::optional<QRectF> r = rangeRect(range))
        update(r->adjusted(-2, -2, 2, 2).toAlignedRect());
}

void TableGridView::select(CellPosition anchor, CellPosition head)
{
    // The edit is committed before anything else is read, since committing runs callbacks and the
    // old selection must be taken after them.
    if (editingCell)
        finishEditing(true);
    const std::optional<CellRange> before = selection;
    if (foundCell)
        updateRange({*foundCell, *foundCell});
    foundCell.reset();
    const bool anchorUnchanged = before && before->anchor == anchor;
    selection = CellRange{anchor, head};
    // Any ordinary selection ends a run of Tab moves. advance() puts the column back after calling
    // here, so only its own moves keep the run alive.
    tabRunColumn.reset();
    if (!hasFocus())
        takeFocus();
    // Only the cells that change are drawn again, unless spill outlines appear with the selection.
    if (!before && !formulaMarks.spills.empty()) {
        update();
    } else {
        if (before)
            updateRange(*before);
        updateRange(*selection);
    }
    if (onEditingChanged)
        onEditingChanged(true);
    AccessibilityNotifier::post(this, QAccessible::SelectionWithin);
    // Silent when the selection ends as the single cell that was already its anchor, as when the
    // same cell is clicked again or a range shrinks back to its anchor. Growing a range is
    // announced, although its anchor stays.
    if (!(anchorUnchanged && anchor == head))
        announceSelection();
    revealPending = true;
    revealSelection();
}

// Scrolls the enclosing text view just far enough to show the head cell, and returns true only if
// the scroll bar moved. The request stays pending while the layout is absent or does not yet hold
// that cell, so a call after the next layout can still meet it; once the cell is known, the
// request is spent even if nothing scrolls.
bool TableGridView::revealSelection()
{
    if (!selection) {
        revealPending = false;
        return false;
    }
    const CellPosition head = selection->head;
    if (!revealPending || !tableLayout || head.row >= rowCount() || head.column >= columnCount())
        return false;
    revealPending = false;
    TextView* textView = enclosingTextView();
    if (!textView || !isVisible())
        return false;
    const QRectF cell = cellRect(head.row, head.column);
    const QRectF shown(mapTo(textView->viewport(), cell.topLeft()), cell.size());
    const double height = textView->viewport()->height();
    double delta = 0;
    // With a viewport 400 high, a cell from 390 to 420 gives a delta of 20. A cell from 10 to 440
    // would need 40, which pushes its top out of view, so the next test makes the delta 10 and the
    // top wins. Rounding goes outwards, so no fraction of the cell stays hidden.
    if (shown.bottom() > height)
        delta = std::ceil(shown.bottom() - height);
    if (shown.top() - delta < 0)
        delta = std::floor(shown.top());
    QScrollBar* bar = textView->verticalScrollBar();
    const int value = std::clamp(bar->value() + static_cast<int>(delta), bar->minimum(), bar->maximum());
    if (value == bar->value())
        return false;
    // A scroll by hand for the text view: it does not bring its caret, outside the table, back.
    bar->setSliderPosition(value);
    bar->triggerAction(QAbstractSlider::SliderMove);
    return true;
}

void TableGridView::clearSelection()
{
    if (!selection)
        return;
    // Commits the text and, because of the second argument, also hides the field and hands its
    // focus to the text view. The focus test below therefore concerns only the grid itself.
    if (editingCell)
        endEditing(true, true);
    const bool hadFocus = hasFocus();
    // Reset before the focus moves, so that focusOutEvent() finds no selection and does not report
    // the end a second time.
    selection.reset();
    update();
    if (onEditingChanged)
        onEditingChanged(false);
    if (hadFocus)
        if (TextView* textView = enclosingTextView())
            textView->setFocus(Qt::OtherFocusReason);
}

// Pulls both ends of the selection back inside the table after it has shrunk. It measures the
// table from tableSource, not from the layout, and sends no selection report.
void TableGridView::clampSelection()
{
    if (!selection || !tableSource)
        return;
    const std::optional<FormulaTable> table = tableSource();
    if (!table)
        return;
    // Row 0 is the header, so the last row index equals the number of body rows: 3 body rows give
    // rows 0 to 3. Columns have no such extra one, hence the minus 1 below.
    const qint64 maxRow = table->bodyRowCount();
    const qint64 maxColumn = std::max<qint64>(table->columnCount() - 1, 0);
    const auto clamp = [&](CellPosition p) {
        return CellPosition{std::min(p.row, maxRow), std::min(p.column, maxColumn)};
    };
    const CellRange clamped{clamp(selection->anchor), clamp(selection->head)};
    if (clamped != *selection) {
        selection = clamped;
        update();
    }
}

void TableGridView::focusOutEvent(QFocusEvent* event)
{
    // Another window coming in front (a popover, a menu, a dialog), or the menu bar taking the
    // keys for a moment, leaves the grid its selection: the menu's command acts on it.
    const bool windowChange = event->reason() == Qt::ActiveWindowFocusReason
        || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MenuBarFocusReason;
    // Focus that goes to the cell editor must also keep the selection, which is why an open edit
    // is excluded here; eventFilter() watches the field's own loss of focus.
    if (!isSwitchingCells_ && !windowChange && !editingCell && selection) {
        selection.reset();
        update();
        if (onEditingChanged)
            onEditingChanged(false);
    }
    QWidget::focusOutEvent(event);
}

// ---- Pointer ---------------------------------------------------------------------------------

void TableGridView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        showContextMenu(event->position());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !tableLayout)
        return;
    const QPointF p = event->position();
    pressPoint_ = p;
    // Borders are tested before grips and grips before cells, so where they overlap the border
    // wins. The press point is stored first because a release close to it turns a resize or row
    // drag back into a click.
    if (const std::optional<qint64> edge = boundary(p)) {
        startColumnResize(*edge);
        return;
    }
    if (p.x() < gripWidth) {
        const std::optional<qint64> row = tableLayout->row(p.y());
        if (row && *row > 0) {
            startRowDrag(*row);
            return;
        }
    }
    // Beside the header the grip strip holds no grip: a press there takes the header's first cell.
    const std::optional<CellPosition> under = cellNearestTo(p);
    if (!under)
        return;
    // Shift keeps the anchor and moves only the head. It does not start a drag selection, unlike
    // the plain press below.
    if ((event->modifiers() & Qt::ShiftModifier) && selection) {
        select(selection->anchor, *under);
        return;
    }
    select(*under, *under);
    isDraggingSelection = true;
}

void TableGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !tableLayout)
        return;
    const QPointF p = event->position();
    if (boundary(p) || p.x() < gripWidth)
        return;
    const std::optional<CellPosition> under = cell(p);
    if (!under)
        return;
    // The press before the double click may have begun a drag selection. It is ended here, or a
    // small move with the button still down would call select() and close the editor just opened.
    isDraggingSelection = false;
    select(*under, *under);
    beginEditing(under->row, under->column, false);
}

void TableGridView::mouseMoveEvent(QMouseEvent* event)
{
    const bool buttonDown = event->buttons() & Qt::LeftButton;
    if (drag || rowDrag) {
        // The button went up where we could not see it: the drag ends unreported.
        if (!buttonDown)
            endDrag(false);
        else
            updateDrag(event->position());
        // Once the pointer has gone as far as a drag starts, the press is no click any more.
        if (pressPoint_ && (event->position() - *pressPoint_).manhattanLength() >= QApplication::startDragDistance())
            pressPoint_.reset();
        return;
    }
    if (isDraggingSelection) {
        if (!buttonDown) {
            isDraggingSelection = false;
            return;
        }
        if (!selection)
            return;
        // The nearest cell is used so that the selection keeps following a pointer outside the
        // cells. select() runs only when the head changes, which avoids a repaint and a report for
        // every pixel.
        const std::optional<CellPosition> nearest = cellNearestTo(event->position());
        if (nearest && *nearest != selection->head)
            select(selection->anchor, *nearest);
        return;
    }
    updateHover(event->position());
}

void TableGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (drag || rowDrag) {
        // A press on a grip or a border that never moved off it is a click: it selects the cell
        // nearest to it, like a click beside the cells, and moves or resizes nothing.
        if (pressPoint_ && (event->position() - *pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
            // The drag is ended without a report before the selection changes. pressPoint_ is
            // still needed for the lookup and is cleared only at the end.
            endDrag(false);
            if (const std::optional<CellPosition> nearest = cellNearestTo(*pressPoint_))
                select(*nearest, *nearest);
        } else {
            // The release position is applied first, since it may differ from that of the last
            // move event.
            updateDrag(event->position());
            endDrag(true);
        }
    }
    pressPoint_.reset();
    isDraggingSelection = false;
}

// The edge is the index of the column to the left of the border. A border for which the layout
// gives no limits starts no drag.
void TableGridView::startColumnResize(qint64 edge)
{
    const std::optional<std::pair<double, double>> limits = tableLayout->resizeLimits(edge);
    if (!limits)
        return;
    resizeLimits_ = limits;
    QGuiApplication::setOverrideCursor(Qt::SplitHCursor);
    cursorPushed_ = true;
    // The right side of column n is entry n + 1 of the column edges, so edge 0 starts at
    // columnEdges[1]. Layout positions start after the grip strip, so gripWidth is added to get
    // widget coordinates.
    const auto i = static_cast<std::size_t>(std::clamp<qint64>(edge + 1, 0, columnCount()));
    drag = ColumnDrag{edge, tableLayout->columnEdges[i] + gripWidth};
    update();
}

void TableGridView::startRowDrag(qint64 row)
{
    if (!tableLayout || rowCount() < 2)
        return;
    // A row that is part of a spill cannot be moved by itself, so the drag is refused with a beep
    // and a note. endDrag() applies the same test to the drop position.
    if (spilledRows().count(row)) {
        QApplication::beep();
        showNote(spillNoteText(), row, 0);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    cursorPushed_ = true;
    // The target starts as the row's own upper edge, which endDrag() treats as no move.
    rowDrag = RowDrag{row, row};
    update();
}

void TableGridView::updateDrag(QPointF point)
{
    if (!tableLayout)
        return;
    if (drag && resizeLimits_) {
        // The limits are in layout coordinates, so the grip strip is taken off before the
        // comparison and added again for drawing.
        const double x = std::min(std::max(point.x() - gripWidth, resizeLimits_->first), resizeLimits_->second);
        drag->x = x + gripWidth;
        update();
    }
    if (rowDrag) {
        const auto& edges = tableLayout->rowEdges;
        // The target is a row edge, not a row, and the search starts at edge 1, below the header,
        // so nothing can be dropped above the header. With edges at 0, 30, 60 and 90, a pointer at
        // 70 picks edge 2. On a tie the upper edge stays chosen.
        qint64 target = 1;
        double best = std::abs(point.y() - edges[1]);
        for (qint64 i = 2; i <= rowCount(); ++i) {
            const double distance = std::abs(point.y() - edges[static_cast<std::size_t>(i)]);
            if (distance < best) {
                best = distance;
                target = i;
            }
        }
        rowDrag->target = target;
        update();
    }
}

// Ends whichever drag is running and restores the cursor; the change is reported only when
// completed is true. It does nothing when no drag is on, so the event handlers can call it freely.
void TableGridView::endDrag(bool completed)
{
    if (drag) {
        // The state is copied and cleared before onResize runs, so the callback finds the grid
        // with no drag in progress. The row drag below does the same.
        const ColumnDrag ended = *drag;
        drag.reset();
        resizeLimits_.reset();
        update();
        if (completed && tableLayout) {
            std::vector<double> widths = tableLayout->columnWidths;
            const auto e = static_cast<std::size_t>(ended.edge);
            // The border after the last column has no right neighbour to trade width with, so it
            // reports nothing.
            if (e + 1 < widths.size()) {
                // Only the two columns beside the border change and their sum is kept. Widths of
                // 100, 60 and 40 with border 0 dropped at 120 become 120, 40 and 40, reported as
                // the shares 0.6, 0.2 and 0.2.
                const double pair = widths[e] + widths[e + 1];
                widths[e] = ended.x - gripWidth - tableLayout->columnEdges[e];
                widths[e + 1] = pair - widths[e];
                double sum = 0;
                for (double w : widths)
                    sum += w;
                if (sum > 0 && onResize) {
                    for (double& w : widths)
                        w /= sum;
                    onResize(widths);
                }
            }
        }
    }
    if (rowDrag) {
        const RowDrag ended = *rowDrag;
        rowDrag.reset();
        update();
        if (completed) {
            const qint64 t = ended.target;
            // Edge t is the top of row t, so a spilled row there means the drop would land
            // directly above it, and the move is refused.
            if (spilledRows().count(t)) {
                QApplication::beep();
                showNote(spillNoteText(), t, 0);
            } else {
                const qint64 a = ended.row;
                // Converts the edge to a body index counted after the row is taken out. Row 1
                // dropped on edge 3 gives onMoveRow(0, 1); row 3 dropped on edge 1 gives
                // onMoveRow(2, 0). Both edges of the dragged row itself give its old index, and
                // the test below then drops the call.
                const qint64 to = a < t ? t - 2 : t - 1;
                if (a - 1 != to && onMoveRow)
                    onMoveRow(a - 1, to);
            }
        }
    }
    // Qt keeps override cursors on a stack, so each one set must be restored exactly once. The
    // flag ensures that although this method may run several times for one drag.
    if (cursorPushed_) {
        cursorPushed_ = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TableGridView::hideEvent(QHideEvent* event)
{
    // A hidden widget may never see the button go up, so the drag is abandoned here. Losing the
    // active window or the mouse grab is handled the same way.
    endDrag(false);
    isDraggingSelection = false;
    QWidget::hideEvent(event);
}

void TableGridView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        endDrag(false);
        isDraggingSelection = false;
    }
    QWidget::changeEvent(event);
}

bool TableGridView::event(QEvent* event)
{
    if (event->type() == QEvent::UngrabMouse) {
        endDrag(false);
        isDraggingSelection = false;
    }
    return QWidget::event(event);
}

void TableGridView::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas are preferred where the device supplies them; a plain wheel has only angle
    // deltas.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (std::abs(delta.x()) > std::abs(delta.y()) && tableLayout
        && tableLayout->size.width() > tableLayout->availableWidth + 0.5) {
        // Sideways over a table wider than its column: the widget scrolls the table.
        event->ignore();
        return;
    }
    if (TextView* textView = enclosingTextView())
        QApplication::sendEvent(textView->viewport(), event);
    // Accepted because the text view has already been given the event; if ignored, it would travel
    // on to the parent and could scroll twice.
    event->accept();
}

// ---- Keyboard --------------------------------------------------------------------------------

bool TableGridView::isTypingKey(const QKeyEvent* event) const
{
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).category() == QChar::Other_Control)
        return false;
    return !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

void TableGridView::moveByArrow(int key, Qt::KeyboardModifiers modifiers)
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (rows == 0 || columns == 0 || !selection)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool toEnd = modifiers & Qt::ControlModifier;
    // Shift moves the head and keeps the anchor. A plain arrow starts from the anchor, so it also
    // collapses a range to one cell next to the anchor.
    const CellPosition current = shift ? selection->head : selection->anchor;
    CellPosition target = current;
    switch (key) {
    case Qt::Key_Up:
        target.row = toEnd ? 0 : current.row - 1;
        break;
    case Qt::Key_Down:
        target.row = toEnd ? rows - 1 : current.row + 1;
        break;
    case Qt::Key_Left:
        target.column = toEnd ? 0 : current.column - 1;
        break;
    default:
        target.column = toEnd ? columns - 1 : current.column + 1;
        break;
    }
    // Only plain vertical moves can leave the table, and the argument is true when leaving
    // downwards. In a table of 4 rows, Down on row 3 gives target 4 and calls onLeave(true).
    // Sideways moves and moves with Shift stop at the edge instead.
    if (!shift && (target.row < 0 || target.row >= rows)) {
        if (onLeave)
            onLeave(target.row >= rows);
        return;
    }
    const CellPosition clamped{std::clamp<qint64>(target.row, 0, rows - 1), std::clamp<qint64>(target.column, 0, columns - 1)};
    if (shift)
        select(selection->anchor, clamped);
    else
        select(clamped, clamped);
}

void TableGridView::keyPressEvent(QKeyEvent* event)
{
    // Checked before the selection, so Escape cancels a running drag first and leaves the table
    // only when pressed again.
    if (event->key() == Qt::Key_Escape && (drag || rowDrag || isDraggingSelection)) {
        endDrag(false);
        isDraggingSelection = false;
        return;
    }
    if (!selection || editingCell) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool command = modifiers & Qt::ControlModifier;
    const bool otherModifier = modifiers & (Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        moveByArrow(event->key(), modifiers);
        return;
    case Qt::Key_Tab:
        advance(1);
        return;
    case Qt::Key_Backtab:
        advance(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        beginEditing(selection->anchor.row, selection->anchor.column, false);
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        clearContents();
        return;
    case Qt::Key_Escape:
        if (onLeave)
            onLeave(true);
        return;
    case Qt::Key_Menu: {
        const QRectF anchorCell = cellRect(selection->anchor.row, selection->anchor.column);
        showContextMenu(anchorCell.center());
        return;
    }
    default:
        break;
    }
    if (command && !otherModifier) {
        switch (event->key()) {
        case Qt::Key_D:
            fillDown();
            return;
        case Qt::Key_R:
            fillRight();
            return;
        case Qt::Key_C:
            copy();
            return;
        case Qt::Key_X:
            cut();
            return;
        case Qt::Key_V:
            paste();
            return;
        case Qt::Key_A:
            selectAll();
            return;
        default:
            break;
        }
    }
    if (isTypingKey(event)) {
        // The editor opens empty and then receives this same key event, so the first character is
        // typed by the field itself. If the layout does not hold the cell yet, beginEditing() only
        // notes a pending edit, and the text is collected until startPendingEdit() inserts it.
        beginEditing(selection->anchor.row, selection->anchor.column, true);
        if (editingCell && field_)
            QApplication::sendEvent(field_, event);
        else if (pendingEdit)
            pendingTyped_ += event->text();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Moves the selection in reading order, wrapping at row ends, by treating the table as one
// numbered run of cells. Stepping back from the first cell stays there, and stepping past the last
// asks for a new row.
void TableGridView::advance(qint64 by)
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (!selection || rows == 0 || columns == 0)
        return;
    // With 3 columns, row 1 and column 2 plus one step give 1 * 3 + 2 + 1 = 6, which is row 2 and
    // column 0.
    const qint64 i = selection->anchor.row * columns + selection->anchor.column + by;
    const qint64 h = std::max<qint64>(i, 0);
    if (h >= rows * columns && onAppendRow)
        onAppendRow();
    // Holds the column where the run of Tab moves began, read before select() clears it.
    // moveVertically() uses it, so Tab from column 0 to column 2 and then Enter lands in column 0
    // of the next row.
    const qint64 kept = tabRunColumn.value_or(selection->anchor.column);
    const CellPosition next{h / columns, h % columns};
    select(next, next);
    tabRunColumn = kept;
}

void TableGridView::moveVertically(bool up)
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (!selection || rows == 0 || columns == 0)
        return;
    CellPosition next;
    if (up) {
        next = {std::max<qint64>(selection->anchor.row - 1, 0), selection->anchor.column};
    } else {
        next.row = selection->anchor.row + 1;
        // The selection may name the appended row before the layout has it; revealSelection() then
        // keeps its request pending.
        if (next.row >= rows && onAppendRow)
            onAppendRow();
        next.column = tabRunColumn.value_or(selection->anchor.column);
    }
    select(next, next);
}

// ---- The cell editor -------------------------------------------------------------------------

void TableGridView::makeField()
{
    // One field serves every cell and belongs to the grid as its child. The event filter lets the
    // grid take Tab, Enter, Escape and the vertical arrows before the line edit handles them.
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colors = field_->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(colors);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (editingCell && onEditorTextChange)
            onEditorTextChange();
    });
    field_->hide();
}

// Uses the font of the first character laid out in the edited cell, so text keeps its look while
// edited. It reads editingCell, which must therefore be set before the call; an empty cell gets
// the application font at 12.5 points.
QFont TableGridView::editorFont() const
{
    if (tableLayout && editingCell) {
        const std::optional<AttributedString> text = tableLayout->cellText(editingCell->row, editingCell->column);
        if (text && !text->string().isEmpty())
            if (const std::optional<QFont>& font = text->attributes(0).font)
                return *font;
    }
    QFont font = QApplication::font();
    font.setPointSizeF(12.5);
    return font;
}

Qt::Alignment TableGridView::editorAlignment(qint64 column) const
{
    // Alignment is taken from the header cell, row 0, and applied to every cell of the column.
    const std::optional<AttributedString> header = tableLayout ? tableLayout->cellText(0, column) : std::nullopt;
    if (!header || header->string().isEmpty())
        return Qt::AlignLeft;
    const std::optional<ParagraphStyle>& style = header->attributes(0).paragraphStyle;
    return style ? qtAlignment(style->alignment) : Qt::AlignLeft;
}

void TableGridView::beginEditing(qint64 row, qint64 column, bool replacing)
{
    // A cell filled by a spill has no content of its own to edit, so the edit goes to the anchor
    // that produces it, opened with its existing text and a note.
    if (const std::optional<CellRange> spill = spillRange({row, column}); spill && spill->anchor != CellPosition{row, column}) {
        const CellPosition anchor = spill->anchor;
        beginEditing(anchor.row, anchor.column, false);
        showNote(formulaNoteText(), anchor.row, anchor.column);
        return;
    }
    if (editingCell)
        endEditing(true, false);
    if (!tableLayout || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
        // The cell may belong to a row that was only just asked for. Its position is remembered,
        // and startPendingEdit() tries again when the layout covers it.
        pendingEdit = CellPosition{row, column};
        return;
    }
    pendingEdit.reset();
    const CellPosition position{row, column};
    // Set directly and not through select(), which would end the Tab run that a following Enter
    // relies on.
    if (!selection || selection->anchor != position || selection->head != position)
        selection = CellRange{position, position};
    if (!field_)
        makeField();
    // Set before the field is filled and focused: the font lookup, positionField() and the text
    // change handler all depend on it.
    editingCell = position;
    QString text;
    if (!replacing && cellSource)
        text = cellSource(row, column).value_or(QString());
    field_->setText(text);
    field_->setFont(editorFont());
    field_->setAlignment(editorAlignment(column) | Qt::AlignVCenter);
    QPalette colors = field_->palette();
    colors.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    field_->setPalette(colors);
    field_->show();
    positionField();
    isSwitchingCells_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    isSwitchingCells_ = false;
    field_->setCursorPosition(static_cast<int>(text.size()));
    field_->deselect();
    update();
    if (onEditingChanged)
        onEditingChanged(true);
}

// Opens the remembered edit once the layout holds its cell; until then it leaves everything
// pending. The cell's existing text is loaded, and the collected characters go in at the cursor,
// which beginEditing() puts at the end.
void TableGridView::startPendingEdit()
{
    if (!pendingEdit || !tableLayout || pendingEdit->row >= rowCount() || pendingEdit->column >= columnCount())
        return;
    const CellPosition position = *pendingEdit;
    const QString typed = std::exchange(pendingTyped_, QString());
    beginEditing(position.row, position.column, false);
    if (editingCell && field_ && !typed.isEmpty())
        field_->insert(typed);
}

void TableGridView::dropPendingEdit()
{
    pendingEdit.reset();
    pendingTyped_.clear();
}

void TableGridView::positionField()
{
    if (!field_ || !editingCell || !tableLayout || editingCell->row >= rowCount() || editingCell->column >= columnCount())
        return;
    const QRectF cell = cellRect(editingCell->row, editingCell->column);
    const double lineHeight = std::ceil(QFontMetricsF(field_->font()).height());
    // Leaves 8 on each side of the text. A cell 100 wide and 30 high with a line height of 15
    // gives a field 84 wide and 17 high, centred vertically. The minimum sizes keep it usable in
    // very narrow cells.
    const double width = std::max(cell.width() - 16, 8.0);
    const double height = std::max(lineHeight + 2, 16.0);
    field_->setGeometry(QRectF(cell.left() + 8, cell.center().y() - height / 2, width, height).toAlignedRect());
}

// Closes the edit and returns true only when changed text was committed. With clear set, the
// selection goes too and the focus returns to the text view; otherwise the field stays visible and
// focused for the caller to deal with.
bool TableGridView::endEditing(bool commit, bool clear)
{
    if (!editingCell)
        return false;
    if (note_)
        note_->dismiss();
    const QString text = field_ ? field_->text() : QString();
    const CellPosition position = *editingCell;
    // Cleared before the field is hidden or any callback runs, because hiding it causes a FocusOut
    // that eventFilter() would otherwise take as a second end of the edit.
    editingCell.reset();
    if (clear) {
        const bool fieldHadFocus = field_ && field_->hasFocus();
        if (field_)
            field_->hide();
        selection.reset();
        if (fieldHadFocus)
            if (TextView* textView = enclosingTextView())
                textView->setFocus(Qt::OtherFocusReason);
    }
    update();
    if (onEditingChanged)
        onEditingChanged(selection.has_value());
    if (onEditorTextChange)
        onEditorTextChange();
    if (!commit)
        return false;
    const QString old = cellSource ? cellSource(position.row, position.column).value_or(QString()) : QString();
    // Unchanged text is not reported, so passing through a cell with the editor causes no change
    // to the table.
    if (text == old)
        return false;
    if (onCommitCell)
        onCommitCell(position.row, position.column, text);
    return true;
}

void TableGridView::finishEditing(bool commit)
{
    if (!editingCell)
        return;
    endEditing(commit, false);
    // Focus is taken before the field is hidden. In the opposite order Qt would pass the focus of
    // the hidden field to some other widget.
    takeFocus();
    if (field_)
        field_->hide();
    update();
}

// Returns true for keys the grid uses up. Each of them closes the edit first and then moves; Left,
// Right and all other keys return false and act inside the field.
bool TableGridView::handleFieldKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
        finishEditing(true);
        advance(1);
        return true;
    case Qt::Key_Backtab:
        finishEditing(true);
        advance(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const bool up = event->modifiers() & Qt::ShiftModifier;
        finishEditing(true);
        moveVertically(up);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        finishEditing(true);
        const qint64 rows = rowCount();
        const qint64 columns = columnCount();
        // Asked again here because the commit has just run callbacks, which may have changed the
        // table or the selection.
        if (!selection || rows == 0 || columns == 0)
            return true;
        const qint64 t = selection->anchor.row + (up ? -1 : 1);
        if (t >= 0 && t < rows) {
            const CellPosition next{std::min(rows - 1, t), std::clamp<qint64>(selection->anchor.column, 0, columns - 1)};
            select(next, next);
        } else if (onLeave) {
            onLeave(t >= rows);
        }
        return true;
    }
    case Qt::Key_Escape:
        // The typed text is dropped, but the cell stays selected and the grid keeps the focus.
        finishEditing(false);
        return true;
    default:
        return false;
    }
}

bool TableGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        // Where the platform's bindings give the editor Control keys for the start and end of its
        // line (Home and End do the same), a window command on the same key wins, as a menu's key
        // does over any text; a key no command takes still reaches the editor.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & Qt::ControlModifier)
                && (key->matches(QKeySequence::MoveToStartOfLine) || key->matches(QKeySequence::MoveToEndOfLine))) {
                // An accepted override would claim the key for the field. Ignoring it, and
                // returning true so the field cannot accept it, leaves the key to the shortcuts.
                key->ignore();
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress && editingCell)
            return handleFieldKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusOut && editingCell && !isSwitchingCells_) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A popup or a change of active window leaves the edit open. Focus moving elsewhere
            // commits the text and clears the selection.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                endEditing(true, true);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zav
