/*
 * Carries out the grid's commands on the current selection and offers them in a context menu. An
 * editing command turns the selection into plain indexes, captures them by value in a function
 * from one FormulaTable to another, and passes it through applyChange() to the onChange callback;
 * the grid does not alter a table itself. Commands that move the selection do so after
 * applyChange(), which ends by clamping it. The menu enables its items from the same state the
 * commands check for themselves, so a command invoked without the menu keeps the same limits. The
 * menu and the small note popover belong to the grid and are replaced at the next showing.
 */
#include "editor/tables/TableGridView.h"

#include "platform/Pasteboard.h"
#include "platform/text/TextView.h"
#include "platform/ui/Scheduler.h"
#include "tables/TableClipboard.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace zav {

namespace {

// The commands of the context menu, kept in each item's data so enabling can find them.
enum class Command {
    cut,
    copy,
    paste,
    clear,
    fillDown,
    fillRight,
    sortAscending,
    sortDescending,
    insertRowAbove,
    insertRowBelow,
    insertColumnLeft,
    insertColumnRight,
    deleteRows,
    deleteColumns,
    alignLeft,
    alignCenter,
    alignRight,
    highlight,
};

// Colons of a delimiter cell with this alignment.
qint64 alignmentColons(TextAlignment alignment)
{
    // In a Markdown delimiter row, left is written :-- and right --:, with one colon, and center
    // :-: with two. A column without alignment has none.
    switch (alignment) {
    case TextAlignment::left:
    case TextAlignment::right:
        return 1;
    case TextAlignment::center:
        return 2;
    default:
        return 0;
    }
}

} // namespace

QString TableGridView::spillNoteText()
{
    return tr("A formula spills into these rows. Edit the formula in its first cell instead.");
}

QString TableGridView::formulaNoteText()
{
    return tr("This value comes from the formula here.");
}

// Puts the selection's corners in order, both ends included: anchor row 4, column 1 and head row
// 2, column 3 give top 2, bottom 4, left 1, right 3. The selection is dereferenced without a test,
// so callers must have checked that there is one.
TableGridView::Bounds TableGridView::bounds() const
{
    const CellRange& s = *selection;
    return {std::min(s.anchor.row, s.head.row), std::max(s.anchor.row, s.head.row),
        std::min(s.anchor.column, s.head.column), std::max(s.anchor.column, s.head.column)};
}

std::set<qint64> TableGridView::spilledRows() const
{
    // A set, so rows shared by several spills appear once. canDeleteRows() looks its rows up here.
    std::set<qint64> rows;
    for (const CellRange& spill : formulaMarks.spills)
        for (qint64 r = std::min(spill.anchor.row, spill.head.row); r <= std::max(spill.anchor.row, spill.head.row); ++r)
            rows.insert(r);
    return rows;
}

std::optional<TableGridView::CellRange> TableGridView::spillRange(CellPosition cell) const
{
    // The first spill containing the cell is returned; a cell outside the spills gives no range.
    for (const CellRange& spill : formulaMarks.spills)
        if (spill.contains(cell.row, cell.column))
            return spill;
    return std::nullopt;
}

// The way by which the editing commands here reach the table. The transform gets the table as its
// argument, so it must not depend on the selection still being what it was. Without an onChange
// callback nothing happens.
void TableGridView::applyChange(const std::function<FormulaTable(const FormulaTable&)>& transform)
{
    if (!onChange)
        return;
    onChange(transform);
    // The change may have removed rows or columns that the selection still refers to.
    clampSelection();
}

// ---- Clipboard -------------------------------------------------------------------------------

void TableGridView::copy()
{
    if (!selection || !tableSource)
        return;
    const std::optional<FormulaTable> table = tableSource();
    if (!table)
        return;
    TableClipboard::write(table->table.texts(selection->anchor, selection->head), *pasteboard_);
}

void TableGridView::cut()
{
    if (!selection)
        return;
    // Copying comes first, because it reads the cells that are about to be cleared.
    copy();
    clearContents();
}

void TableGridView::clearContents()
{
    if (!selection)
        return;
    // Copied, so that the transform keeps this range even if the selection changes later.
    const CellRange range = *selection;
    applyChange([range](const FormulaTable& table) { return table.clearRange(range); });
}

bool TableGridView::canPaste() const
{
    // Reads the pasteboard afresh, as does paste(), since its contents can change between showing
    // the menu and choosing the item.
    const std::optional<TableClipboard::Block> rows = TableClipboard::read(*pasteboard_);
    return rows && !rows->empty();
}

void TableGridView::paste()
{
    if (!selection)
        return;
    const std::optional<TableClipboard::Block> rows = TableClipboard::read(*pasteboard_);
    if (!rows || rows->empty())
        return;
    const Bounds b = bounds();
    const qint64 rowSpan = b.bottom - b.top + 1;
    const qint64 columnSpan = b.right - b.left + 1;
    // A single copied value fills a larger selection. For 3 rows by 2 columns the block becomes
    // three rows of two copies, and the selection is not moved afterwards.
    if (rows->size() == 1 && rows->front().size() == 1 && rowSpan * columnSpan > 1) {
        const TableClipboard::Block block(static_cast<std::size_t>(rowSpan),
            std::vector<QString>(static_cast<std::size_t>(columnSpan), rows->front().front()));
        applyChange([block, b](const FormulaTable& table) { return table.paste(block, b.top, b.left); });
        return;
    }
    // Other blocks go in at the selection's top left corner with their own size, however large the
    // selection is.
    const TableClipboard::Block block = *rows;
    applyChange([block, b](const FormulaTable& table) { return table.paste(block, b.top, b.left); });
    // Rows of the block may differ in length, so the widest one sets the new selection. Rows of 2
    // and 3 values pasted at row 1, column 1 select rows 1 to 2 and columns 1 to 3. Starting from
    // 1 keeps the right edge from falling left of the left edge.
    std::size_t width = 1;
    for (const auto& row : block)
        width = std::max(width, row.size());
    select({b.top, b.left}, {b.top + static_cast<qint64>(block.size()) - 1, b.left + static_cast<qint64>(width) - 1});
}

// ---- Selecting, filling, sorting ----------------------------------------------------------------

void TableGridView::selectAll()
{
    const qint64 rows = rowCount();
    const qint64 columns = columnCount();
    if (rows == 0 || columns == 0)
        return;
    // Indexes are inclusive, so a table of 4 rows and 3 columns ends at row 3, column 2.
    const CellRange all{{0, 0}, {rows - 1, columns - 1}};
    if (selection && *selection == all) {
        // A second Select All selects the whole document.
        if (TextView* textView = enclosingTextView()) {
            // Focus moves along with the selection, so that the keys pressed next go to the
            // document and not to the grid.
            textView->setFocus(Qt::OtherFocusReason);
            textView->selectAll();
        }
        return;
    }
    select(all.anchor, all.head);
}

void TableGridView::fillDown()
{
    if (!selection)
        return;
    const CellRange range = *selection;
    applyChange([range](const FormulaTable& table) { return table.fillDown(range); });
}

void TableGridView::fillRight()
{
    if (!selection)
        return;
    const CellRange range = *selection;
    applyChange([range](const FormulaTable& table) { return table.fillRight(range); });
}

void TableGridView::sortSelection(bool ascending)
{
    // Sorting would move rows that a spilling formula fills, so one spill anywhere in the table
    // rules it out.
    if (!selection || !formulaMarks.spills.empty())
        return;
    // The anchor's column is the sort key even if several columns are selected: with the anchor in
    // column 2 and the head in column 0, the table is sorted by column 2.
    const qint64 column = selection->anchor.column;
    applyChange([column, ascending](const FormulaTable& table) { return table.sort(column, ascending); });
}

// ---- Rows and columns ------------------------------------------------------------------------

void TableGridView::insertRowAbove()
{
    if (!selection)
        return;
    const Bounds b = bounds();
    // The header is row 0 and has to stay first, so nothing can be inserted above it.
    if (b.top < 1)
        return;
    // FormulaTable counts body rows without the header, so grid row 3 is body row 2. Inserting
    // above grid row 3 therefore means inserting at 2.
    applyChange([b](const FormulaTable& table) { return table.insertRow(b.top - 1); });
}

void TableGridView::insertRowBelow()
{
    if (!selection)
        return;
    const Bounds b = bounds();
    // Read before the change, because applyChange() may clamp the selection.
    const qint64 column = selection->anchor.column;
    // Body row b.bottom is the one right after grid row b.bottom. Below grid row 3 the new row
    // goes in at 3 and becomes grid row 4; below the header it goes in at 0, as the first body
    // row.
    applyChange([b](const FormulaTable& table) { return table.insertRow(b.bottom); });
    select({b.bottom + 1, column}, {b.bottom + 1, column});
}

void TableGridView::insertColumnLeft()
{
    if (!selection)
        return;
    // Columns have no header offset, so grid and table indexes agree here, unlike those of rows.
    const qint64 at = bounds().left;
    applyChange([at](const FormulaTable& table) { return table.insertColumn(at); });
}

void TableGridView::insertColumnRight()
{
    if (!selection)
        return;
    // One past the last selected column: with columns 1 to 2 selected, the new column becomes 3,
    // and its cell in the anchor's row is selected.
    const qint64 at = bounds().right + 1;
    const qint64 row = selection->anchor.row;
    applyChange([at](const FormulaTable& table) { return table.insertColumn(at); });
    select({row, at}, {row, at});
}

bool TableGridView::canDeleteRows() const
{
    if (!selection)
        return false;
    const Bounds b = bounds();
    // A selection of the header alone leaves nothing to delete.
    if (b.bottom < 1)
        return false;
    const std::set<qint64> spilled = spilledRows();
    // The header is skipped, so a selection of rows 0 to 2 is judged by rows 1 and 2. A single
    // spilled row among them blocks the whole deletion.
    for (qint64 r = std::max<qint64>(b.top, 1); r <= b.bottom; ++r)
        if (spilled.count(r))
            return false;
    return true;
}

void TableGridView::deleteRows()
{
    if (!canDeleteRows())
        return;
    const Bounds b = bounds();
    // The same lower limit as in canDeleteRows(): a header inside the selection is left in place.
    const qint64 from = std::max<qint64>(b.top, 1);
    applyChange([b, from](const FormulaTable& table) {
        FormulaTable result = table;
        // Goes from the bottom up so that the indexes still to come stay right. Grid rows 2 to 4
        // are removed as body rows 3, 2 and 1; going down instead, the first removal would shift
        // the later rows up by one. One transform covers the lot, so onChange is called once.
        for (qint64 row = b.bottom; row >= from; --row)
            result = result.deleteRow(row - 1);
        return result;
    });
}

bool TableGridView::canDeleteColumns() const
{
    if (!selection || rowCount() == 0 || columnCount() == 0)
        return false;
    const Bounds b = bounds();
    // At least one column has to remain: of 3 columns, 2 can be deleted together but not 3.
    return b.right - b.left + 1 < columnCount();
}

void TableGridView::deleteColumns()
{
    if (!canDeleteColumns())
        return;
    const Bounds b = bounds();
    applyChange([b](const FormulaTable& table) {
        FormulaTable result = table;
        // Right to left, so that a removal does not shift the columns still to be deleted.
        for (qint64 column = b.right; column >= b.left; --column)
            result = result.deleteColumn(column);
        return result;
    });
}

void TableGridView::align(TextAlignment alignment)
{
    if (!selection)
        return;
    // A column counts as soon as one of its cells is selected, since alignment belongs to whole
    // columns.
    const Bounds b = bounds();
    std::vector<qint64> columns;
    for (qint64 c = b.left; c <= b.right; ++c)
        columns.push_back(c);
    applyChange([columns, alignment](const FormulaTable& table) { return aligningColumns(table, columns, alignment); });
}

// Works on a copy and returns it, leaving the table passed in unchanged.
FormulaTable TableGridView::aligningColumns(
    const FormulaTable& table, const std::vector<qint64>& columns, TextAlignment alignment)
{
    FormulaTable result = table;
    auto& all = result.table.columns;
    // Stored widths that weigh the columns keep their weight: the colons trade for dashes.
    const bool weighted = result.table.columnWeights().has_value();
    for (const qint64 c : columns) {
        // The indexes were taken from the selection, while the table is whatever the transform is
        // given, so those it does not have are skipped.
        if (c < 0 || c >= static_cast<qint64>(all.size()))
            continue;
        auto& column = all[static_cast<std::size_t>(c)];
        // Has to run before the new alignment is stored, as it needs the old one. Going from left
        // to center, a width of 10 becomes 10 + 1 - 2 = 9, and going back gives 10 again. A width
        // of 3 would drop to 2 and is held at 3.
        if (weighted)
            column.width = std::max<qint64>(column.width + alignmentColons(column.alignment) - alignmentColons(alignment), 3);
        column.alignment = alignment;
    }
    return result;
}

void TableGridView::highlight()
{
    if (!selection || !onHighlight)
        return;
    // A range without a rectangle is not reported to the callback.
    if (const std::optional<QRectF> r = rangeRect(*selection))
        onHighlight(*r);
}

// ---- Context menu ----------------------------------------------------------------------------

std::unique_ptr<QMenu> TableGridView::makeContextMenu(QPointF point)
{
    // In the grip strip or on a border the menu is the nearest cell's, the cell a left click
    // there selects.
    const std::optional<CellPosition> near = cellNearestTo(point);
    // With no cell to act on there is no menu, and the caller has to handle null.
    if (!near)
        return nullptr;
    // A click inside the selection keeps it, so that the commands apply to the whole range. A
    // click elsewhere first selects the nearest cell.
    if (!selection || !selection->contains(near->row, near->column))
        select(*near, *near);

    auto menu = std::make_unique<QMenu>();
    // Lets the handlers below notice that the grid has been destroyed.
    const QPointer<TableGridView> self(this);
    using Perform = std::function<void(TableGridView&)>;
    // Adds one item and ties it to its command. The command number goes into the item's data for
    // the validation below; the action is kept as a function taking the grid, which accepts member
    // functions and lambdas alike.
    const auto add = [&](QMenu* to, const QString& title, Command command, Perform perform, const QKeySequence& key = {}) {
        QAction* item = to->addAction(title);
        item->setData(static_cast<int>(command));
        item->setShortcut(key);
        connect(item, &QAction::triggered, this, [self, perform] {
            if (self)
                perform(*self);
        });
        return item;
    };
    // Needs a selection, which the step above has made sure of.
    const Bounds b = bounds();
    add(menu.get(), tr("Cut"), Command::cut, &TableGridView::cut, QKeySequence(Qt::CTRL | Qt::Key_X));
    add(menu.get(), tr("Copy"), Command::copy, &TableGridView::copy, QKeySequence(Qt::CTRL | Qt::Key_C));
    add(menu.get(), tr("Paste"), Command::paste, &TableGridView::paste, QKeySequence(Qt::CTRL | Qt::Key_V));
    add(menu.get(), tr("Clear Contents"), Command::clear, &TableGridView::clearContents);
    menu->addSeparator();
    add(menu.get(), tr("Fill Down"), Command::fillDown, &TableGridView::fillDown, QKeySequence(Qt::CTRL | Qt::Key_D));
    add(menu.get(), tr("Fill Right"), Command::fillRight, &TableGridView::fillRight, QKeySequence(Qt::CTRL | Qt::Key_R));
    menu->addSeparator();
    QAction* ascending = add(menu.get(), tr("Sort Ascending"), Command::sortAscending,
        [](TableGridView& grid) { grid.sortSelection(true); });
    QAction* descending = add(menu.get(), tr("Sort Descending"), Command::sortDescending,
        [](TableGridView& grid) { grid.sortSelection(false); });
    menu->addSeparator();
    add(menu.get(), tr("Insert Row Above"), Command::insertRowAbove, &TableGridView::insertRowAbove);
    add(menu.get(), tr("Insert Row Below"), Command::insertRowBelow, &TableGridView::insertRowBelow);
    add(menu.get(), tr("Insert Column Left"), Command::insertColumnLeft, &TableGridView::insertColumnLeft);
    add(menu.get(), tr("Insert Column Right"), Command::insertColumnRight, &TableGridView::insertColumnRight);
    menu->addSeparator();
    QAction* deleteRowsItem = add(menu.get(), b.bottom == b.top ? tr("Delete Row") : tr("Delete Rows"),
        Command::deleteRows, &TableGridView::deleteRows);
    add(menu.get(), b.right == b.left ? tr("Delete Column") : tr("Delete Columns"), Command::deleteColumns,
        &TableGridView::deleteColumns);
    menu->addSeparator();
    QMenu* alignMenu = menu->addMenu(tr("Align"));
    add(alignMenu, tr("Left"), Command::alignLeft, [](TableGridView& grid) { grid.align(TextAlignment::left); });
    add(alignMenu, tr("Center"), Command::alignCenter, [](TableGridView& grid) { grid.align(TextAlignment::center); });
    add(alignMenu, tr("Right"), Command::alignRight, [](TableGridView& grid) { grid.align(TextAlignment::right); });
    add(menu.get(), tr("Highlight…"), Command::highlight, &TableGridView::highlight);

    if (!formulaMarks.spills.empty()) {
        const QString unsortable = tr("A formula in this table spills into its rows, so it can't be sorted.");
        ascending->setToolTip(unsortable);
        descending->setToolTip(unsortable);
    }
    // A selection of the header alone cannot be deleted either, but not because of a spill, so the
    // note is left off there.
    if (b.bottom > 0 && !canDeleteRows())
        deleteRowsItem->setToolTip(spillNoteText());

    // Enabling follows the grid's state each time the menu is shown.
    const auto validate = [self](QMenu* level) {
        if (!self)
            return;
        for (QAction* item : level->actions()) {
            if (item->isSeparator())
                continue;
            // The commands work on selected cells as a whole, so they are off without a selection
            // and while a cell is being edited.
            if (!self->selection || self->editingCell) {
                item->setEnabled(false);
                continue;
            }
            // The Align item comes from addMenu() and carries no command. Its empty data would
            // read as 0, which is the value of Command::cut, so it is dealt with before the
            // switch.
            if (!item->data().isValid()) {
                item->setEnabled(true);
                continue;
            }
            switch (static_cast<Command>(item->data().toInt())) {
            case Command::paste:
                item->setEnabled(self->canPaste());
                break;
            case Command::insertRowAbove:
                item->setEnabled(self->bounds().top > 0);
                break;
            case Command::deleteRows:
                item->setEnabled(self->canDeleteRows());
                break;
            case Command::sortAscending:
            case Command::sortDescending:
                item->setEnabled(self->formulaMarks.spills.empty());
                break;
            case Command::deleteColumns:
                item->setEnabled(self->canDeleteColumns());
                break;
            // The remaining commands need no more than a selection, which was checked above.
            default:
                item->setEnabled(true);
                break;
            }
        }
    };
    // Run once right away so that the returned menu is correct before it is first shown, then
    // again at each opening. The submenu needs its own connection because it opens separately.
    for (QMenu* level : {menu.get(), alignMenu}) {
        validate(level);
        connect(level, &QMenu::aboutToShow, this, [validate, level] { validate(level); });
    }
    return menu;
}

void TableGridView::showContextMenu(QPointF point)
{
    std::unique_ptr<QMenu> menu = makeContextMenu(point);
    if (!menu)
        return;
    // The old menu announces its closing before the new one opens.
    contextMenu_.reset();
    // Replaced only after the old contextMenu_ is gone, since that object was given a plain
    // pointer to the menu held here.
    menu_ = std::move(menu);
    contextMenu_ = std::make_unique<EditorContextMenu>(menu_.get());
    contextMenu_->show(this, QRectF(point, QSizeF(1, 1)));
}

// ---- Notes -----------------------------------------------------------------------------------

void TableGridView::showNote(const QString& text, qint64 row, qint64 column)
{
    if (!tableLayout || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return;
    const QRectF anchor = cellRect(row, column);
    // The old popover goes before its label is replaced below, because it refers to the label by a
    // plain pointer.
    note_.reset();
    auto label = std::make_unique<QLabel>(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // Two points smaller than the label's font but at least 9: 13 becomes 11, and 10 becomes 9. A
    // font sized in pixels reports -1 and so also ends up at 9.
    font.setPointSizeF(std::max(font.pointSizeF() - 2, 9.0));
    label->setFont(font);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, colors.color(QPalette::PlaceholderText));
    label->setPalette(colors);
    // With word wrap the height depends on the width. If the label gives no usable height, 40 is
    // taken instead.
    int height = label->heightForWidth(static_cast<int>(noteWidth));
    if (height <= 0)
        height = 40;
    label->setFixedSize(static_cast<int>(noteWidth), height);
    noteLabel_ = std::move(label);
    note_ = std::make_unique<EditorPopover>();
    // The grid keeps the keyboard focus while the note is showing.
    note_->takesFocus = false;
    // noteLabel_ keeps ownership of the label, so it has to stay alive as long as the popover
    // shows it.
    note_->content = noteLabel_.get();
    note_->contentSize = QSizeF(noteWidth, height);
    note_->show(this, anchor);
    // Refers to this one popover. If another note has replaced it before the time is up, the
    // pointer is null and the newer note is not cut short.
    const QPointer<EditorPopover> shown(note_.get());
    scheduler_->after(noteLifetime, [shown] {
        if (shown)
            shown->dismiss();
    });
}

void TableGridView::dismissPopovers()
{
    // Closes what is showing but keeps the objects; they are replaced at the next showing.
    if (note_)
        note_->dismiss();
    if (contextMenu_)
        contextMenu_->popup().dismiss();
}

} // namespace zav
