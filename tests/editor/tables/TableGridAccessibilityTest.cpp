/*
 * Checks what assistive technologies can read from the grid and what they are told when it
 * changes. The tests walk the accessible tree through Qt's interfaces and compare it with the
 * fixture's table and layout, while a recorder collects the events the grid posts. Row 0 is the
 * header and names count from 1, so the first body row holds A2, B2 and so on. Elements can
 * outlast a change of shape or the grid itself, and the tests turn the event loop by hand to reach
 * the point after that.
 */
#include "GridFixture.h"

#include "platform/ui/AccessibilityNotifier.h"

#include <QAccessible>

namespace zav::test {
namespace {

// Hears what the grid tells assistive technologies. Qt drops accessibility events while no
// assistive technology is active (always under the offscreen platform), so the test listens
// where the grid posts them.
struct Heard {
    struct Event {
        QObject* object;
        QAccessible::Event type;
        QString description; // the object's accessible description when the event came
    };
    std::vector<Event> list;
    // The callback writes to the list through this, so the recorder must stay where it was built.
    // The handle is declared after the list and is therefore destroyed before it.
    std::unique_ptr<AccessibilityNotifier::Listening> listening
        = AccessibilityNotifier::listen([this](QObject* object, QAccessible::Event type) {
              // An object with no accessible interface is still logged, with a null description.
              QAccessibleInterface* element = QAccessible::queryAccessibleInterface(object);
              list.push_back({object, type, element ? element->text(QAccessible::Description) : QString()});
          });

    int count(QObject* object, QAccessible::Event type) const
    {
        return static_cast<int>(std::count_if(
            list.begin(), list.end(), [&](const Event& e) { return e.object == object && e.type == type; }));
    }
    // The grid speaks by changing its description, so the descriptions caught at each
    // DescriptionChanged event, in order, are what a user would hear.
    QStringList announcements(QObject* object) const
    {
        QStringList texts;
        for (const Event& e : list)
            if (e.object == object && e.type == QAccessible::DescriptionChanged)
                texts << e.description;
        return texts;
    }
};

QAccessibleInterface* element(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Follows each pointer without a check, so the list must hold no null.
QStringList texts(const std::vector<QAccessibleInterface*>& elements, QAccessible::Text which)
{
    QStringList list;
    for (QAccessibleInterface* e : elements)
        list << e->text(which);
    return list;
}

TEST(TableGridAccessibility, ThreeByThreeIsATableOfNamedCells)
{
    Grid g("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n");
    QAccessibleInterface* table = element(g.grid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "Table");
    EXPECT_EQ(table->text(QAccessible::UserText), "table.grid");
    EXPECT_EQ(g.grid->objectName(), "table.grid");
    QAccessibleTableInterface* tableInterface = table->tableInterface();
    ASSERT_NE(tableInterface, nullptr);
    EXPECT_EQ(tableInterface->rowCount(), 3);
    EXPECT_EQ(tableInterface->columnCount(), 3);
    ASSERT_EQ(table->childCount(), 3);
    for (int r = 0; r < 3; ++r) {
        QAccessibleInterface* row = table->child(r);
        EXPECT_EQ(row->role(), QAccessible::Row);
        EXPECT_EQ(row->parent(), table);
        EXPECT_EQ(row->childCount(), 3);
        EXPECT_EQ(row->child(1)->parent(), row);
        EXPECT_EQ(row->child(1)->role(), QAccessible::Cell);
    }
    const std::vector<QAccessibleInterface*> header = g.grid->headerCellElements();
    EXPECT_EQ(texts(header, QAccessible::Name), (QStringList{"A1", "B1", "C1"}));
    EXPECT_EQ(
        texts(header, QAccessible::UserText), (QStringList{"table.cell.0.0", "table.cell.0.1", "table.cell.0.2"}));
    QAccessibleTableCellInterface* b3 = tableInterface->cellAt(2, 1)->tableCellInterface();
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b3->rowIndex(), 2);
    EXPECT_EQ(b3->columnIndex(), 1);
    EXPECT_EQ(b3->table(), table);
    EXPECT_EQ(tableInterface->cellAt(2, 1)->text(QAccessible::Name), "B3");
    EXPECT_EQ(tableInterface->cellAt(2, 1)->text(QAccessible::Value), "5");
    // The two lookups take their arguments in opposite order: cellAt() wants row then column,
    // cellElement() column then row. Here the first asks for row 3 and the second for column 3,
    // each one past the end.
    EXPECT_EQ(tableInterface->cellAt(3, 0), nullptr);
    EXPECT_EQ(g.grid->cellElement(3, 0), nullptr);
}

TEST(TableGridAccessibility, ColumnLettersAreBijectiveBaseTwentySix)
{
    // Each pair is row then column, both from 0. The letters have no zero digit: column 26 is the
    // 27th, 1 * 26 + 1, so AA. Column 701 is the 702nd, 26 * 26 + 26, so ZZ, and the next one
    // needs a third letter.
    const std::vector<std::pair<std::pair<qint64, qint64>, QString>> cases{
        {{0, 0}, "A1"}, {{0, 25}, "Z1"}, {{0, 26}, "AA1"}, {{0, 27}, "AB1"}, {{0, 701}, "ZZ1"}, {{0, 702}, "AAA1"},
        {{1, 0}, "A2"},
    };
    for (const auto& [at, name] : cases)
        EXPECT_EQ(TableGridView::cellName(at.first, at.second), name);
}

TEST(TableGridAccessibility, ValuesAndHelpReadTheGridsSourcesWhileItLives)
{
    Grid g("| a | b |\n|---|---|\n| x \\| y | =1+1 |\n");
    // The fixture doesn't work out formula marks, so the test sets them by hand. The formula is
    // offered as help for the marked cell, while the unmarked one has null help.
    g.grid->formulaMarks.formulas = {{1, 1}};
    QAccessibleInterface* pipe = g.grid->cellElement(0, 1);
    QAccessibleInterface* formula = g.grid->cellElement(1, 1);
    EXPECT_EQ(pipe->text(QAccessible::Value), "x | y");
    EXPECT_TRUE(pipe->text(QAccessible::Help).isNull());
    EXPECT_EQ(formula->text(QAccessible::Help), "=1+1");

    g.grid->tableSource = nullptr;
    g.grid->cellSource = nullptr;
    const QString value = pipe->text(QAccessible::Value);
    // Two kinds of blank are told apart: a live grid without a cell source gives an empty value
    // that is not null, while an element whose grid is gone gives a null one.
    EXPECT_TRUE(!value.isNull() && value.isEmpty());
    EXPECT_TRUE(formula->text(QAccessible::Help).isNull());

    // A deleted widget leaves its parent's list of children, so the window won't delete the grid a
    // second time.
    delete g.grid;
    // An element a client still holds answers empty, yet keeps its name.
    EXPECT_TRUE(pipe->text(QAccessible::Value).isNull());
    EXPECT_EQ(pipe->text(QAccessible::Name), "A2");
    EXPECT_EQ(pipe->rect(), QRect());
    EXPECT_FALSE(pipe->state().selected);
    // Turns the event loop once with the grid gone, so work still queued runs within this test.
    QCoreApplication::processEvents();
}

TEST(TableGridAccessibility, SelectionIsListedRowMajorAndAnnounced)
{
    // Built before the grid, so it also hears events posted during the grid's setup.
    Heard heard;
    Grid g("| a | b | c | d | e |\n|---|---|---|---|---|\n| 1 | 12 | 3 | 4 | 5 |\n| 1 | 2 | 3 | 4 | 5 |\n"
           "| 1 | 2 | 3 | 4 | 5 |\n");
    // Committed without relayout(), so the laid-out cell still holds "2". Hearing "B3, 12" below
    // shows that the announced text comes from the grid's sources.
    g.table = g.table.commit({2, 1}, "12");
    // The corners are given backwards, from row 3, column 4 up to row 1, column 2. The list and
    // the announcement still run from the top left, C2, to E4.
    g.grid->select({3, 4}, {1, 2});
    EXPECT_EQ(texts(g.grid->selectedCellElements(), QAccessible::Name),
        (QStringList{"C2", "D2", "E2", "C3", "D3", "E3", "C4", "D4", "E4"}));
    // Column comes first: this is D3, inside the selection, and the next is B3, left of it.
    EXPECT_TRUE(g.grid->cellElement(3, 2)->state().selected);
    EXPECT_FALSE(g.grid->cellElement(1, 2)->state().selected);
    EXPECT_EQ(element(g.grid)->tableInterface()->selectedCellCount(), 9);
    EXPECT_EQ(heard.announcements(g.grid), QStringList{"C2 to E4"});

    struct Step {
        TableGridView::CellPosition cell;
        QStringList announced; // all announcements so far
    };
    const std::vector<Step> steps{
        {{2, 1}, {"C2 to E4", "B3, 12"}},
        {{2, 1}, {"C2 to E4", "B3, 12"}}, // the same single cell again
        {{0, 0}, {"C2 to E4", "B3, 12", "A1, a"}},
    };
    int selections = heard.count(g.grid, QAccessible::SelectionWithin);
    for (const Step& step : steps) {
        g.grid->select(step.cell, step.cell);
        // Each select() posts a selection event, even for the same cell, but the description is
        // announced again only when it differs from the last one.
        EXPECT_EQ(heard.count(g.grid, QAccessible::SelectionWithin), ++selections);
        EXPECT_EQ(heard.announcements(g.grid), step.announced);
    }
    // With no text in the cell, the name is announced alone, without a comma.
    g.table = g.table.commit({1, 3}, "");
    g.grid->select({1, 3}, {1, 3});
    ASSERT_FALSE(heard.announcements(g.grid).isEmpty());
    EXPECT_EQ(heard.announcements(g.grid).back(), "D2");

    // Pressing a cell selects it.
    QAccessibleInterface* e3 = g.grid->cellElement(4, 2);
    ASSERT_NE(e3->actionInterface(), nullptr);
    e3->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Column 4, row 2 for the element is row 2, column 4 for the selection.
    EXPECT_EQ(g.grid->selection, g.single(2, 4));
}

TEST(TableGridAccessibility, ElementsAreRebuiltOnlyWhenTheShapeChanges)
{
    Grid g("| a | b |\n|---|---|\n| 1 | 2 |\n");
    QAccessibleInterface* before = g.grid->cellElement(1, 1);
    // The id can still be looked up once the element is gone, when the pointer must no longer be
    // followed.
    const QAccessible::Id id = QAccessible::uniqueId(before);
    g.table = g.table.commit({1, 1}, "22");
    // The table is still two by two after this, so the new layout must keep the same element
    // objects.
    g.relayout();
    EXPECT_EQ(g.grid->cellElement(1, 1), before);
    EXPECT_EQ(before->text(QAccessible::Value), "22");

    g.grid->select({1, 1}, {1, 1});
    g.grid->insertColumnRight();
    ASSERT_EQ(g.grid->columnCount(), 3);
    EXPECT_EQ(g.grid->rowElements().front()->childCount(), 3);
    EXPECT_NE(QAccessible::uniqueId(g.grid->cellElement(1, 1)), id);
    // The replaced elements stay readable until the next turn.
    EXPECT_EQ(before->text(QAccessible::Name), "B2");
    QCoreApplication::processEvents();
    // The turn of the event loop deletes the replaced elements, which also takes their ids out of
    // Qt's registry.
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

TEST(TableGridAccessibility, FramesAreScreenRectanglesOnlyInAWindow)
{
    Grid g("| a | b |\n|---|---|\n| 1 | 2 |\n");
    const QRect cell = g.grid->cellElement(1, 1)->rect();
    const QRectF local = g.grid->cellRect(1, 1);
    EXPECT_EQ(cell.topLeft(), g.grid->mapToGlobal(local.topLeft()).toPoint());
    const QRect row = g.grid->rowElements()[1]->rect();
    EXPECT_EQ(row.left(), g.grid->mapToGlobal(g.grid->cellRect(1, 0).topLeft()).toPoint().x());
    // A row's frame runs from the left of its first cell to the right of its last, here column 1.
    EXPECT_EQ(row.right(), cell.right());

    TableGridView alone;
    // The layout alone is enough to build elements. Without a shown window there is no place on
    // screen, so their frames are null.
    alone.tableLayout = g.grid->tableLayout;
    ASSERT_EQ(alone.rowElements().size(), 2u);
    EXPECT_EQ(alone.cellElement(0, 0)->rect(), QRect());
    EXPECT_EQ(alone.rowElements()[0]->rect(), QRect());
    // Index 5 lies outside the two by two layout and gives a null frame too.
    EXPECT_EQ(alone.screenFrame(5, 0, true), QRect());
}

} // namespace
} // namespace zav::test
