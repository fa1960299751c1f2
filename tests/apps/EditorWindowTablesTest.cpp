// Table widgets in zav-edit's window, driven by keys and clicks: what a committed cell writes and
// what follows it in the same turn, where the caret goes around a table in preview mode, and where
// the popovers of a table scrolled sideways go.
#include "EditorWindow.h"

#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "editor/tables/TableGridPicker.h"
#include "tables/FormulaTable.h"
#include "tables/MarkdownTable.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A note opened from a path in an active window (written first into a fresh folder when given as text).
struct TableNoteWindow {
    QTemporaryDir dir;
    std::unique_ptr<EditorWindow> window;

    static std::unique_ptr<TableNoteWindow> withText(const QString& text, QSize size = QSize(700, 500))
    {
        auto note = std::make_unique<TableNoteWindow>();
        const QString path = note->dir.filePath(QStringLiteral("note.md"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        note->open(path, size);
        return note;
    }

    void open(const QString& path, QSize size)
    {
        window = test::shownEditorWindow(path, size);
    }
    ~TableNoteWindow() { QApplication::setActiveWindow(nullptr); }

    MarkdownTextView& view() { return window->textView(); }
    TableWidgetHost& tables() { return window->tableWidgets(); }
    QString text() { return window->textView().string(); }
    // The widget of the table whose lines start with `head`, once it has one.
    TableWidgetView* widgetOf(const QString& head)
    {
        TableWidgetView* found = nullptr;
        test::waitUntil([&] {
            found = tables().widget(text().indexOf(head));
            return found && found->isVisible() && found->grid()->tableLayout;
        });
        return found;
    }
};

// The cells of the table whose lines start with `head`, header first.
std::vector<std::vector<QString>> cellsOf(const QString& text, const QString& head)
{
    const std::optional<MarkdownTable> table = MarkdownTable::parse(text, text.indexOf(head));
    if (!table || text.indexOf(head) < 0)
        return {};
    return table->texts({0, 0}, {table->bodyRowCount(), table->columnCount() - 1});
}

using Cells = std::vector<std::vector<QString>>;

// Where the tour's table starts and where its metadata comment ends; a start of -1 when the
// tour has no such table.
std::pair<qsizetype, qsizetype> tourTableSource(const QString& tour)
{
    const qsizetype start = tour.indexOf(QStringLiteral("| Item    | Price"));
    return {start, tour.indexOf(QStringLiteral("-->"), start) + 3};
}

const QString twoTables = QStringLiteral(
    "# Top\n\n| T |\n|---|\n| 9 |\n<!-- zav:table\nA2 = Stock!B2\n-->\n\n"
    "| Item | Count |\n|---|---|\n| Paper | 9 |\n<!-- zav:table\nname: Stock\n-->\n\nDone.\n");

} // namespace

// Tab or Return out of the last cell of a table below one that reads it: the commit rewrites the
// table above, which moves this one down, and the row is still appended to this table, whatever
// the value's length; the selection stays in the same widget, the next commit lands in the new
// row and leaving puts the caret right after this table.
TEST(EditorWindowTables, ActionsAfterACommitFindTheirTableWhereItIsNow)
{
    const struct {
        const char* name;
        Qt::Key key;
        QString value;
        qint64 column; // of the new row's selected cell
    } cases[] = {
        {"Tab, short value", Qt::Key_Tab, QStringLiteral("1000"), 0},
        {"Tab, long value", Qt::Key_Tab, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 0},
        {"Return, short value", Qt::Key_Return, QStringLiteral("1000"), 1},
        {"Return, long value", Qt::Key_Return, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(twoTables);
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| Item"));
        ASSERT_TRUE(widget && note->widgetOf(QStringLiteral("| T |")));
        TableGridView& grid = *widget->grid();
        QTest::mouseDClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 1).center().toPoint());
        ASSERT_EQ(grid.editingCell, (CellPosition{1, 1}));
        grid.field()->selectAll();
        QTest::keyClicks(grid.field(), c.value);
        QTest::keyClick(grid.field(), c.key);

        const Cells stock{{"Item", "Count"}, {"Paper", c.value}, {"", ""}};
        const Cells top{{"T"}, {c.value}};
        EXPECT_EQ(cellsOf(note->text(), QStringLiteral("| Item")), stock) << note->text().toStdString();
        EXPECT_EQ(cellsOf(note->text(), QStringLiteral("| T")), top) << note->text().toStdString();
        EXPECT_EQ(grid.selection, (MarkdownTable::CellRange{{2, c.column}, {2, c.column}}));

        // Once laid out again the same widget shows the new row, still selected.
        ASSERT_TRUE(test::waitUntil([&] { return grid.rowCount() == 3; }));
        EXPECT_EQ(note->tables().widget(note->text().indexOf(QStringLiteral("| Item"))), widget);
        ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{{2, c.column}, {2, c.column}}));
        QTest::keyClicks(&grid, QStringLiteral("7"));
        ASSERT_TRUE(grid.editingCell);
        QTest::keyClick(grid.field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(&grid, Qt::Key_Escape);

        const QString text = note->text();
        Cells written = stock;
        written[2][static_cast<std::size_t>(c.column)] = QStringLiteral("7");
        EXPECT_EQ(cellsOf(text, QStringLiteral("| Item")), written) << text.toStdString();
        EXPECT_EQ(cellsOf(text, QStringLiteral("| T")), top);
        EXPECT_TRUE(text.startsWith(QStringLiteral("# Top\n\n| T")));
        EXPECT_TRUE(text.contains(QStringLiteral("<!-- zav:table\nA2 = Stock!B2\n-->\n\n| Item")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("<!-- zav:table\nname: Stock\n-->\n\nDone.\n")));
        EXPECT_EQ(note->view().selectedRange(), (TextRange{text.indexOf(QStringLiteral("\n\nDone.")) + 1, 0}));
    }
}

// A key typed in the same turn as Tab waits for the new row; when the table's widget is recycled
// before that row is laid out, the key goes with the table, not with the widget: the table that
// later takes the widget from the spares is left byte for byte as it was.
TEST(EditorWindowTables, ARecycledWidgetCarriesNoPendingEditIntoAnotherTable)
{
    QString text = twoTables;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 between the tables.\n\n").arg(i);
    const QString other = QStringLiteral("| P | Q |\n|---|---|\n| p1 | q1 |\n| p2 | q2 |\n");
    text += other + QStringLiteral("\nThe end.\n");
    auto note = TableNoteWindow::withText(text);
    TableWidgetView* widget = note->widgetOf(QStringLiteral("| Item"));
    ASSERT_TRUE(widget);
    TableGridView& grid = *widget->grid();
    QTest::mouseDClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 1).center().toPoint());
    ASSERT_EQ(grid.editingCell, (CellPosition{1, 1}));
    grid.field()->selectAll();
    QTest::keyClicks(grid.field(), QStringLiteral("1000"));
    QTest::keyClick(grid.field(), Qt::Key_Tab);
    QTest::keyClicks(&grid, QStringLiteral("x"));
    note->view().scrollRangeToVisible(TextRange{note->text().indexOf(QStringLiteral("The end.")), 0});

    TableWidgetView* otherWidget = note->widgetOf(QStringLiteral("| P |"));
    ASSERT_TRUE(otherWidget);
    test::processEvents(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherWidget->grid()->editingCell);
    // Leaving whatever is open writes it.
    const QPoint inText = note->view().viewport()->rect().center() - QPoint(0, note->view().viewport()->height() / 3);
    QTest::mouseClick(note->view().viewport(), Qt::LeftButton, {}, inText);
    test::processEvents(std::chrono::milliseconds(50));
    const QString after = note->text();
    EXPECT_TRUE(after.contains(QStringLiteral("\n\n") + other + QStringLiteral("\nThe end.\n"))) << after.toStdString();
}

// Up and Down through the tour in preview mode: after every press the caret is seen, as a caret
// inside the viewport outside the table's hidden source or as a selected cell of the table's grid
// in view, and a letter typed then never changes the table's source.
TEST(EditorWindowTables, TheCaretNeverHidesInATablesSourceInPreviewMode)
{
    TableNoteWindow note;
    note.open(test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QSize(700, 500));
    MarkdownTextView& view = note.view();
    const QString original = note.text();
    const auto [start, end] = tourTableSource(original);
    ASSERT_GT(start, 0);
    const QString source = original.mid(start, end - start);

    const auto selectedGrid = [&]() -> TableGridView* {
        for (const auto& [key, widget] : note.tables().widgets)
            if (widget && widget->isVisible() && widget->grid()->selection)
                return widget->grid();
        return nullptr;
    };
    // Empty when the caret is seen, else what is wrong.
    const auto unseen = [&]() -> std::string {
        if (TableGridView* grid = selectedGrid()) {
            const QRectF cell = grid->cellRect(grid->selection->head.row, grid->selection->head.column);
            const QRectF shown(grid->mapTo(view.viewport(), cell.topLeft()), cell.size());
            if (!QRectF(view.viewport()->rect()).contains(shown))
                return "the selected cell is out of view";
            return QApplication::focusWidget() == grid || QApplication::focusWidget() == grid->field()
                ? ""
                : "the grid has a selection but not the keys";
        }
        if (QApplication::focusWidget() != &view)
            return "neither the text nor a grid has the keys";
        const qsizetype caret = view.selectedRange().location;
        if (start <= caret && caret <= end)
            return "the caret is in the table's hidden source at " + std::to_string(caret);
        const QRectF caretRect = view.caretRectInView();
        if (caretRect.top() < 0 || caretRect.bottom() > view.viewport()->height() || caretRect.left() < 0
            || caretRect.left() > view.viewport()->width())
            return "the caret is out of view";
        return "";
    };

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    std::vector<std::string> failures;
    const auto press = [&](Qt::Key key, int i) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
        QTest::keyClick(target, key);
        test::processEvents();
        const std::string step = std::string(key == Qt::Key_Down ? "Down " : "Up ") + std::to_string(i + 1) + ": ";
        if (const std::string wrong = unseen(); !wrong.empty())
            failures.push_back(step + wrong);
        QWidget* typing = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
        QTest::keyClicks(typing, QStringLiteral("q"));
        if (!note.text().contains(source))
            failures.push_back(step + "the letter changed the table's source");
        // Take the letter back: an open cell is cancelled, text is deleted.
        TableGridView* grid = selectedGrid();
        if (grid && grid->editingCell)
            QTest::keyClick(grid->field(), Qt::Key_Escape);
        else
            QTest::keyClick(&view, Qt::Key_Backspace);
        if (note.text() != original) {
            failures.push_back(step + "the letter could not be taken back");
            return false;
        }
        return true;
    };
    for (int i = 0; i < 45; ++i)
        if (!press(Qt::Key_Down, i))
            break;
    for (int i = 0; i < 45 && failures.empty(); ++i)
        if (!press(Qt::Key_Up, i))
            break;
    std::string all;
    for (const std::string& failure : failures)
        all += failure + "\n";
    EXPECT_TRUE(failures.empty()) << all;
    EXPECT_EQ(note.text(), original);
}

// Moves along the text (by character, by word) step over a table's hidden source in one press,
// either way, and leave the text as it was.
TEST(EditorWindowTables, MovesAlongTheTextStepOverATablesSource)
{
    const QString text = QStringLiteral("Before\n\n| A | B |\n|---|---|\n| 1 | 2 |\n<!-- zav:table\nname: N\n-->\n\nAfter\n");
    const qsizetype above = text.indexOf(QStringLiteral("\n| A")); // the blank line above the table
    const qsizetype below = text.indexOf(QStringLiteral("-->")) + 4;  // the blank line below it
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype from;
        qsizetype to;
    } cases[] = {
        {"Right", Qt::Key_Right, {}, above, below},
        {"Left", Qt::Key_Left, {}, below, above},
        {"word right", Qt::Key_Right, Qt::ControlModifier, above, below},
        {"word left", Qt::Key_Left, Qt::ControlModifier, below, above},
    };
    auto note = TableNoteWindow::withText(text);
    ASSERT_TRUE(note->widgetOf(QStringLiteral("| A |")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        note->view().setFocus();
        note->view().setSelectedRange(TextRange{c.from, 0});
        QTest::keyClick(&note->view(), c.key, c.modifiers);
        EXPECT_EQ(note->view().selectedRange(), (TextRange{c.to, 0}));
        EXPECT_EQ(note->text(), text);
    }
}

// A note, the context menu and the highlight editor on a cell of a table wider than its column
// follow the cell when the table scrolls sideways in its own clip, and close once the cell is
// scrolled out of it.
TEST(EditorWindowTables, PopoversFollowACellScrolledSidewaysInItsTable)
{
    QString header = QStringLiteral("|");
    QString delimiter = QStringLiteral("|");
    QString row = QStringLiteral("|");
    for (int c = 1; c <= 14; ++c) {
        header += QStringLiteral(" Quarter %1 |").arg(c);
        delimiter += QStringLiteral("---|");
        row += QStringLiteral(" %1 |").arg(c * 1000);
    }
    const QString text = QStringLiteral("# Wide\n\n") + header + u'\n' + delimiter + u'\n' + row + QStringLiteral("\n\nDone.\n");

    enum class Kind { note, menu, highlightEditor };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"note", Kind::note}, {"context menu", Kind::menu}, {"highlight editor", Kind::highlightEditor}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(text, QSize(800, 500));
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| Quarter 1"));
        ASSERT_TRUE(widget);
        TableGridView& grid = *widget->grid();
        QScrollBar* sideways = widget->scrollView()->horizontalScrollBar();
        ASSERT_GT(sideways->maximum(), 200) << "the table is wider than its column";

        // The cell nearest the middle of the view, which stays whole in view after a short scroll.
        QWidget* viewport = note->view().viewport();
        qint64 column = 0;
        for (qint64 i = 0; i < grid.columnCount(); ++i)
            if (grid.mapTo(viewport, grid.cellRect(1, i).center().toPoint()).x() < viewport->width() / 2)
                column = i;
        const QRectF cell = grid.cellRect(1, column);
        grid.select({1, column}, {1, column});
        EditorPopover* popover = nullptr;
        switch (c.kind) {
        case Kind::note:
            grid.showNote(QStringLiteral("A note on this cell."), 1, column);
            popover = grid.note();
            break;
        case Kind::menu:
            grid.showContextMenu(cell.center());
            popover = grid.contextMenu() ? &grid.contextMenu()->popup() : nullptr;
            break;
        case Kind::highlightEditor:
            note->tables().showHighlightEditor(widget, &grid, cell);
            popover = note->tables().highlightPopover.get();
            break;
        }
        ASSERT_TRUE(popover && popover->isShown());
        const QPoint cellBefore = grid.mapToGlobal(cell.topLeft().toPoint());
        const QPoint panelBefore = popover->panel()->geometry().topLeft();

        sideways->setValue(sideways->value() + 40);
        test::processEvents();
        ASSERT_TRUE(popover->isShown());
        const int cellShift = grid.mapToGlobal(cell.topLeft().toPoint()).x() - cellBefore.x();
        ASSERT_EQ(cellShift, -40);
        EXPECT_EQ(popover->panel()->geometry().topLeft(), panelBefore + QPoint(cellShift, 0));

        sideways->setValue(sideways->maximum());
        test::processEvents();
        EXPECT_FALSE(popover->isShown()) << "the cell is scrolled out of the table's clip";
    }
}

namespace {

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// File > Quit (Ctrl+Q has no binding in the offscreen platform's key scheme).
void quit(EditorWindow& window)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Quit"))
            return action->trigger();
    ADD_FAILURE() << "no Quit action";
}

// The grid that holds the selection, if any.
TableGridView* selectedGridOf(TableWidgetHost& host)
{
    for (const auto& [key, widget] : host.widgets)
        if (widget && widget->isVisible() && widget->grid()->selection)
            return widget->grid();
    return nullptr;
}

} // namespace

// Text typed into a table cell is part of the note: Save and Save As write it, and closing asks
// and writes it on Save. An editor opened on a cell and left unchanged is no change.
TEST(EditorWindowTables, SaveAndCloseWriteTheCellBeingEdited)
{
    enum class Way { save, saveAs, quit, quitUnchanged };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"Ctrl+S", Way::save},
        {"Save As", Way::saveAs},
        {"Ctrl+Q, Save", Way::quit},
        {"Ctrl+Q with an unchanged cell open", Way::quitUnchanged},
    };
    const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(text);
        ASSERT_TRUE(note->widgetOf(QStringLiteral("| a |")));
        const QString path = note->window->path();
        const QString elsewhere = note->dir.filePath(QStringLiteral("elsewhere.md"));
        int asked = 0;
        note->window->askToSave = [&] {
            ++asked;
            return QMessageBox::Save;
        };
        note->window->askSaveAsPath = [&] { return elsewhere; };

        // Down into the grid, as a person would.
        TableGridView* grid = nullptr;
        for (int i = 0; i < 4 && !grid; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            test::processEvents();
            grid = selectedGridOf(note->tables());
        }
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->selection->head, (CellPosition{0, 0}));
        if (c.way == Way::quitUnchanged) {
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            for (const char key : {'Q', 'X', 'Z'})
                QTest::keyClick(QApplication::focusWidget(), key, Qt::ShiftModifier);
        }
        ASSERT_TRUE(grid->editingCell);
        ASSERT_EQ(QApplication::focusWidget(), grid->field());
        EXPECT_EQ(note->window->isModified(), c.way != Way::quitUnchanged);

        const Cells typed{{"QXZ", "b"}, {"1", "2"}};
        switch (c.way) {
        case Way::save:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(cellsOf(fileText(path), QStringLiteral("| QXZ")), typed) << fileText(path).toStdString();
            EXPECT_FALSE(note->window->isModified());
            EXPECT_EQ(grid->selection, (MarkdownTable::CellRange{{0, 0}, {0, 0}})) << "the cell stays selected";
            break;
        case Way::saveAs:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(cellsOf(fileText(elsewhere), QStringLiteral("| QXZ")), typed) << fileText(elsewhere).toStdString();
            EXPECT_FALSE(note->window->isModified());
            break;
        case Way::quit:
            quit(*note->window);
            EXPECT_EQ(asked, 1);
            EXPECT_FALSE(note->window->isVisible());
            EXPECT_EQ(cellsOf(fileText(path), QStringLiteral("| QXZ")), typed) << fileText(path).toStdString();
            break;
        case Way::quitUnchanged:
            quit(*note->window);
            EXPECT_EQ(asked, 0);
            EXPECT_FALSE(note->window->isVisible());
            EXPECT_EQ(fileText(path), text);
            break;
        }
    }
}

// Every move of a grid's selection, and every row added below the last one, scrolls the
// selected cell whole into view, in a table far taller than the window.
TEST(EditorWindowTables, TheViewFollowsTheSelectedCell)
{
    QString text = QStringLiteral("# Long\n\n| N | Value |\n|---|---|\n");
    for (int r = 1; r <= 200; ++r)
        text += QStringLiteral("| r%1 | %2 |\n").arg(r).arg(r * 7);
    text += QStringLiteral("\nEnd.\n");
    auto note = TableNoteWindow::withText(text, QSize(700, 600));
    TableWidgetView* widget = note->widgetOf(QStringLiteral("| N |"));
    ASSERT_TRUE(widget);
    QWidget* viewport = note->view().viewport();
    // Empty when the selected cell shows whole, else what is wrong.
    const auto unseen = [&]() -> std::string {
        TableGridView* grid = selectedGridOf(note->tables());
        if (!grid)
            return "no grid holds the selection";
        const CellPosition head = grid->selection->head;
        if (head.row >= grid->rowCount())
            return "the selected row is not laid out";
        const QRectF cell = grid->cellRect(head.row, head.column);
        const QRectF shown(grid->mapTo(viewport, cell.topLeft()), cell.size());
        if (!QRectF(viewport->rect()).contains(shown))
            return "cell (" + std::to_string(head.row) + ", " + std::to_string(head.column) + ") is out of view";
        return "";
    };
    TableGridView& grid = *widget->grid();
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(0, 1).center().toPoint());
    ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{{0, 1}, {0, 1}}));
    std::vector<std::string> failures;
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        test::processEvents();
        if (const std::string wrong = unseen(); !wrong.empty())
            failures.push_back("Down " + std::to_string(i + 1) + ": " + wrong);
    }
    EXPECT_TRUE(failures.size() == 0) << failures.size() << " failures, the first: " << failures.front();
    ASSERT_EQ(selectedGridOf(note->tables())->selection->head, (CellPosition{200, 1}));

    // Up to the top again with Ctrl+Up, then back to the end with Ctrl+Down.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ControlModifier);
    test::processEvents();
    EXPECT_EQ(unseen(), "");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    test::processEvents();
    EXPECT_EQ(unseen(), "");

    // Tab out of the last cell adds a row, and so does Return in the last row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(test::waitUntil([&] { return cellsOf(note->text(), QStringLiteral("| N ")).size() == 202; }));
    test::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(selectedGridOf(note->tables())->selection->head, (CellPosition{201, 0}));
    EXPECT_EQ(unseen(), "") << "after Tab out of the last cell";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return cellsOf(note->text(), QStringLiteral("| N ")).size() == 203; }));
    test::processEvents(std::chrono::milliseconds(50));
    // Return goes back to the column the run of Tab started in.
    EXPECT_EQ(selectedGridOf(note->tables())->selection->head, (CellPosition{202, 1}));
    EXPECT_EQ(unseen(), "") << "after Return in the last row";
}

// In preview mode a selection extended with Shift (arrows, Page Up and Down, Home and End, a
// click) either holds the tour's whole table, its metadata comment included, and the grid shows
// it selected, or none of it; a letter typed then deletes only what was shown selected, and
// undo gives the table back.
TEST(EditorWindowTables, ASelectionTakesATableWholeOrNotAtAll)
{
    TableNoteWindow note;
    note.open(test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QSize(700, 500));
    MarkdownTextView& view = note.view();
    const QString original = note.text();
    const auto [start, end] = tourTableSource(original);
    ASSERT_GT(start, 0);
    const qsizetype above = start - 1; // the blank line above the table
    const qsizetype below = end + 1;   // the blank line below its comment
    const qsizetype paper = original.indexOf(QStringLiteral("Paper"), start); // inside the hidden source
    // Line starts before the table and after it, for the page moves to land anywhere from.
    std::vector<qsizetype> linesAbove;
    std::vector<qsizetype> linesBelow;
    for (qsizetype at = 0; at <= above; at = original.indexOf(u'\n', at) + 1)
        linesAbove.push_back(at);
    for (qsizetype at = below; at > 0 && at < original.size() && linesBelow.size() < 40; at = original.indexOf(u'\n', at) + 1)
        linesBelow.push_back(at);
    view.scrollRangeToVisible(TextRange{end, 0});
    TableWidgetView* widget = note.widgetOf(QStringLiteral("| Item    | Price"));
    ASSERT_TRUE(widget);

    using Keys = std::vector<Qt::Key>;
    const struct {
        std::string name;
        std::vector<qsizetype> from;
        Keys keys; // each pressed with Shift; none: a Shift+click right of the table's third row
    } cases[] = {
        {"Shift+Down x1", {above}, {Qt::Key_Down}},
        {"Shift+Down x3", {above}, Keys(3, Qt::Key_Down)},
        {"Shift+Down x12", {above}, Keys(12, Qt::Key_Down)},
        {"Shift+Up x1", {below}, {Qt::Key_Up}},
        {"Shift+Up x3", {below}, Keys(3, Qt::Key_Up)},
        {"Shift+Up x12", {below + 1}, Keys(12, Qt::Key_Up)},
        {"Shift+Down x3, Shift+Up", {above}, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}},
        {"Shift+Right x2", {above}, {Qt::Key_Right, Qt::Key_Right}},
        {"Shift+Left x2", {below}, {Qt::Key_Left, Qt::Key_Left}},
        {"Shift+Page Down", linesAbove, {Qt::Key_PageDown}},
        {"Shift+Page Up", linesBelow, {Qt::Key_PageUp}},
        {"Shift+Down, Shift+End", {above}, {Qt::Key_Down, Qt::Key_End}},
        {"Shift+End inside a row", {paper}, {Qt::Key_End}},
        {"Shift+Home inside a row", {paper + 3}, {Qt::Key_Home}},
        {"Shift+click right of a row", {above}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> failures;
        for (const qsizetype from : c.from) {
            const std::string at = "from " + std::to_string(from) + ", ";
            view.setFocus();
            view.setSelectedRange(TextRange{from, 0});
            view.scrollRangeToVisible(TextRange{from, 0});
            test::processEvents();
            // What is selected is what is shown selected.
            const auto check = [&](const std::string& step) {
                const TextRange selected = view.selectedRange();
                const bool touches = selected.location < end && selected.end() > start;
                const bool whole = selected.location <= start && selected.end() >= end;
                TableWidgetView* shown = note.tables().widget(start);
                const bool drawnSelected = shown && shown->grid()->textSelection.has_value();
                if (touches && !whole)
                    failures.push_back(at + step + ": the selection ends inside the table's source at "
                        + std::to_string(selected.location) + "+" + std::to_string(selected.length));
                else if (whole && shown && !drawnSelected)
                    failures.push_back(at + step + ": the table is selected but not drawn so");
                else if (!touches && drawnSelected)
                    failures.push_back(at + step + ": the table is drawn selected but is not");
            };
            if (c.keys.empty()) {
                TableGridView& grid = *widget->grid();
                const QRectF row = grid.cellRect(2, grid.columnCount() - 1);
                const QPoint point = grid.mapTo(view.viewport(), QPointF(row.right() + 20, row.center().y())).toPoint();
                ASSERT_LT(point.x(), view.viewport()->width());
                QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, point);
                test::processEvents();
                check("click");
            }
            for (std::size_t i = 0; i < c.keys.size(); ++i) {
                QTest::keyClick(&view, c.keys[i], Qt::ShiftModifier);
                test::processEvents();
                check("press " + std::to_string(i + 1));
            }
            const TextRange selected = view.selectedRange();
            QTest::keyClicks(&view, QStringLiteral("q"));
            const QString typed = note.text();
            EXPECT_EQ(typed, original.left(selected.location) + u'q' + original.mid(selected.end()));
            const bool kept = typed.contains(original.mid(start, end - start));
            const bool gone = !typed.contains(QStringLiteral("| Paper")) && !typed.contains(QStringLiteral("D2:D < 40"));
            if (!kept && !gone)
                failures.push_back(at + "the letter deleted part of the table");
            QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
            test::processEvents();
            ASSERT_EQ(note.text(), original);
        }
        std::string all;
        for (const std::string& failure : failures)
            all += failure + "\n";
        EXPECT_TRUE(failures.empty()) << all;
    }
}

namespace {

// View > Source Mode, as the menu runs it.
void triggerSourceModeItem(EditorWindow& window)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Source Mode"))
            return action->trigger();
    ADD_FAILURE() << "no Source Mode item";
}

} // namespace

// Every way into source mode and back leaves the keys where they show: in source mode the text
// view has the focus and its caret shows, a letter typed next lands at the caret. From a selected
// cell the caret stands at the end of that cell's text in the source; a cell being edited is
// written first, with what was typed in it, and Ctrl+E is never taken by the cell's field. Back
// in preview mode a caret inside a cell's text selects that cell, which takes the next letter.
TEST(EditorWindowTables, ModeSwitchesLeaveTheKeysWithTheText)
{
    const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n");
    enum class From { text, cellByDown, cellByClick, editingTyped, editingUnchanged };
    enum class Way { ctrlE, menu };
    const struct {
        const char* name;
        From from;
        QString source; // after the switch to source mode and a K typed
        std::optional<CellPosition> back; // selected back in preview mode
    } starts[] = {
        {"from the text", From::text, QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.K\n"), std::nullopt},
        {"from a cell selected by Down", From::cellByDown, QStringLiteral("Note\n\n| aK | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n"), CellPosition{0, 0}},
        {"from a clicked cell", From::cellByClick, QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2K |\n\nEnd.\n"), CellPosition{1, 1}},
        // The table is written again with the wider cell.
        {"from a cell being edited, XY typed", From::editingTyped, QStringLiteral("Note\n\n| XYK | b |\n|----|---|\n| 1  | 2 |\n\nEnd.\n"), CellPosition{0, 0}},
        {"from a cell being edited, nothing typed", From::editingUnchanged, QStringLiteral("Note\n\n| aK | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n"), CellPosition{0, 0}},
    };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Ctrl+E", Way::ctrlE}, {"View > Source Mode", Way::menu}};
    for (const auto& start : starts) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(start.name) + ", " + way.name);
            auto note = TableNoteWindow::withText(text);
            EditorWindow& window = *note->window;
            MarkdownTextView& view = note->view();
            TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
            ASSERT_TRUE(widget);
            TableGridView& grid = *widget->grid();
            const auto switchMode = [&] {
                if (way.way == Way::ctrlE)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
                else
                    triggerSourceModeItem(window);
                test::processEvents(std::chrono::milliseconds(50));
            };
            // Empty when the text view has the keys and its caret shows, else what is wrong.
            const auto caretShown = [&]() -> std::string {
                if (QApplication::focusWidget() != &view)
                    return "the text view does not have the keys";
                const QRectF caret = view.caretRectInView();
                if (!QRectF(view.viewport()->rect()).contains(caret.center()))
                    return "the caret is out of view";
                return "";
            };

            switch (start.from) {
            case From::text:
                view.setSelectedRange(TextRange{text.indexOf(QStringLiteral("End.")) + 4, 0});
                break;
            case From::cellByDown:
            case From::editingTyped:
            case From::editingUnchanged:
                for (int i = 0; i < 4 && !grid.selection; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                    test::processEvents();
                }
                ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{{0, 0}, {0, 0}}));
                break;
            case From::cellByClick:
                QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 1).center().toPoint());
                ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{{1, 1}, {1, 1}}));
                break;
            }
            if (start.from == From::editingTyped) {
                // The first letter opens the cell's editor, which takes the next.
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Y"));
                ASSERT_TRUE(grid.editingCell);
                ASSERT_EQ(grid.field()->text(), QStringLiteral("XY"));
                EXPECT_TRUE(window.isWindowModified()) << "the title shows the typed cell as a change";
            } else if (start.from == From::editingUnchanged) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                ASSERT_TRUE(grid.editingCell);
                EXPECT_FALSE(window.isWindowModified());
            }

            switchMode();
            ASSERT_EQ(window.coordinator().mode, EditorMode::source);
            EXPECT_EQ(caretShown(), "");
            const QString switched = note->text();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K"));
            EXPECT_EQ(note->text().toStdString(), start.source.toStdString());
            EXPECT_EQ(window.isWindowModified(), start.source != text);
            // Undo reaches the text too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(note->text().toStdString(), switched.toStdString());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K"));

            // Back to preview mode, the same way: the letter lands where the caret shows, in the
            // cell that held it, never in the table's hidden source.
            switchMode();
            ASSERT_EQ(window.coordinator().mode, EditorMode::preview);
            TableWidgetView* back = note->widgetOf(QStringLiteral("| "));
            ASSERT_TRUE(back);
            const QString before = note->text();
            if (start.back) {
                TableGridView& shown = *back->grid();
                EXPECT_EQ(shown.selection, (MarkdownTable::CellRange{*start.back, *start.back})) << "the cell is selected";
                EXPECT_EQ(QApplication::focusWidget(), &shown);
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("L"));
                EXPECT_TRUE(shown.editingCell == *start.back && shown.field()->text() == QStringLiteral("L"))
                    << "the letter shows in the cell";
                EXPECT_EQ(note->text().toStdString(), before.toStdString());
                continue;
            }
            EXPECT_EQ(caretShown(), "");
            const qsizetype caret = view.selectedRange().location;
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("L"));
            EXPECT_EQ(note->text().toStdString(), (before.left(caret) + u'L' + before.mid(caret)).toStdString());
            const std::optional<MarkdownTable> table = MarkdownTable::parse(before, before.indexOf(u'|'));
            ASSERT_TRUE(table);
            EXPECT_TRUE(caret < table->range.location || caret > table->range.end()) << "the L went into the table at " << caret;
        }
    }
}

// While a cell's editor holds text its cell does not, the title shows the note as modified;
// Escape takes that back, a commit leaves the change in the note.
TEST(EditorWindowTables, TheTitleShowsTextTypedIntoACell)
{
    const struct {
        const char* name;
        Qt::Key key;
        bool modified;
    } cases[] = {{"Escape", Qt::Key_Escape, false}, {"Return", Qt::Key_Return, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n"));
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
        ASSERT_TRUE(widget);
        TableGridView& grid = *widget->grid();
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 0).center().toPoint());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        ASSERT_TRUE(grid.editingCell);
        EXPECT_TRUE(note->window->isWindowModified());
        QTest::keyClick(grid.field(), Qt::Key_Backspace);
        QTest::keyClicks(grid.field(), QStringLiteral("1"));
        EXPECT_FALSE(note->window->isWindowModified()) << "the editor holds the cell's own text";
        QTest::keyClicks(grid.field(), QStringLiteral("9"));
        EXPECT_TRUE(note->window->isWindowModified());
        QTest::keyClick(grid.field(), c.key);
        EXPECT_FALSE(grid.editingCell);
        EXPECT_EQ(note->window->isWindowModified(), c.modified);
    }
}

// A table whose rows go on through a line without pipes (GFM keeps it as a row) gets a grid that
// holds that row too: a letter typed into a clicked cell changes that cell, in the header and in
// the row without pipes alike.
TEST(EditorWindowTables, ARowWithoutPipesIsPartOfTheGrid)
{
    const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\nlast\n\nEnd.\n");
    const struct {
        const char* name;
        CellPosition cell;
        Cells written;
    } cases[] = {
        {"the first cell", {0, 0}, {{"X", "b"}, {"1", "2"}, {"last", ""}}},
        {"the row without pipes", {2, 0}, {{"a", "b"}, {"1", "2"}, {"X", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(text);
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
        ASSERT_TRUE(widget) << "the table has a grid";
        TableGridView& grid = *widget->grid();
        ASSERT_EQ(grid.rowCount(), 3);
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(c.cell.row, c.cell.column).center().toPoint());
        ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{c.cell, c.cell}));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
        ASSERT_TRUE(grid.editingCell);
        QTest::keyClick(grid.field(), Qt::Key_Tab);
        EXPECT_EQ(cellsOf(note->text(), QStringLiteral("| ")), c.written) << note->text().toStdString();
        EXPECT_TRUE(note->text().startsWith(QStringLiteral("Note\n\n|")));
        EXPECT_TRUE(note->text().endsWith(QStringLiteral("|\n\nEnd.\n"))) << note->text().toStdString();
    }
}

namespace {

// A click (or a double click) at a point of the text view's viewport, on whatever a person
// would hit there.
void clickInView(MarkdownTextView& view, QPoint point, bool twice = false)
{
    QWidget* target = view.viewport()->childAt(point);
    if (!target)
        target = view.viewport();
    if (twice)
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(view.viewport(), point));
    else
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view.viewport(), point));
}

} // namespace

// A click inside a table's block but outside its cells (right of a narrow grid, in the gap above
// its header, below its last row, in the row grips) never puts typing into the table's hidden
// source: the nearest cell is selected, or the caret goes where it shows, before or after the
// table; a letter typed then shows.
TEST(EditorWindowTables, AClickBesideAGridNeverTypesIntoItsSource)
{
    enum class Expect { cell, before, after, anywhereShown };
    struct Case {
        std::string name;
        std::function<QPoint(TableGridView&, QWidget*)> point; // in the viewport
        Expect expect;
        CellPosition cell = {}; // for Expect::cell
        bool twice = false;     // a double click
    };
    const auto at = [](TableGridView& grid, QWidget* viewport, QPointF gridPoint) {
        return grid.mapTo(viewport, gridPoint).toPoint();
    };
    const auto lastRow = [](TableGridView& grid) { return grid.rowCount() - 1; };
    const auto lastColumn = [](TableGridView& grid) { return grid.columnCount() - 1; };
    const auto cases = [&](bool narrow) {
        std::vector<Case> all{
            {"just above the header", [&](TableGridView& g, QWidget* v) {
                 return at(g, v, QPointF(g.cellRect(0, 0).center().x(), g.cellRect(0, 0).top() - 3)); },
                Expect::before, {}},
            {"higher above the header", [&](TableGridView& g, QWidget* v) {
                 return at(g, v, QPointF(g.cellRect(0, 0).center().x(), g.cellRect(0, 0).top() - 14)); },
                Expect::anywhereShown, {}},
            {"just below the last row", [&](TableGridView& g, QWidget* v) {
                 const QRectF last = g.cellRect(lastRow(g), 0);
                 return at(g, v, QPointF(last.center().x(), last.bottom() + 3)); },
                Expect::after, {}},
            {"in the header's row grip", [&](TableGridView& g, QWidget* v) {
                 return at(g, v, QPointF(TableGridView::gripWidth / 2, g.cellRect(0, 0).center().y())); },
                Expect::cell, {0, 0}},
            {"a double click just above the header", [&](TableGridView& g, QWidget* v) {
                 return at(g, v, QPointF(g.cellRect(0, 0).center().x(), g.cellRect(0, 0).top() - 3)); },
                Expect::before, {}, true},
        };
        if (narrow) {
            all.push_back({"right of the header", [&](TableGridView& g, QWidget* v) {
                const QRectF cell = g.cellRect(0, lastColumn(g));
                return at(g, v, QPointF(cell.right() + 30, cell.center().y())); }, Expect::cell, {0, 1}});
            all.push_back({"right of the last row", [&](TableGridView& g, QWidget* v) {
                const QRectF cell = g.cellRect(lastRow(g), lastColumn(g));
                return at(g, v, QPointF(cell.right() + 30, cell.center().y())); }, Expect::cell, {2, 1}});
            all.push_back({"far right of a row", [&](TableGridView& g, QWidget* v) {
                const QRectF cell = g.cellRect(1, lastColumn(g));
                return QPoint(v->width() - 20, at(g, v, cell.center()).y()); }, Expect::cell, {1, 1}});
            all.push_back({"right of the grid, below its last row", [&](TableGridView& g, QWidget* v) {
                const QRectF cell = g.cellRect(lastRow(g), lastColumn(g));
                return at(g, v, QPointF(cell.right() + 30, cell.bottom() + 3)); }, Expect::after, {}});
            all.push_back({"a double click right of the last row", [&](TableGridView& g, QWidget* v) {
                const QRectF cell = g.cellRect(lastRow(g), lastColumn(g));
                return at(g, v, QPointF(cell.right() + 30, cell.center().y())); }, Expect::cell, {2, 1}, true});
        }
        return all;
    };
    const struct {
        const char* name;
        QString text;
        QString head;
        bool narrow;
    } notes[] = {
        {"a narrow table", QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nEnd.\n"), QStringLiteral("| a |"), true},
        {"a table right under a paragraph", QStringLiteral("Note\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nEnd.\n"), QStringLiteral("| a |"), true},
        {"the tour", QString(), QStringLiteral("| Item    | Price"), false},
    };
    for (const auto& n : notes) {
        for (const Case& c : cases(n.narrow)) {
            SCOPED_TRACE(std::string(n.name) + ", " + c.name);
            std::unique_ptr<TableNoteWindow> note;
            if (n.text.isEmpty()) {
                note = std::make_unique<TableNoteWindow>();
                note->open(test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QSize(700, 500));
                const qsizetype start = note->text().indexOf(n.head);
                note->view().scrollRangeToVisible(TextRange{start, 0});
            } else {
                note = TableNoteWindow::withText(n.text);
            }
            MarkdownTextView& view = note->view();
            const QString original = note->text();
            const qsizetype start = original.indexOf(n.head);
            ASSERT_GE(start, 0);
            TableWidgetView* widget = note->widgetOf(n.head);
            ASSERT_TRUE(widget);
            if (n.text.isEmpty()) {
                // The tour's table a little down the window, with room above it.
                QScrollBar* bar = view.verticalScrollBar();
                bar->setValue(bar->value() + static_cast<int>(widget->grid()->mapTo(view.viewport(), QPoint(0, 0)).y()) - 150);
                widget = note->widgetOf(n.head);
                ASSERT_TRUE(widget);
                test::processEvents(std::chrono::milliseconds(50));
            }
            TableGridView& grid = *widget->grid();
            // The caret somewhere else first, so that a click that moves nothing shows.
            view.setSelectedRange(TextRange{0, 0});
            const QPoint point = c.point(grid, view.viewport());
            ASSERT_TRUE(view.viewport()->rect().contains(point));
            clickInView(view, point, c.twice);
            test::processEvents();
            // What the table's source is: its lines and its metadata comment.
            const std::optional<FormulaTable> table = FormulaTable::read(original, TextRange{start, 0});
            ASSERT_TRUE(table);
            const TextRange source = table->range;

            if (grid.selection) {
                EXPECT_EQ(c.expect, Expect::cell) << "a cell was selected";
                if (c.expect == Expect::cell) {
                    EXPECT_EQ(grid.selection, (MarkdownTable::CellRange{c.cell, c.cell}));
                }
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q"));
                EXPECT_TRUE(grid.editingCell && grid.field()->text() == QStringLiteral("q")) << "the letter shows in the cell";
                EXPECT_EQ(note->text(), original);
                continue;
            }
            EXPECT_NE(c.expect, Expect::cell) << "no cell was selected";
            EXPECT_EQ(QApplication::focusWidget(), &view) << "the keys went to " << QApplication::focusWidget()->metaObject()->className();
            const qsizetype caret = view.selectedRange().location;
            if (c.expect == Expect::before) {
                EXPECT_EQ(caret, source.location - 1);
            } else if (c.expect == Expect::after) {
                EXPECT_EQ(caret, source.end() + 1);
            }
            EXPECT_TRUE(caret < source.location || caret > source.end()) << "the caret is in the table's source at " << caret;
            QTest::keyClicks(&view, QStringLiteral("q"));
            EXPECT_EQ(note->text().toStdString(), (original.left(caret) + u'q' + original.mid(caret)).toStdString());
        }
    }
}

namespace {

// A person's click (or double click) at a point of the text view's viewport, as the window system
// reports it: Qt hands it to whatever lies there, and a right click also asks for a menu there.
void clickAsAPerson(MarkdownTextView& view, QPoint point, Qt::MouseButton button = Qt::LeftButton, bool twice = false)
{
    QWindow* window = view.window()->windowHandle();
    const QPoint at = view.viewport()->mapTo(view.window(), point);
    if (twice)
        QTest::mouseDClick(window, button, {}, at);
    else
        QTest::mouseClick(window, button, {}, at);
    test::processEvents();
}

// The tour with its table a little down the window, room above it; the caret on its first line.
std::unique_ptr<TableNoteWindow> tourAtItsTable()
{
    auto note = std::make_unique<TableNoteWindow>();
    note->open(test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QSize(700, 500));
    const QString head = QStringLiteral("| Item    | Price");
    note->view().scrollRangeToVisible(TextRange{note->text().indexOf(head), 0});
    TableWidgetView* widget = note->widgetOf(head);
    if (!widget)
        return note;
    QScrollBar* bar = note->view().verticalScrollBar();
    bar->setValue(bar->value() + static_cast<int>(widget->grid()->mapTo(note->view().viewport(), QPoint(0, 0)).y()) - 150);
    note->widgetOf(head);
    test::processEvents(std::chrono::milliseconds(50));
    return note;
}

// The places of a grid's grips: the strip left of every row (the header's too) and the inner
// column borders, 4 px either side and on the line, level with a body row. Each comes with the
// cells a click there may select: the one beside it on its side, either one on the line.
struct GripPlace {
    std::string name;
    QPointF point; // in the grid
    std::vector<CellPosition> cells;
};

std::vector<GripPlace> gripPlaces(const TableGridView& grid)
{
    std::vector<GripPlace> places;
    for (qint64 row = 0; row < grid.rowCount(); ++row)
        places.push_back({"the grip of row " + std::to_string(row),
            QPointF(TableGridView::gripWidth / 2, grid.cellRect(row, 0).center().y()), {{row, 0}}});
    const double y = grid.cellRect(1, 0).center().y();
    for (qint64 b = 0; b + 1 < grid.columnCount(); ++b) {
        const double x = grid.cellRect(1, b).right();
        const std::string border = "the border right of column " + std::to_string(b);
        // Whole pixels no farther than 4 px from the line.
        places.push_back({border + ", 4 px left", QPointF(std::ceil(x) - 4, y), {{1, b}}});
        places.push_back({border + ", on it", QPointF(std::round(x), y), {{1, b}, {1, b + 1}}});
        places.push_back({border + ", 4 px right", QPointF(std::floor(x) + 4, y), {{1, b + 1}}});
    }
    return places;
}

const QString threeColumns = QStringLiteral("Note\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\nEnd.\n");

} // namespace

// A click on a grid's grips that does not drag, single or double, selects the nearest cell: the
// letter typed next shows in that cell and nothing is written, never at the text's old caret (in
// the tour its first line, inside the front matter).
TEST(EditorWindowTables, AClickOnAGripSelectsTheNearestCell)
{
    const struct {
        const char* name;
        QString text; // empty: the tour
        QString head;
    } notes[] = {
        {"a narrow table", threeColumns, QStringLiteral("| a |")},
        {"the tour", QString(), QStringLiteral("| Item    | Price")},
    };
    for (const auto& n : notes) {
        auto note = n.text.isEmpty() ? tourAtItsTable() : TableNoteWindow::withText(n.text);
        MarkdownTextView& view = note->view();
        TableWidgetView* widget = note->widgetOf(n.head);
        ASSERT_TRUE(widget) << n.name;
        TableGridView& grid = *widget->grid();
        const QString original = note->text();
        for (const GripPlace& place : gripPlaces(grid)) {
            for (const bool twice : {false, true}) {
                SCOPED_TRACE(std::string(n.name) + ", " + place.name + (twice ? ", a double click" : ""));
                ASSERT_TRUE(place.point.x() < TableGridView::gripWidth || grid.boundary(place.point)) << "the point is on a border";
                view.setSelectedRange(TextRange{0, 0});
                view.setFocus(Qt::OtherFocusReason);
                ASSERT_FALSE(grid.selection);
                clickAsAPerson(view, grid.mapTo(view.viewport(), place.point).toPoint(), Qt::LeftButton, twice);
                ASSERT_TRUE(grid.selection) << "no cell was selected; the keys went to "
                                            << QApplication::focusWidget()->metaObject()->className();
                const CellPosition cell = grid.selection->anchor;
                EXPECT_EQ(grid.selection->head, cell);
                EXPECT_NE(std::find(place.cells.begin(), place.cells.end(), cell), place.cells.end())
                    << "selected " << cell.row << ", " << cell.column;
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q"));
                EXPECT_TRUE(grid.editingCell == cell && grid.field()->text() == QStringLiteral("q")) << "the letter shows in the cell";
                EXPECT_EQ(note->text(), original) << "nothing is written";
                // The edit is dropped, then the table left.
                if (grid.editingCell)
                    QTest::keyClick(grid.field(), Qt::Key_Escape);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                ASSERT_EQ(note->text(), original);
            }
        }
    }
}

// A click above a table that opens the note, where no line before the table holds a caret,
// selects the header's cell below it: the letter typed next shows there, never in a new row
// after the table that would take the next paragraph in.
TEST(EditorWindowTables, AClickAboveATableThatOpensTheNoteSelectsAHeaderCell)
{
    const QString text = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\nNext paragraph.\n");
    for (const int above : {3, 8}) {
        for (const qint64 column : {0, 1}) {
            SCOPED_TRACE(std::to_string(above) + " px above column " + std::to_string(column));
            auto note = TableNoteWindow::withText(text);
            MarkdownTextView& view = note->view();
            TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
            ASSERT_TRUE(widget);
            TableGridView& grid = *widget->grid();
            view.setSelectedRange(TextRange{text.indexOf(QStringLiteral("Next")), 0});
            const QRectF header = grid.cellRect(0, column);
            const QPoint point = grid.mapTo(view.viewport(), QPointF(header.center().x(), header.top() - above)).toPoint();
            ASSERT_GE(point.y(), 0);
            clickAsAPerson(view, point);
            ASSERT_TRUE(grid.selection) << "no cell was selected; the caret is at " << view.selectedRange().location;
            EXPECT_EQ(grid.selection, (MarkdownTable::CellRange{{0, column}, {0, column}}));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q"));
            EXPECT_TRUE(grid.editingCell && grid.field()->text() == QStringLiteral("q")) << "the letter shows in the cell";
            EXPECT_EQ(note->text(), text);
        }
    }
}

// A right click in a table's block acts as a left click there: where that selects the nearest
// cell (beside a narrow grid, in its grips, on a border, in a cell) the cell's menu opens on it;
// where it puts the caret before or after the table the text's menu opens. After Escape the
// letter typed next lands in that cell, or at that caret, never at the text's old caret.
TEST(EditorWindowTables, ARightClickInATablesBlockActsAsALeftClickThere)
{
    struct Case {
        std::string name;
        std::function<QPointF(const TableGridView&)> point; // in the grid
        std::optional<CellPosition> cell;                   // none: the caret goes before or after
        bool before = false;
    };
    const auto right = [](const TableGridView& g, qint64 row) {
        const QRectF cell = g.cellRect(row, g.columnCount() - 1);
        return QPointF(cell.right() + 30, cell.center().y());
    };
    const std::vector<Case> cases{
        {"right of the header", [&](const TableGridView& g) { return right(g, 0); }, CellPosition{0, 2}},
        {"right of a row", [&](const TableGridView& g) { return right(g, 1); }, CellPosition{1, 2}},
        {"right of the last row", [&](const TableGridView& g) { return right(g, 2); }, CellPosition{2, 2}},
        {"in a cell", [](const TableGridView& g) { return g.cellRect(2, 1).center(); }, CellPosition{2, 1}},
        {"in the header's grip strip", [](const TableGridView& g) {
             return QPointF(TableGridView::gripWidth / 2, g.cellRect(0, 0).center().y()); }, CellPosition{0, 0}},
        {"in a row's grip", [](const TableGridView& g) {
             return QPointF(TableGridView::gripWidth / 2, g.cellRect(2, 0).center().y()); }, CellPosition{2, 0}},
        {"just left of a border", [](const TableGridView& g) {
             return QPointF(std::ceil(g.cellRect(1, 0).right()) - 3, g.cellRect(1, 0).center().y()); }, CellPosition{1, 0}},
        {"just right of a border", [](const TableGridView& g) {
             return QPointF(std::floor(g.cellRect(1, 1).right()) + 3, g.cellRect(1, 1).center().y()); }, CellPosition{1, 2}},
        {"just above the header", [](const TableGridView& g) {
             return QPointF(g.cellRect(0, 0).center().x(), g.cellRect(0, 0).top() - 3); }, std::nullopt, true},
        {"just below the last row", [](const TableGridView& g) {
             return QPointF(g.cellRect(2, 0).center().x(), g.cellRect(2, 0).bottom() + 3); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(threeColumns);
        MarkdownTextView& view = note->view();
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
        ASSERT_TRUE(widget);
        TableGridView& grid = *widget->grid();
        view.setSelectedRange(TextRange{0, 0});
        const QPoint point = grid.mapTo(view.viewport(), c.point(grid)).toPoint();
        ASSERT_TRUE(view.viewport()->rect().contains(point));

        // The text's menu runs its own loop: it is looked at and closed with Escape from there.
        bool textMenuShown = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                textMenuShown = true;
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        poll.start();
        clickAsAPerson(view, point, Qt::RightButton);
        poll.stop();

        const std::optional<FormulaTable> table = FormulaTable::read(threeColumns, TextRange{threeColumns.indexOf(u'|'), 0});
        ASSERT_TRUE(table);
        if (c.cell) {
            EXPECT_FALSE(textMenuShown) << "the text's menu opened";
            ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{*c.cell, *c.cell}));
            ASSERT_TRUE(grid.contextMenu() && grid.contextMenu()->popup().isShown()) << "the cell's menu is shown";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            test::processEvents();
            EXPECT_FALSE(grid.contextMenu()->popup().isShown());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q"));
            EXPECT_TRUE(grid.editingCell == *c.cell && grid.field()->text() == QStringLiteral("q")) << "the letter shows in the cell";
            EXPECT_EQ(note->text(), threeColumns);
            continue;
        }
        EXPECT_TRUE(textMenuShown) << "the text's menu opened";
        EXPECT_FALSE(grid.selection);
        EXPECT_EQ(QApplication::focusWidget(), &view);
        const qsizetype caret = view.selectedRange().location;
        EXPECT_EQ(caret, c.before ? table->range.location - 1 : table->range.end() + 1);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q"));
        EXPECT_EQ(note->text().toStdString(), (threeColumns.left(caret) + u'q' + threeColumns.mid(caret)).toStdString());
    }
}

// The toolbar's Show Markdown Source from a selected cell: the click on the toolbar leaves the
// cell selected, the table shows as source and the keys go to the text, at the end of that
// cell's text.
TEST(EditorWindowTables, ShowingATablesSourceLeavesTheKeysWithTheText)
{
    const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n");
    auto note = TableNoteWindow::withText(text);
    TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
    ASSERT_TRUE(widget);
    TableGridView& grid = *widget->grid();
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 1).center().toPoint());
    ASSERT_EQ(grid.selection, (MarkdownTable::CellRange{{1, 1}, {1, 1}}));
    QToolButton* source = widget->toolbar()->button(QStringLiteral("Show markdown source"));
    ASSERT_TRUE(source);
    QTest::mouseClick(source, Qt::LeftButton);
    test::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::focusWidget(), &note->view());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K"));
    EXPECT_EQ(note->text().toStdString(), "Note\n\n| a | b |\n|---|---|\n| 1 | 2K |\n\nEnd.\n");
}

// A popover opened from a table (the size picker, the highlight editor, a cell's context menu)
// takes the keys while it shows; once it goes, by Escape or by a choice, the window has them
// again and the grid that held them still does: a letter typed next opens the selected cell.
TEST(EditorWindowTables, APopoverThatGoesGivesTheKeysBackToTheGrid)
{
    const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.\n");
    enum class Open { sizePicker, highlightEditor, contextMenu };
    enum class Close { escape, choice };
    const struct {
        const char* name;
        Open open;
        Close close;
    } cases[] = {
        {"the size picker, Escape", Open::sizePicker, Close::escape},
        {"the size picker, a size picked", Open::sizePicker, Close::choice},
        {"the highlight editor, Escape", Open::highlightEditor, Close::escape},
        {"a cell's context menu, Escape", Open::contextMenu, Close::escape},
        {"a cell's context menu, Copy chosen", Open::contextMenu, Close::choice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(text);
        EditorWindow& window = *note->window;
        TableWidgetView* widget = note->widgetOf(QStringLiteral("| a |"));
        ASSERT_TRUE(widget);
        TableGridView& grid = *widget->grid();
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(1, 1).center().toPoint());
        ASSERT_EQ(QApplication::focusWidget(), &grid);

        switch (c.open) {
        case Open::sizePicker:
            QTest::mouseClick(widget->toolbar()->button(QStringLiteral("Table size")), Qt::LeftButton);
            break;
        case Open::highlightEditor:
            QTest::mouseClick(widget->toolbar()->button(QStringLiteral("Highlight cells…")), Qt::LeftButton);
            break;
        case Open::contextMenu:
            QTest::mouseClick(&grid, Qt::RightButton, {}, grid.cellRect(1, 1).center().toPoint());
            break;
        }
        test::processEvents(std::chrono::milliseconds(50));
        ASSERT_NE(QApplication::activeWindow(), &window) << "the popover did not take the keys";

        if (c.close == Close::escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (c.open == Open::sizePicker) {
            // A bigger table: the header, three rows and three columns.
            auto* picker = window.findChild<TableGridPicker*>();
            ASSERT_TRUE(picker);
            const QPoint square(TableGridPicker::margin + 2.5 * TableGridPicker::pitch,
                TableGridPicker::margin + 3.5 * TableGridPicker::pitch);
            QTest::mousePress(picker, Qt::LeftButton, {}, square);
            QTest::mouseRelease(picker, Qt::LeftButton, {}, square);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        }
        test::processEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(QApplication::activeWindow(), &window) << "the editor's window did not get the keys back";
        EXPECT_EQ(QApplication::focusWidget(), &grid);
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClicks(keys, QStringLiteral("K"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Return);
        test::processEvents(std::chrono::milliseconds(50));
        const Cells cells = cellsOf(note->text(), QStringLiteral("| a "));
        ASSERT_GE(cells.size(), 2u);
        EXPECT_EQ(cells[1][1], QStringLiteral("K")) << note->text().toStdString();
    }
}

namespace {

// A table as a README has them, far down a note, with a bold paragraph after a blank line below
// it (a letter typed into that blank line would join the paragraph to the table), and text
// enough below to scroll the table away.
QString noteWithAMethodsTable()
{
    QString text = QStringLiteral("# Methods\n\n");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 before the table, long enough to wrap in a narrow window.\n\n").arg(i);
    text += QStringLiteral(
        "#### Methods that take a string:\n\n"
        "| Method               | Return Value                                     |\n"
        "|----------------------|--------------------------------------------------|\n"
        "| `toSpeech(mathml)`   | Speech string for the MathML.                    |\n"
        "| `toSemantic(mathml)` | XML representation of the semantic tree.         |\n"
        "| `toJson(mathml)`     | The semantic tree in JSON.                       |\n"
        "\n**Note that these methods need the engine to be ready.**\n\n");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 after the table.\n\n").arg(i);
    return text;
}

// Wheel notches over the middle of the text view: negative scrolls down.
void turnWheel(MarkdownTextView& view, int notches)
{
    const QPointF point(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(point, view.viewport()->mapToGlobal(point), QPoint(), QPoint(0, notches < 0 ? -120 : 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        test::processEvents();
    }
}

// Letters typed one by one into whatever has the keys, as a person types them.
void typeWhereTheKeysAre(const QString& letters)
{
    for (const QChar letter : letters)
        QTest::keyClicks(QApplication::focusWidget(), QString(letter));
}

} // namespace

// A selected cell, a range of cells or a cell being edited keeps the selection and the keys
// while the window is made narrower or wider: XY typed next goes into the anchor cell (after
// what its editor held), never into the text beside the table's hidden source. When the table
// really leaves the view (the window made tiny, the wheel turned far away and back) the keys may
// go to the text, but then to a caret outside the table's source, and nothing typed in a cell's
// editor is lost.
TEST(EditorWindowTables, ASelectedCellKeepsTheKeysWhileItsTableStaysInView)
{
    enum class Start { cell, range, editing };
    enum class Change { narrower, wider, tiny, wheelAwayAndBack };
    enum class Where { middle, cutByTheBottom }; // of the window, the table's top
    const struct {
        const char* name;
        Start start;
        Where where;
        Change change;
        bool kept; // the selection and the keys must stay with the grid
    } cases[] = {
        {"a selected cell, the window narrower", Start::cell, Where::middle, Change::narrower, true},
        {"a selected cell, the window wider", Start::cell, Where::middle, Change::wider, true},
        {"a range of cells, the window narrower", Start::range, Where::middle, Change::narrower, true},
        {"a cell being edited, the window narrower", Start::editing, Where::middle, Change::narrower, true},
        {"a cell being edited, the window wider", Start::editing, Where::middle, Change::wider, true},
        {"a selected header cell in a table cut by the bottom, the window narrower", Start::cell, Where::cutByTheBottom,
            Change::narrower, true},
        {"a header cell being edited in a table cut by the bottom, the window wider", Start::editing,
            Where::cutByTheBottom, Change::wider, true},
        {"a selected cell, the window tiny", Start::cell, Where::middle, Change::tiny, false},
        {"a cell being edited, the window tiny", Start::editing, Where::middle, Change::tiny, false},
        {"a selected cell, the wheel away and back", Start::cell, Where::middle, Change::wheelAwayAndBack, false},
        {"a cell being edited, the wheel away and back", Start::editing, Where::middle, Change::wheelAwayAndBack,
            false},
    };
    const QString head = QStringLiteral("| Method");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = TableNoteWindow::withText(noteWithAMethodsTable(), QSize(700, 500));
        MarkdownTextView& view = note->view();
        // Scrolling lays out what comes into view, which moves the table: until it stays.
        for (int i = 0; i < 3; ++i) {
            view.scrollRangeToVisible(TextRange{note->text().indexOf(QStringLiteral("**Note")), 0});
            test::processEvents(std::chrono::milliseconds(50));
        }
        TableWidgetView* widget = note->widgetOf(head);
        ASSERT_TRUE(widget);
        // The table where a person scrolled it: in the middle of the window, or with only its
        // header above the window's bottom edge.
        TableGridView* grid = widget->grid();
        const double headerBottom = grid->mapTo(widget, grid->cellRect(0, 0).bottomLeft()).y();
        const int top = c.where == Where::middle ? 150 : view.viewport()->height() - static_cast<int>(std::ceil(headerBottom)) - 4;
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(bar->value() + widget->mapTo(view.viewport(), QPoint(0, 0)).y() - top);
        widget = note->widgetOf(head);
        ASSERT_TRUE(widget);
        grid = widget->grid();
        const CellPosition cell = c.where == Where::middle ? CellPosition{1, 1} : CellPosition{0, 1};
        const QPoint cellCenter = grid->cellRect(cell.row, cell.column).center().toPoint();
        ASSERT_TRUE(view.viewport()->rect().contains(grid->mapTo(view.viewport(), cellCenter)));
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellCenter);
        MarkdownTable::CellRange selected{cell, cell};
        ASSERT_EQ(grid->selection, selected);
        QString typed;
        if (c.start == Start::range) {
            QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, grid->cellRect(2, 0).center().toPoint());
            selected = MarkdownTable::CellRange{cell, {2, 0}};
            ASSERT_EQ(grid->selection, selected);
        } else if (c.start == Start::editing) {
            typed = QStringLiteral("ab");
            typeWhereTheKeysAre(typed);
            ASSERT_TRUE(grid->editingCell);
            ASSERT_EQ(grid->field()->text(), typed);
        }
        const QString original = note->text();

        switch (c.change) {
        case Change::narrower:
            note->window->resize(520, 500);
            break;
        case Change::wider:
            note->window->resize(1000, 500);
            break;
        case Change::tiny:
            note->window->resize(300, 120);
            break;
        case Change::wheelAwayAndBack:
            turnWheel(view, -25);
            test::processEvents(std::chrono::milliseconds(50));
            turnWheel(view, 25);
            break;
        }
        test::processEvents(std::chrono::milliseconds(100));

        widget = note->tables().widget(note->text().indexOf(head));
        grid = widget && widget->isVisible() ? widget->grid() : nullptr;
        const bool gridHasKeys = grid && grid->selection
            && (QApplication::focusWidget() == grid || (grid->field() && QApplication::focusWidget() == grid->field()));
        if (c.kept) {
            QWidget* focused = QApplication::focusWidget();
            EXPECT_TRUE(gridHasKeys) << "the keys went to " << (focused ? focused->metaObject()->className() : "nothing");
            if (!gridHasKeys)
                continue;
            EXPECT_EQ(grid->selection, selected);
        }
        if (gridHasKeys) {
            typeWhereTheKeysAre(QStringLiteral("XY"));
            ASSERT_TRUE(grid->editingCell);
            EXPECT_EQ(*grid->editingCell, selected.anchor);
            EXPECT_EQ(grid->field()->text(), typed + QStringLiteral("XY"));
            QTest::keyClick(grid->field(), Qt::Key_Return);
            const Cells cells = cellsOf(note->text(), head);
            ASSERT_EQ(cells.size(), 4u) << note->text().toStdString();
            EXPECT_EQ(cells[std::size_t(cell.row)][std::size_t(cell.column)], typed + QStringLiteral("XY"));
            EXPECT_TRUE(note->text().contains(QStringLiteral("|\n\n**Note that")));
            continue;
        }
        // The table went away: the keys are with the text, at a caret outside the table's source,
        // and what was typed into the cell is in the note.
        const QString before = note->text();
        const std::optional<FormulaTable> table = FormulaTable::read(before, TextRange{before.indexOf(head), 0});
        ASSERT_TRUE(table);
        const auto cellText = [&](const QString& text) {
            return cellsOf(text, head)[std::size_t(cell.row)][std::size_t(cell.column)];
        };
        EXPECT_EQ(cellText(before), typed.isEmpty() ? cellText(original) : typed);
        EXPECT_EQ(QApplication::focusWidget(), &view);
        if (QApplication::focusWidget() != &view)
            continue;
        const qsizetype caret = view.selectedRange().location;
        EXPECT_TRUE(caret < table->range.location || caret > table->range.end())
            << "the caret is in the table's source at " << caret;
        QTest::keyClicks(&view, QStringLiteral("XY"));
        const QString typedAtCaret = before.left(caret) + QStringLiteral("XY") + before.mid(caret);
        EXPECT_EQ(note->text().toStdString(), typedAtCaret.toStdString());
        test::processEvents(std::chrono::milliseconds(50));
        EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.caretRectInView().center())) << "the caret shows";
    }
}

namespace {

// A click on the middle of the vertical scroll bar's slider: it takes the pointer, moves nothing.
void clickOnScrollBarSlider(MarkdownTextView& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, slider.center());
    test::processEvents();
}

} // namespace

// Undo and redo of a table edit (a committed cell, a row deleted or inserted from the cell's
// menu) leave nothing selected in the table's hidden source: the grid shows the restored cells,
// and a letter typed next, after a click on the scroll bar, lands in a cell or at a caret
// outside the table, never over the table's source.
TEST(EditorWindowTables, UndoOfATableEditLeavesNoSelectionInItsHiddenSource)
{
    enum class Edit { commitCell, deleteRow, insertRow };
    const struct {
        const char* name;
        Edit edit;
        QKeyCombination redo; // after the undo, when not empty: the edited text is expected
    } cases[] = {
        {"undo of a cell commit", Edit::commitCell, {}},
        {"undo of a row deletion", Edit::deleteRow, {}},
        {"undo of a row insertion", Edit::insertRow, {}},
        {"redo of a cell commit", Edit::commitCell, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z},
        {"redo of a row deletion", Edit::deleteRow, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z},
        {"redo of a row insertion by Ctrl+Y", Edit::insertRow, Qt::ControlModifier | Qt::Key_Y},
    };
    const QString head = QStringLiteral("| Item    | Price");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = tourAtItsTable();
        MarkdownTextView& view = note->view();
        TableWidgetView* widget = note->widgetOf(head);
        ASSERT_TRUE(widget);
        TableGridView* grid = widget->grid();
        const QString original = note->text();
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(2, 1).center().toPoint());
        ASSERT_TRUE(grid->selection);
        switch (c.edit) {
        case Edit::commitCell:
            typeWhereTheKeysAre(QStringLiteral("9"));
            ASSERT_TRUE(grid->editingCell);
            QTest::keyClick(grid->field(), Qt::Key_Return);
            break;
        case Edit::deleteRow:
            grid->deleteRows();
            break;
        case Edit::insertRow:
            grid->insertRowBelow();
            break;
        }
        test::processEvents(std::chrono::milliseconds(50));
        const QString edited = note->text();
        ASSERT_NE(edited, original);

        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        test::processEvents(std::chrono::milliseconds(50));
        ASSERT_EQ(note->text().toStdString(), original.toStdString());
        if (c.redo.key() != Qt::Key_unknown) {
            keys = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
            QTest::keyClick(keys, c.redo.key(), c.redo.keyboardModifiers());
            test::processEvents(std::chrono::milliseconds(50));
            ASSERT_EQ(note->text().toStdString(), edited.toStdString());
        }
        const QString expected = note->text();
        const auto [start, end] = tourTableSource(expected);
        ASSERT_GT(start, 0);

        // The grid draws the cells of the text as it is now (the computed totals aside).
        widget = note->widgetOf(head);
        ASSERT_TRUE(widget);
        grid = widget->grid();
        const Cells cells = cellsOf(expected, head);
        ASSERT_TRUE(grid->tableLayout);
        ASSERT_EQ(grid->rowCount(), static_cast<qint64>(cells.size()));
        for (std::size_t row = 0; row < cells.size(); ++row)
            for (std::size_t column = 0; column < 3; ++column) {
                const std::optional<AttributedString> shown = grid->tableLayout->cellText(qint64(row), qint64(column));
                EXPECT_EQ(shown ? shown->string().toStdString() : std::string("(none)"), cells[row][column].toStdString())
                    << "the grid's cell " << row << ", " << column;
            }

        // A cell the writer sees is selected, or a caret outside the table's source; either way
        // the text's selection stays out of the source, as the keys go back to the text at a click
        // elsewhere.
        const TextRange selection = view.selectedRange();
        EXPECT_TRUE(selection.end() < start || selection.location > end)
            << "the text's selection " << selection.location << "+" << selection.length << " is in the table's source "
            << start << "..." << end;
        const bool gridHasKeys = grid->selection
            && (QApplication::focusWidget() == grid || QApplication::focusWidget() == grid->field());
        EXPECT_TRUE(gridHasKeys || QApplication::focusWidget() == &view);

        clickOnScrollBarSlider(view);
        typeWhereTheKeysAre(QStringLiteral("Q"));
        TableGridView* editing = nullptr;
        for (const auto& [key, shown] : note->tables().widgets)
            if (shown && shown->grid()->editingCell)
                editing = shown->grid();
        if (editing) {
            const CellPosition cell = *editing->editingCell;
            QTest::keyClick(editing->field(), Qt::Key_Return);
            Cells typed = cells;
            typed[std::size_t(cell.row)][std::size_t(cell.column)] = QStringLiteral("Q");
            const Cells now = cellsOf(note->text(), head);
            ASSERT_EQ(now.size(), typed.size());
            for (std::size_t row = 0; row < now.size(); ++row)
                for (std::size_t column = 0; column < 3; ++column)
                    EXPECT_EQ(now[row][column].toStdString(), typed[row][column].toStdString());
            EXPECT_EQ(note->text().left(start).toStdString(), expected.left(start).toStdString());
            continue;
        }
        // The letter went into the text: beside the table, the source whole.
        const QString text = note->text();
        qsizetype at = 0;
        while (at < expected.size() && at < text.size() && text[at] == expected[at])
            ++at;
        const QString typedAt = expected.left(at) + QStringLiteral("Q") + expected.mid(at);
        EXPECT_EQ(text.toStdString(), typedAt.toStdString());
        EXPECT_TRUE(at <= start || at > end) << "the letter went into the table's source at " << at;
    }
}
