/*
 * Drives a table grid with synthetic keys, mouse events and wheel turns, then checks its
 * selection, its cell editor and what it reported. Each test builds its own Grid from markdown and
 * reads the outcome either from the grid's public state or from the lists the fixture fills, such
 * as leaves, commits, resizes and moves. Positions are zero-based row and column pairs in which
 * row 0 is the header. The pointer tests share helpers that start a drag and leave the button
 * down, so a test can end it by a release or by an interruption.
 */
#include "GridFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

using namespace zav;
using test::Grid;

namespace {

// Header row 0 and body rows 1 to 3, with columns 0 to 4. Body texts carry their own position: (2,
// 2) holds c2, and the last cell is (3, 4).
const QString fiveColumns = "| A | B | C | D | E |\n"
                            "|---|---|---|---|---|\n"
                            "| a1 | b1 | c1 | d1 | e1 |\n"
                            "| a2 | b2 | c2 | d2 | e2 |\n"
                            "| a3 | b3 | c3 | d3 | e3 |\n";

using Cell = TableGridView::CellPosition;

// Gives an empty string when no note is shown or its content is not a QLabel, so a missing note
// fails a text comparison instead of dereferencing null.
QString noteText(const TableGridView* grid)
{
    if (!grid->note() || !grid->note()->isShown())
        return {};
    auto* label = qobject_cast<QLabel*>(grid->note()->content.data());
    return label ? label->text() : QString();
}

} // namespace

TEST(TableGridKeys, ArrowsMoveLeaveOrExtend)
{
    const struct {
        const char* name;
        Cell from;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<TableGridView::CellRange> selection; // unchanged when absent
        // One entry for each time the cursor left the table: false means before it, true means
        // after it. An empty list means the key was handled inside the grid.
        std::vector<bool> leaves;
    } cases[] = {
        {"Up on the header leaves before", {0, 1}, Qt::Key_Up, {}, std::nullopt, {false}},
        {"Down on the last row leaves after", {3, 1}, Qt::Key_Down, {}, std::nullopt, {true}},
        {"Shift+Up on the header clamps", {0, 1}, Qt::Key_Up, Qt::ShiftModifier, {{{0, 1}, {0, 1}}}, {}},
        {"Shift+Down on the last row clamps", {3, 1}, Qt::Key_Down, Qt::ShiftModifier, {{{3, 1}, {3, 1}}}, {}},
        {"Shift+Left extends", {2, 2}, Qt::Key_Left, Qt::ShiftModifier, {{{2, 2}, {2, 1}}}, {}},
        {"Ctrl+Up goes to the header", {3, 2}, Qt::Key_Up, Qt::ControlModifier, {{{0, 2}, {0, 2}}}, {}},
        {"Ctrl+Right goes to the last column", {2, 1}, Qt::Key_Right, Qt::ControlModifier, {{{2, 4}, {2, 4}}}, {}},
        {"Left at column 0 stays", {2, 0}, Qt::Key_Left, {}, {{{2, 0}, {2, 0}}}, {}},
    };
    // A new Grid for each case keeps the selection and the recorded leaves of one case out of the
    // next.
    for (const auto& c : cases) {
        Grid g(fiveColumns);
        g.click(c.from.row, c.from.column);
        g.key(c.key, c.modifiers);
        // With no selection given, the clicked cell must still be the selection. Ranges list the
        // fixed cell first, so Shift+Left from (2, 2) expects {2, 2} to {2, 1}.
        EXPECT_EQ(g.grid->selection, c.selection.value_or(g.single(c.from.row, c.from.column))) << c.name;
        EXPECT_EQ(g.leaves, c.leaves) << c.name;
    }
}

TEST(TableGridKeys, TabRunsReturnToTheirColumn)
{
    Grid g(fiveColumns);
    // The run starts in column 2. Two Tabs carry it through columns 3 and 4 of row 1, and Return
    // then goes to row 2 in the starting column, not below column 4. The typed x and y replace d1
    // and e1 instead of being appended.
    g.doubleClick(1, 2);
    ASSERT_EQ(g.grid->editingCell, (Cell{1, 2}));
    g.key(Qt::Key_Tab);
    g.type("x");
    g.key(Qt::Key_Tab);
    g.type("y");
    g.key(Qt::Key_Return);
    EXPECT_EQ(g.grid->selection, g.single(2, 2));
    EXPECT_EQ(g.text(1, 3), QString("x"));
    EXPECT_EQ(g.text(1, 4), QString("y"));

    // Shift+Tab at the first cell stays there.
    g.click(0, 0);
    g.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(g.grid->selection, g.single(0, 0));

    // Shift+Return while editing the header commits and stays on row 0.
    g.doubleClick(0, 1);
    // A double click keeps the old text in the editor, so "!" is added to "B". Typing straight
    // after a Tab replaced the text.
    g.type("!");
    g.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(g.text(0, 1), QString("B!"));
    EXPECT_EQ(g.grid->selection, g.single(0, 1));
    EXPECT_FALSE(g.grid->editingCell);
}

TEST(TableGridKeys, TabInTheLastCellAppendsAndAnEarlyKeyWaitsForTheRow)
{
    Grid g(fiveColumns);
    // Holds back the fixture's layout after an append, so the test can look at the state between
    // adding row 4 and laying it out.
    g.relayoutOnAppend = false;
    g.click(3, 4);
    g.key(Qt::Key_Tab);
    EXPECT_EQ(g.appends, 1);
    EXPECT_EQ(g.grid->selection, g.single(4, 0));
    g.type("z");
    // The key arrives before the new row has a layout. It is kept as a pending edit for (4, 0),
    // and no editor opens yet.
    EXPECT_EQ(g.grid->pendingEdit, (Cell{4, 0}));
    EXPECT_FALSE(g.grid->editingCell);

    // The layout has to come first. Only then can the pending edit open its editor, which must
    // already hold the "z" typed earlier.
    g.relayout();
    g.grid->startPendingEdit();
    ASSERT_EQ(g.grid->editingCell, (Cell{4, 0}));
    EXPECT_EQ(g.grid->field()->text(), QString("z"));
    g.key(Qt::Key_Return);
    EXPECT_EQ(g.text(4, 0), QString("z"));
}

TEST(TableGridKeys, TypingIntoASpilledCellOpensItsAnchor)
{
    Grid g("| A | B |\n|---|---|\n| 1 | |\n| 2 | |\n| 3 | |\n<!-- zav:table\nB2 = SEQUENCE(3)\n-->\n");
    // B2 is cell (1, 1), because the header counts as row 1 in formula addresses. Its three values
    // fill (1, 1) to (3, 1), and the range is set by hand here.
    g.grid->formulaMarks.spills = {{{1, 1}, {3, 1}}};
    g.click(2, 1);
    g.type("9");
    ASSERT_EQ(g.grid->editingCell, (Cell{1, 1}));
    // The 9 is appended to the formula's editing text. Replacing it, as typing into a plain cell
    // does, would wipe the formula from a cell that only shows its result.
    EXPECT_EQ(g.grid->field()->text(), g.table.editingText({1, 1}).value() + "9");
    EXPECT_EQ(noteText(g.grid), QString("This value comes from the formula here."));
}

TEST(TableGridKeys, EscapeAndAnUnchangedTextCommitNothing)
{
    Grid g(fiveColumns);
    g.doubleClick(2, 2);
    g.type("changed");
    g.key(Qt::Key_Escape);
    EXPECT_FALSE(g.grid->editingCell);
    EXPECT_FALSE(g.grid->field()->isVisible());
    EXPECT_EQ(g.grid->selection, g.single(2, 2));
    g.doubleClick(2, 2);
    g.key(Qt::Key_Return);
    // Covers both attempts: Escape dropped "changed", and Return on the untouched c2 had nothing
    // to commit.
    EXPECT_TRUE(g.commits.empty());
    EXPECT_EQ(g.text(2, 2), QString("c2"));
}

namespace {

// Ways a drag can end without its release reaching the grid. The interruption test runs each of
// them against both column and row drags.
enum class Interruption { buttonUp, hide, deactivation, lostGrab, escape };

// A move that reports the left button up: its release went somewhere else.
void moveWithoutButton(Grid& g, QPoint to)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), g.grid->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(g.grid, &move);
}

void interrupt(Grid& g, Interruption how, QPoint at)
{
    switch (how) {
    case Interruption::buttonUp:
        moveWithoutButton(g, at);
        break;
    case Interruption::hide:
        g.grid->hide();
        break;
    case Interruption::deactivation: {
        QEvent change(QEvent::ActivationChange);
        // Another window becomes active before the change event is sent, so the grid sees a window
        // that has really lost activation. sendEvent returns only after delivery, so the local
        // window outlives the handling.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QApplication::sendEvent(g.grid, &change);
        break;
    }
    case Interruption::lostGrab: {
        QEvent ungrab(QEvent::UngrabMouse);
        QApplication::sendEvent(g.grid, &ungrab);
        break;
    }
    case Interruption::escape:
        g.key(Qt::Key_Escape);
        break;
    }
}

// Presses the left button at `from` and drags to `to` without letting go.
void pressAndDrag(Grid& g, QPoint from, QPoint to)
{
    QTest::mousePress(g.grid, Qt::LeftButton, {}, from);
    // Names the left button as held, which is the one difference from the move in
    // moveWithoutButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), g.grid->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(g.grid, &move);
}

} // namespace

TEST(TableGridPointer, ResizeFractionsSumToOne)
{
    // Columns wider than their longest word, so the boundary can move both ways.
    Grid g("| First column | Second column | C |\n|---|---|---|\n| one two | three four | x |\n");
    const auto& layout = *g.grid->tableLayout;
    // Column edges are measured from the first column, so the grip's width is added to get a
    // widget position. Row edges need no such shift.
    const int boundary = int(layout.columnEdges[1] + TableGridView::gripWidth);
    const int y = int(layout.rowHeights[0] / 2);
    pressAndDrag(g, QPoint(boundary, y), QPoint(boundary + 10, y));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    QTest::mouseRelease(g.grid, Qt::LeftButton, {}, QPoint(boundary + 10, y));
    ASSERT_EQ(g.resizes.size(), 1u);
    double sum = 0;
    for (double f : g.resizes[0])
        sum += f;
    EXPECT_NEAR(sum, 1.0, 1e-9);
    // The first column gains the 10 pixels of the drag and the third keeps its width. As the
    // fractions sum to one, the second column must give up those 10.
    EXPECT_NEAR(g.resizes[0][0] * layout.size.width(), layout.columnWidths[0] + 10, 0.5);
    EXPECT_NEAR(g.resizes[0][2] * layout.size.width(), layout.columnWidths[2], 1e-6);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(TableGridPointer, RowDropsOnOwnEdgesOrSpillsMoveNothing)
{
    Grid g(fiveColumns);
    // Edge i is the top of row i and the bottom of row i - 1, so row 2 lies between edges 2 and 3.
    const auto edge = [&](int i) { return int(g.grid->tableLayout->rowEdges[std::size_t(i)]); };
    const auto grip = [&](int row) { return QPoint(5, int(g.grid->cellRect(row, 0).center().y())); };
    const auto dropRow = [&](int row, int onEdge) {
        pressAndDrag(g, grip(row), QPoint(5, edge(onEdge)));
        QTest::mouseRelease(g.grid, Qt::LeftButton, {}, QPoint(5, edge(onEdge)));
    };
    dropRow(2, 2);
    dropRow(2, 3);
    EXPECT_TRUE(g.moves.empty()) << "its own top and bottom edges";
    dropRow(1, 4);
    // Moves are reported as body row indexes without the header, and the target is the index after
    // the move. Row 1 dropped below row 3 is therefore 0 to 2. Exactly one entry also shows that
    // the two drops before it reported nothing.
    EXPECT_EQ(g.moves, (std::vector<std::pair<qint64, qint64>>{{0, 2}}));
    dropRow(3, 1);
    EXPECT_EQ(g.moves.back(), (std::pair<qint64, qint64>{2, 0}));

    g.moves.clear();
    // Row 3 now holds a spill. A drop on its top edge is refused, with a note at that row's first
    // cell.
    g.grid->formulaMarks.spills = {{{3, 1}, {3, 2}}};
    dropRow(1, 3);
    EXPECT_TRUE(g.moves.empty());
    EXPECT_EQ(noteText(g.grid), TableGridView::spillNoteText());
    EXPECT_EQ(g.grid->note()->anchor(), g.grid->cellRect(3, 0));
    pressAndDrag(g, grip(3), QPoint(5, edge(1)));
    EXPECT_FALSE(g.grid->rowDrag) << "a spilled row does not start a drag";
    QTest::mouseRelease(g.grid, Qt::LeftButton, {}, QPoint(5, edge(1)));
    EXPECT_TRUE(g.moves.empty());
}

TEST(TableGridPointer, AnInterruptedDragReportsNothing)
{
    for (const Interruption how :
        {Interruption::buttonUp, Interruption::hide, Interruption::deactivation, Interruption::lostGrab, Interruption::escape}) {
        for (const bool rows : {false, true}) {
            Grid g(fiveColumns);
            // The grid's window must be active to begin with, or the deactivation case would
            // change nothing.
            QApplication::setActiveWindow(g.editor.window.get());
            const auto& layout = *g.grid->tableLayout;
            const QPoint from = rows ? QPoint(5, int(g.grid->cellRect(1, 0).center().y()))
                                     : QPoint(int(layout.columnEdges[1] + TableGridView::gripWidth), 5);
            const QPoint to = rows ? QPoint(5, int(layout.rowEdges[3])) : from + QPoint(10, 0);
            pressAndDrag(g, from, to);
            // Without a drag under way, the checks after the interruption would pass for no
            // reason.
            ASSERT_TRUE(rows ? bool(g.grid->rowDrag) : bool(g.grid->drag));
            interrupt(g, how, to);
            EXPECT_FALSE(g.grid->drag || g.grid->rowDrag) << int(how);
            EXPECT_FALSE(QGuiApplication::overrideCursor()) << int(how);
            // The late release must not finish the cancelled drag. The target is a real change in
            // both cases: 10 pixels for a column, and an edge that is not row 1's own for a row.
            QTest::mouseRelease(g.grid, Qt::LeftButton, {}, to);
            EXPECT_TRUE(g.resizes.empty() && g.moves.empty()) << int(how) << " rows " << rows;
        }
    }
    // A selection drag ends with its button too.
    Grid g(fiveColumns);
    pressAndDrag(g, g.centre(1, 1), g.centre(2, 2));
    EXPECT_EQ(g.grid->selection, (TableGridView::CellRange{{1, 1}, {2, 2}}));
    // The move to (3, 3) ends the drag without extending it, so the selection stays at (1, 1) to
    // (2, 2).
    moveWithoutButton(g, g.centre(3, 3));
    EXPECT_FALSE(g.grid->isDraggingSelection);
    EXPECT_EQ(g.grid->selection, (TableGridView::CellRange{{1, 1}, {2, 2}}));
}

TEST(TableGridPointer, AVerticalWheelScrollsTheDocument)
{
    Grid g(fiveColumns);
    QScrollBar* bar = g.editor.textView->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // An angle delta of -120 is one notch downwards. The bar starts at 0, so any larger value
    // shows that the grid let the document have the wheel.
    QWheelEvent wheel(QPointF(30, 10), g.grid->mapToGlobal(QPointF(30, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid, &wheel);
    EXPECT_GT(bar->value(), 0);
}
