/*
 * Answers accessibility clients' questions about a TableGridView. A factory wraps the grid widget
 * in a table interface, which gets its rows from rowElements(); that method builds row and cell
 * elements on first demand, keeps them in accessibilityRowElements_ and replaces the whole set
 * when the grid's row or column count no longer matches. Lookups of single cells go through
 * rowElements() first, so that the count check comes before the stored pointers are used. Replaced
 * elements are deleted by id on a later turn of the event loop. Selection changes travel the other
 * way: announceSelection() stores a text and posts an event, and the client then reads the text
 * back as the table's description.
 */
#include "editor/tables/TableGridView.h"

#include "app/ShellNames.h"
#include "formula/CellReference.h"
#include "platform/ui/AccessibilityNotifier.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>

// What assistive technologies see of the grid: the grid is a table, each laid-out row a row
// element and each of its columns a cell element. Rows and cells are not objects of their own;
// they live in Qt's accessibility cache, refer to the grid weakly and answer from its current
// state, so that a client still holding one after the grid went away gets empty answers.

namespace zav {

class AccessibilityCell;

// One grid row as an accessible element. Its index and its set of cells are fixed at construction,
// so a change of the table's size is met with new elements, not by updating old ones. Text and
// geometry are not stored, which is why an edit that keeps the size needs no new elements.
class AccessibilityRow : public QAccessibleInterface {
public:
    AccessibilityRow(TableGridView* grid, qint64 row, qint64 columns);

    // Turns null when the grid is destroyed, so it has to be tested before each use.
    QPointer<TableGridView> grid;
    const qint64 row;
    // Plain pointers without a deleting destructor: Qt's accessibility cache owns the cells once
    // they are registered, and releaseAccessibilityElements() removes them together with the row.
    std::vector<AccessibilityCell*> cells;

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    // The window handle belongs to the top-level widget and is null until that widget has a native
    // window.
    QWindow* window() const override { return grid ? grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override
    {
        // Qt returns the interface it has cached for the grid, or asks the installed factory to
        // make one.
        return grid ? QAccessible::queryAccessibleInterface(grid.data()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return static_cast<int>(cells.size()); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    // With the last argument true, screenFrame() ignores the column, so the 0 has no meaning here.
    QRect rect() const override { return grid ? grid->screenFrame(row, 0, true) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Row; }
    QAccessible::State state() const override { return {}; }
};

// One grid cell. Besides the basic element it offers the table cell and action interfaces, which
// clients reach through interface_cast(). Position is stored, while value, selection and frame are
// looked up in the grid at the time of the question.
class AccessibilityCell : public QAccessibleInterface,
                          public QAccessibleTableCellInterface,
                          public QAccessibleActionInterface {
public:
    AccessibilityCell(TableGridView* grid, AccessibilityRow* rowElement, qint64 row, qint64 column)
        : grid(grid)
        , row(row)
        , column(column)
        , rowElement_(rowElement)
    {
    }

    QPointer<TableGridView> grid;
    const qint64 row;
    const qint64 column;

    // The cell's text with escaped pipes read plainly; null once the grid is gone.
    QString valueText() const
    {
        if (!grid)
            return {};
        QString text = QStringLiteral("");
        std::optional<FormulaTable> table;
        if (grid->tableSource)
            table = grid->tableSource();
        std::optional<MarkdownTable::Cell> cell;
        if (table)
            cell = table->table.cellText(row, column);
        // The parsed table has precedence. The per-cell source is asked when there is no table or
        // the table has no cell at this position.
        if (cell)
            text = cell->text;
        else if (grid->cellSource)
            if (const std::optional<QString> source = grid->cellSource(row, column))
                text = *source;
        // Inside a Markdown table a literal pipe has to be written with a backslash, so a cell
        // stored as a\|b is read out as a|b.
        return text.replace(QStringLiteral("\\|"), QStringLiteral("|"));
    }

    // A formula cell's source text; nothing for other cells.
    QString helpText() const
    {
        if (!grid || !grid->cellSource || !grid->formulaMarks.formulas.contains({row, column}))
            return {};
        return grid->cellSource(row, column).value_or(QString());
    }

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid ? grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The row pointer is not guarded, so a cell must not outlive its row.
    // releaseAccessibilityElements() keeps to this by listing a row's cells ahead of the row
    // itself.
    QAccessibleInterface* parent() const override { return rowElement_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        // The name and the identifier are made from the stored indexes, without reading the grid.
        case QAccessible::Name: return TableGridView::cellName(row, column);
        case QAccessible::Value: return valueText();
        case QAccessible::Help: return helpText();
        case QAccessible::UserText: return tableCellIdentifier(row, column);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return grid ? grid->screenFrame(row, column, false) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isSelected();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as void*, so the cast to the exact base has to happen here: with
        // multiple inheritance each base sits at its own address, and the caller could not correct
        // a wrong one.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        if (!grid || !grid->selection)
            return false;
        const auto& s = *grid->selection;
        // The head may lie above or left of the anchor, so both axes are put in order before
        // comparing. With the anchor in row 4 and the head in row 2, rows 2 to 4 count as
        // selected, both ends included.
        return std::min(s.anchor.row, s.head.row) <= row && row <= std::max(s.anchor.row, s.head.row)
            && std::min(s.anchor.column, s.head.column) <= column && column <= std::max(s.anchor.column, s.head.column);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        // Row 0 is the header row. Its own cells have no header above them; cells further down
        // name the row 0 cell of their column.
        if (!grid || row == 0)
            return {};
        // This lookup can replace the whole set of elements, including the one answering now.
        // Deferred deletion keeps this object alive until the call has returned.
        QAccessibleInterface* header = grid->cellElement(column, 0);
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return static_cast<int>(column); }
    int rowIndex() const override { return static_cast<int>(row); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override
    {
        return grid ? QAccessible::queryAccessibleInterface(grid.data()) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Pressing a cell makes it both anchor and head, which gives a selection of one cell.
        if (name == pressAction() && grid)
            grid->select({row, column}, {row, column});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    AccessibilityRow* rowElement_;
};

// Creates the row's cells along with the row. Registering a cell gives it an id and passes its
// ownership to Qt's cache; the row itself is registered by rowElements() once it is constructed.
AccessibilityRow::AccessibilityRow(TableGridView* grid, qint64 row, qint64 columns)
    : grid(grid)
    , row(row)
{
    for (qint64 c = 0; c < columns; ++c) {
        auto* cell = new AccessibilityCell(grid, this, row, c);
        QAccessible::registerAccessibleInterface(cell);
        cells.push_back(cell);
    }
}

QAccessibleInterface* AccessibilityRow::child(int index) const
{
    return index >= 0 && index < childCount() ? cells[static_cast<std::size_t>(index)] : nullptr;
}

int AccessibilityRow::indexOfChild(const QAccessibleInterface* child) const
{
    // Compares addresses, so an element from a replaced set is not found and gives -1, even if it
    // has the same position.
    const auto at = std::find(cells.begin(), cells.end(), child);
    return at == cells.end() ? -1 : static_cast<int>(at - cells.begin());
}

QAccessibleInterface* AccessibilityRow::childAt(int x, int y) const
{
    // Takes screen coordinates, as rect() does. Cells without a frame have an empty rectangle,
    // which contains no point and is passed over.
    for (AccessibilityCell* cell : cells)
        if (cell->rect().contains(x, y))
            return cell;
    return nullptr;
}

namespace {

// The grid as an accessibility table.
class TableGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableGridAccessible(TableGridView* grid)
        : QAccessibleWidget(grid, QAccessible::Table)
    {
    }

    // The cast relies on the factory, which creates this interface for a TableGridView and for no
    // other widget.
    TableGridView* grid() const { return static_cast<TableGridView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        // Other requests go to QAccessibleWidget, so the interfaces it offers for ordinary widgets
        // stay available.
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return QCoreApplication::translate("TableGridView", "Table");
        // Holds the text last stored by announceSelection(); this is how a selection change
        // reaches the client.
        case QAccessible::Description: return grid()->accessibilityAnnouncement;
        case QAccessible::UserText: return QStringLiteral("table.grid");
        default: return QAccessibleWidget::text(t);
        }
    }
    // The direct children are rows; cells are reached through a row or through cellAt(). Even this
    // count can build the elements, because rowElements() creates them on demand.
    int childCount() const override { return static_cast<int>(grid()->rowElements().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QAccessibleInterface*> rows = grid()->rowElements();
        return index >= 0 && index < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const std::vector<QAccessibleInterface*> rows = grid()->rowElements();
        const auto at = std::find(rows.begin(), rows.end(), child);
        return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QAccessibleInterface* row : grid()->rowElements())
            if (row->rect().contains(x, y))
                return row;
        return nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Qt passes the row first, while cellElement() takes the column first.
    QAccessibleInterface* cellAt(int row, int column) const override { return grid()->cellElement(column, row); }
    int selectedCellCount() const override { return static_cast<int>(grid()->selectedCellElements().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        const std::vector<QAccessibleInterface*> cells = grid()->selectedCellElements();
        return QList<QAccessibleInterface*>(cells.begin(), cells.end());
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    // Selection is reported by cell alone. From here on, whole rows and columns are reported as
    // unselected, and requests to select or unselect them are refused with false.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override
    {
        // Reports no columns when there are no rows, and rowCount() does the same the other way
        // round. This agrees with rowElements(), which gives no elements if either count is zero.
        return grid()->rowCount() > 0 ? static_cast<int>(grid()->columnCount()) : 0;
    }
    int rowCount() const override { return grid()->columnCount() > 0 ? static_cast<int>(grid()->rowCount()) : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}
};

} // namespace

void installTableGridAccessibility()
{
    // The initialiser of a static local runs once, so repeated calls do not add the factory again.
    // It has to run before the grid's interface is first requested, or Qt would give the grid its
    // ordinary widget interface.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            // Returning null for other objects lets Qt go on to its remaining factories.
            if (auto* grid = qobject_cast<TableGridView*>(object))
                return new TableGridAccessible(grid);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

QString TableGridView::cellName(qint64 row, qint64 column)
{
    // Rows count from 0 inside the grid but from 1 in the name, so row 2 gets the number 3.
    return columnLetters(column) + QString::number(row + 1);
}

void TableGridView::releaseAccessibilityElements()
{
    // Collects ids instead of pointers. By the time the deletion runs, an element may have left
    // the cache already; looking up its id then gives null, where a kept pointer would dangle.
    std::vector<QAccessible::Id> ids;
    for (AccessibilityRow* row : accessibilityRowElements_) {
        for (AccessibilityCell* cell : row->cells)
            ids.push_back(QAccessible::uniqueId(cell));
        ids.push_back(QAccessible::uniqueId(row));
    }
    // Emptied at once, so that rowElements() can fill the list with new elements while the old
    // ones wait for deletion.
    accessibilityRowElements_.clear();
    // Owns a copy of the ids and does not touch the grid. The timer is bound to the application
    // object, so the deletion still runs if the grid is destroyed in the meantime.
    const auto release = [ids] {
        for (const QAccessible::Id id : ids)
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
    };
    // A client may be in the middle of reading an element: the old ones stay valid until the
    // next turn (answering empty once their grid is gone).
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), release);
    else
        release();
}

std::vector<QAccessibleInterface*> TableGridView::rowElements()
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (rows == 0 || columns == 0)
        return {};
    // The first row's cell count can stand for the others, because a set is built with one column
    // count throughout. front() is reached only after the size has matched a nonzero row count.
    // With 3 rows stored and 4 in the grid, the whole set is rebuilt.
    const bool current = static_cast<qint64>(accessibilityRowElements_.size()) == rows
        && static_cast<qint64>(accessibilityRowElements_.front()->cells.size()) == columns;
    if (!current) {
        releaseAccessibilityElements();
        for (qint64 r = 0; r < rows; ++r) {
            auto* row = new AccessibilityRow(this, r, columns);
            QAccessible::registerAccessibleInterface(row);
            accessibilityRowElements_.push_back(row);
        }
    }
    return {accessibilityRowElements_.begin(), accessibilityRowElements_.end()};
}

std::vector<QAccessibleInterface*> TableGridView::headerCellElements()
{
    // Called for its effect on the stored elements too: a nonempty result means that
    // accessibilityRowElements_ is up to date and front() exists.
    const std::vector<QAccessibleInterface*> rows = rowElements();
    if (rows.empty())
        return {};
    const auto& cells = accessibilityRowElements_.front()->cells;
    return {cells.begin(), cells.end()};
}

QAccessibleInterface* TableGridView::cellElement(qint64 column, qint64 row)
{
    // Has to come before accessibilityRowElements_ is read, since it may replace the contents. The
    // range checks then apply to the current set, and positions outside it give null.
    const std::vector<QAccessibleInterface*> rows = rowElements();
    if (row < 0 || row >= static_cast<qint64>(rows.size()))
        return nullptr;
    const auto& cells = accessibilityRowElements_[static_cast<std::size_t>(row)]->cells;
    if (column < 0 || column >= static_cast<qint64>(cells.size()))
        return nullptr;
    return cells[static_cast<std::size_t>(column)];
}

std::vector<QAccessibleInterface*> TableGridView::selectedCellElements()
{
    if (!selection)
        return {};
    const CellRange s = *selection;
    std::vector<QAccessibleInterface*> cells;
    // Goes row by row through the ordered range, ends included. An anchor at row 3, column 2 and a
    // head at row 1, column 1 give rows 1 to 3 and columns 1 to 2, six cells. Positions the table
    // no longer has yield null and are left out.
    for (qint64 r = std::min(s.anchor.row, s.head.row); r <= std::max(s.anchor.row, s.head.row); ++r)
        for (qint64 c = std::min(s.anchor.column, s.head.column); c <= std::max(s.anchor.column, s.head.column); ++c)
            if (QAccessibleInterface* cell = cellElement(c, r))
                cells.push_back(cell);
    return cells;
}

// Gives a frame in global screen coordinates. The result is empty without a layout, for a position
// outside the table, or as long as the window has no native handle.
QRect TableGridView::screenFrame(qint64 row, qint64 column, bool wholeRow) const
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (!tableLayout || row < 0 || row >= rows || columns < 1)
        return {};
    QRectF frame;
    if (wholeRow)
        frame = cellRect(row, 0).united(cellRect(row, columns - 1));
    else if (column >= 0 && column < columns)
        frame = cellRect(row, column);
    else
        return {};
    if (!window()->windowHandle())
        return {};
    // Rounds outward to whole pixels so that no part of the cell is cut off: a span from 10.4 to
    // 20.2 becomes 10 to 21.
    return QRectF(mapToGlobal(frame.topLeft()), frame.size()).toAlignedRect();
}

QString TableGridView::selectionAnnouncement() const
{
    if (!selection)
        return {};
    const CellPosition a = selection->anchor;
    const CellPosition h = selection->head;
    // A range is named by its top left and bottom right cells, whichever way it was made. An
    // anchor at row 3, column 2 and a head at row 1, column 0 are announced from row 1, column 0
    // to row 3, column 2.
    if (a != h)
        return tr("%1 to %2").arg(cellName(std::min(a.row, h.row), std::min(a.column, h.column)),
            cellName(std::max(a.row, h.row), std::max(a.column, h.column)));
    QString text = cellName(a.row, a.column);
    // A single cell adds its source text after a comma; with no source or an empty one, the name
    // stands alone.
    if (cellSource)
        if (const std::optional<QString> source = cellSource(a.row, a.column); source && !source->isEmpty())
            text += QStringLiteral(", ") + *source;
    return text;
}

void TableGridView::announceSelection()
{
    // Without a selection no event is posted and the previous description stays in place.
    if (!selection)
        return;
    // Qt 6.4 has no announcement event: the text becomes the grid's description, whose change
    // screen readers speak for the focused object.
    accessibilityAnnouncement = selectionAnnouncement();
    // Posted after the text is stored, because a client responds by reading the description.
    AccessibilityNotifier::post(this, QAccessible::DescriptionChanged);
}

} // namespace zav
