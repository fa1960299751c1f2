/*
 * Runs the grid's editing commands, by direct call, by key and from the context menu, and checks
 * the table that results. A command hands the fixture a transform, the fixture replaces its table
 * and lays the grid out again, and the tests then read the table, the selection and the count of
 * changes. Copy and paste go through the general pasteboard, which the tests share, so a paste
 * test writes its own block first. Selections count the header as row 0, while bodyRowCount()
 * leaves it out.
 */
#include "GridFixture.h"

#include "platform/Pasteboard.h"
#include "platform/ui/AccessibilityNotifier.h"
#include "tables/TableClipboard.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>

using namespace zav;
using test::Grid;

namespace {

const QString twoByThree = "| H1 | H2 |\n"
                           "|---|---|\n"
                           "| a | b |\n"
                           "| c | d |\n"
                           "| e | f |\n";

using Range = TableGridView::CellRange;

// Compares the whole title, so "Delete Row" doesn't find "Delete Rows". Looks only at the menu's
// own actions, not inside submenus, and gives null when none matches.
QAction* item(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

void putOnPasteboard(const TableClipboard::Block& block)
{
    TableClipboard::write(block, Pasteboard::general());
}

} // namespace

TEST(TableGridCommands, CopyTakesTheHeaderFirst)
{
    Grid g(twoByThree);
    g.grid->select({0, 0}, {1, 1});
    g.grid->copy();
    EXPECT_EQ(TableClipboard::read(Pasteboard::general()), (TableClipboard::Block{{"H1", "H2"}, {"a", "b"}}));
}

TEST(TableGridCommands, PasteFillsOrGrowsAndSelects)
{
    Grid g(twoByThree);
    // A block of one cell is repeated over the whole selection, here 3 rows by 2 columns.
    putOnPasteboard({{"q"}});
    g.grid->select({1, 0}, {3, 1});
    g.grid->paste();
    for (int row = 1; row <= 3; ++row)
        for (int column = 0; column <= 1; ++column)
            EXPECT_EQ(g.text(row, column), QString("q"));
    EXPECT_EQ(g.grid->selection, (Range{{1, 0}, {3, 1}}));

    // A larger block starts at the selected cell and makes the table grow. Two rows by three
    // columns from row 3, column 1 need rows 3 to 4 and columns 1 to 3, so 3 body rows become 4
    // and 2 columns become 4.
    putOnPasteboard({{"1", "2", "3"}, {"4", "5", "6"}});
    g.grid->select({3, 1}, {3, 1});
    g.grid->paste();
    EXPECT_EQ(g.table.columnCount(), 4);
    EXPECT_EQ(g.table.bodyRowCount(), 4);
    EXPECT_EQ(g.text(4, 3), QString("6"));
    EXPECT_EQ(g.grid->selection, (Range{{3, 1}, {4, 3}}));
}

TEST(TableGridCommands, PastedTextStaysTextUnlessItIsAFormula)
{
    // A leading equals sign is not enough to make a formula: the first two cases must stay in the
    // cell as plain text.
    const struct {
        QString text;
        bool formula;
    } cases[] = {{"=", false}, {"=== x", false}, {"=1+1", true}};
    for (const auto& c : cases) {
        Grid g(twoByThree);
        putOnPasteboard({{c.text}});
        g.grid->select({1, 0}, {1, 0});
        g.grid->paste();
        EXPECT_EQ(g.table.block.formulas.count({1, 0}), c.formula ? 1u : 0u) << c.text.toStdString();
        if (!c.formula) {
            EXPECT_EQ(g.text(1, 0), c.text);
        }
    }
}

TEST(TableGridCommands, RowsInsertAndDeleteAroundTheHeader)
{
    Grid g(twoByThree);
    // Making the menu over B1 also selects that cell. This is why insertRowBelow() adds its row at
    // 1 and leaves (1, 1) selected.
    auto menu = g.grid->makeContextMenu(g.centre(0, 1));
    ASSERT_TRUE(menu);
    // The header has to stay the first row, so nothing can go above it.
    EXPECT_FALSE(item(menu.get(), "Insert Row Above")->isEnabled());
    // The title follows the number of selected rows: "Delete Row" for one, "Delete Rows" for more.
    EXPECT_TRUE(item(menu.get(), "Delete Row")) << "one row selected";
    EXPECT_FALSE(item(menu.get(), "Delete Row")->isEnabled()) << "only the header";
    g.grid->insertRowBelow();
    EXPECT_EQ(g.table.bodyRowCount(), 4);
    EXPECT_EQ(g.text(1, 0), QString());
    EXPECT_EQ(g.text(2, 0), QString("a"));
    EXPECT_EQ(g.grid->selection, g.single(1, 1));

    // The header is in the selection but is kept. Of the 4 body rows, the new empty one and "a"
    // go, 2 remain, and "c" moves up to row 1.
    g.grid->select({0, 0}, {2, 0});
    g.grid->deleteRows();
    EXPECT_EQ(g.table.bodyRowCount(), 2);
    EXPECT_EQ(g.text(0, 0), QString("H1"));
    EXPECT_EQ(g.text(1, 0), QString("c"));

    g.grid->select({1, 0}, {1, 0});
    g.grid->insertRowAbove();
    EXPECT_EQ(g.text(1, 0), QString());
    EXPECT_EQ(g.text(2, 0), QString("c"));
    // The new row takes the index of the old one, so the selection keeps its numbers but now sits
    // on the empty row.
    EXPECT_EQ(g.grid->selection, g.single(1, 0));
}

TEST(TableGridCommands, SpillsAndFullWidthDisableWithReasons)
{
    Grid g(twoByThree);
    // The spill covers rows 2 and 3 of column 1. The selection below takes in row 2 but not row 3,
    // so deleting its rows would cut the spill in two.
    g.grid->formulaMarks.spills = {{{2, 1}, {3, 1}}};
    g.grid->select({1, 0}, {2, 1});
    auto menu = g.grid->makeContextMenu(g.centre(1, 0));
    ASSERT_TRUE(menu);
    QAction* deleteRows = item(menu.get(), "Delete Rows");
    ASSERT_TRUE(deleteRows);
    EXPECT_FALSE(deleteRows->isEnabled());
    EXPECT_EQ(deleteRows->toolTip(), TableGridView::spillNoteText());
    for (const char* sort : {"Sort Ascending", "Sort Descending"}) {
        EXPECT_FALSE(item(menu.get(), sort)->isEnabled());
        EXPECT_EQ(item(menu.get(), sort)->toolTip(),
            QString("A formula in this table spills into its rows, so it can't be sorted."));
    }
    EXPECT_FALSE(item(menu.get(), "Delete Columns")->isEnabled()) << "every column selected";
    // The commands are called directly, past the disabled menu items. They have to refuse by
    // themselves, so no change may be reported.
    g.grid->deleteColumns();
    g.grid->deleteRows();
    g.grid->sortSelection(false);
    EXPECT_EQ(g.changes, 0);

    g.grid->formulaMarks.spills.clear();
    // Made again so that its items are judged by the cleared marks.
    menu = g.grid->makeContextMenu(g.centre(1, 0));
    EXPECT_TRUE(item(menu.get(), "Delete Rows")->isEnabled());
    EXPECT_TRUE(item(menu.get(), "Sort Ascending")->isEnabled());
}

TEST(TableGridCommands, CentringTradesAColonForADash)
{
    // A column's width counts its dashes. The first has a colon and 5 dashes, and centring turns
    // one dash into the second colon, leaving 4. The second has only 3 dashes, the least allowed,
    // so it gains the colon and keeps them. The third lies outside the selection and is unchanged.
    Grid g("| A | B | C |\n|:-----|:---|------|\n| 1 | 2 | 3 |\n");
    g.grid->select({1, 0}, {1, 1});
    g.grid->align(TextAlignment::center);
    const auto& columns = g.table.table.columns;
    EXPECT_EQ(columns[0].alignment, TextAlignment::center);
    EXPECT_EQ(columns[0].width, 4);
    EXPECT_EQ(columns[1].width, 3) << "never below 3";
    EXPECT_EQ(columns[2].alignment, TextAlignment::natural);
    EXPECT_EQ(columns[2].width, 6);
}

TEST(TableGridCommands, ASecondSelectAllSelectsTheDocument)
{
    Grid g(twoByThree);
    g.grid->select({1, 1}, {1, 1});
    g.grid->selectAll();
    EXPECT_EQ(g.grid->selection, (Range{{0, 0}, {3, 1}}));
    EXPECT_EQ(g.editor.textView->selectedRange().length, 0);
    // The whole table is selected by now, so this call passes on to the text view, whose selection
    // was still empty after the first.
    g.grid->selectAll();
    EXPECT_EQ(g.editor.textView->selectedRange().length, g.editor.textView->string().size());
}

TEST(TableGridCommands, RightClickSelectsOnlyOutsideTheSelection)
{
    Grid g(twoByThree);
    g.grid->select({1, 0}, {2, 1});
    QTest::mouseClick(g.grid, Qt::RightButton, {}, g.centre(2, 0));
    ASSERT_TRUE(g.grid->contextMenu());
    EXPECT_TRUE(g.grid->contextMenu()->popup().isShown());
    EXPECT_EQ(g.grid->selection, (Range{{1, 0}, {2, 1}}));
    QTest::mouseClick(g.grid, Qt::RightButton, {}, g.centre(3, 1));
    EXPECT_EQ(g.grid->selection, g.single(3, 1));
    // The grip strip acts on the cell beside it.
    QTest::mouseClick(g.grid, Qt::RightButton, {}, QPoint(5, int(g.grid->cellRect(1, 0).center().y())));
    ASSERT_TRUE(g.grid->contextMenu());
    EXPECT_TRUE(g.grid->contextMenu()->popup().isShown());
    EXPECT_EQ(g.grid->selection, g.single(1, 0));
}

TEST(TableGridCommands, TheNoteClosesAfterThreeSeconds)
{
    Grid g(twoByThree);
    g.grid->showNote(TableGridView::formulaNoteText(), 1, 1);
    ASSERT_TRUE(g.grid->note() && g.grid->note()->isShown());
    EXPECT_EQ(g.grid->note()->panel()->width(), 280 + 12);
    // Time moves only when the test advances the clock, so the note can be checked one millisecond
    // before its end and again at 3000.
    g.clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(g.grid->note()->isShown());
    g.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(g.grid->note()->isShown());
}

TEST(TableGridCommands, FillAndClearGoThroughOneChange)
{
    Grid g(twoByThree);
    g.grid->select({1, 0}, {3, 0});
    // Ctrl+D copies the top cell of the selection into the cells below it, so "a" reaches rows 2
    // and 3.
    g.key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(g.text(3, 0), QString("a"));
    g.grid->select({2, 0}, {2, 1});
    g.key(Qt::Key_Delete);
    EXPECT_EQ(g.text(2, 0), QString());
    EXPECT_EQ(g.text(2, 1), QString());
    EXPECT_EQ(g.text(3, 1), QString("f"));
    // Two commands touched several cells each, yet each reported a single change.
    EXPECT_EQ(g.changes, 2);
}

// The grid in a text view, driven by keys end to end: the menu key and arrows choose a command
// and the document hears it; a second menu closed with Escape announces its closing.
TEST(TableGridEndToEnd, KeyboardChoosesFromTheContextMenu)
{
    Grid g(twoByThree);
    g.editor.window->activateWindow();
    QTest::mouseClick(g.grid, Qt::RightButton, {}, g.centre(1, 0));
    EditorContextMenu* menu = g.grid->contextMenu();
    ASSERT_TRUE(menu && menu->popup().isShown());
    int downs = 0;
    // The limit of 20 presses ends the loop if the item is never reached, so the checks below fail
    // instead of the test hanging.
    while (menu->buttons()[std::size_t(menu->selected())]->text() != "Insert Row Below" && downs++ < 20)
        QTest::keyClick(menu->view(), Qt::Key_Down);
    const int before = g.changes;
    QTest::keyClick(menu->view(), Qt::Key_Return);
    EXPECT_EQ(g.changes, before + 1);
    EXPECT_EQ(g.table.bodyRowCount(), 4);
    EXPECT_EQ(g.text(2, 0), QString());
    EXPECT_EQ(g.grid->selection, g.single(2, 0));

    int ended = 0;
    QObject* watched = nullptr;
    const auto listening = AccessibilityNotifier::listen([&](QObject* object, QAccessible::Event event) {
        // Adds 1 only for the closing of the watched menu. The pointer is captured by reference
        // and set once the second menu is open, so it is read when the event comes.
        ended += event == QAccessible::PopupMenuEnd && object == watched;
    });
    QTest::keyClick(g.grid, Qt::Key_Menu);
    ASSERT_TRUE(g.grid->contextMenu() && g.grid->contextMenu()->popup().isShown());
    watched = g.grid->contextMenu()->view();
    QTest::keyClick(g.grid->contextMenu()->view(), Qt::Key_Escape);
    EXPECT_FALSE(g.grid->contextMenu()->popup().isShown());
    EXPECT_EQ(ended, 1);
}
