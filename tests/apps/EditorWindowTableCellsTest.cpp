// Every cell a table's grid shows takes clicks and keys in zav-edit's window: a cell its row's
// source lacks, the grids of tables whose header GFM finds under a line with a pipe or without a
// pipe of its own; a click on a column border that does not drag it changes nothing; Page Down
// from a table's hidden source goes down.
#include "EditorWindow.h"

#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "tables/MarkdownTable.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A note written into a fresh folder and opened in an active window.
struct CellsNote {
    QTemporaryDir dir;
    std::unique_ptr<EditorWindow> window;

    explicit CellsNote(const QString& text, QSize size = QSize(700, 500))
    {
        const QString path = dir.filePath(QStringLiteral("note.md"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        window = test::shownEditorWindow(path, size);
    }
    ~CellsNote() { QApplication::setActiveWindow(nullptr); }

    MarkdownTextView& view() { return window->textView(); }
    QString text() { return window->textView().string(); }
    // The grid of the table that holds the first `head`, once it is laid out.
    TableGridView* gridOf(const QString& head)
    {
        TableWidgetView* found = nullptr;
        test::waitUntil([&] {
            const std::optional<MarkdownTable> table = MarkdownTable::parse(text(), text().indexOf(head));
            found = table ? window->tableWidgets().widget(table->range.location) : nullptr;
            return found && found->isVisible() && found->grid()->tableLayout;
        });
        return found ? found->grid() : nullptr;
    }
};

// The texts of the table that holds the first `head`, header first.
std::vector<std::vector<QString>> tableTextsOf(const QString& text, const QString& head)
{
    const std::optional<MarkdownTable> table = MarkdownTable::parse(text, text.indexOf(head));
    if (!table || text.indexOf(head) < 0)
        return {};
    return table->texts({0, 0}, {table->bodyRowCount(), table->columnCount() - 1});
}

using CellTexts = std::vector<std::vector<QString>>;

// A double click as a person makes it: a click, then the second press (which Qt reports as a
// double click) and its release.
void doubleClickAt(QWidget* widget, QPoint point)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

void pressCtrlE()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
    test::processEvents(std::chrono::milliseconds(50));
}

} // namespace

// Under a two-column header, a row whose source has one cell: its empty second cell, clicked,
// takes a letter that shows in its editor and is written into the row on Return; Ctrl+E from
// that cell puts the caret in the row's line, where the next letter is written as that cell.
TEST(EditorWindowTableCells, ACellItsRowLacksTakesTheKeys)
{
    const struct {
        const char* name;
        QString row;
        QString typedAtCaret; // the row after Ctrl+E from the untouched cell and a K typed
    } cases[] = {
        {"a short row", QStringLiteral("| p |"), QStringLiteral("| p |K")},
        {"a short row with trailing spaces", QStringLiteral("| p |   "), QStringLiteral("| p |K   ")},
        {"a row without pipes", QStringLiteral("p"), QStringLiteral("pK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Note\n\n| a | b |\n|---|---|\n") + c.row + QStringLiteral("\n\nEnd.\n");
        {
            SCOPED_TRACE("typed into the cell");
            CellsNote note(text);
            TableGridView* grid = note.gridOf(QStringLiteral("| a |"));
            ASSERT_TRUE(grid);
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 1).center().toPoint());
            ASSERT_EQ(grid->selection, (MarkdownTable::CellRange{{1, 1}, {1, 1}}));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
            ASSERT_TRUE(grid->editingCell);
            EXPECT_EQ(grid->field()->text(), QStringLiteral("X"));
            // Return in the last row commits and adds a row below.
            QTest::keyClick(grid->field(), Qt::Key_Return);
            const CellTexts written{{"a", "b"}, {"p", "X"}, {"", ""}};
            EXPECT_EQ(tableTextsOf(note.text(), QStringLiteral("| a |")), written) << note.text().toStdString();
            EXPECT_TRUE(note.window->isWindowModified());
            // Ctrl+E now finds the written cell.
            ASSERT_TRUE(test::waitUntil([&] { return grid->rowCount() == 3 && grid->selection; }));
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 1).center().toPoint());
            pressCtrlE();
            ASSERT_EQ(note.window->coordinator().mode, EditorMode::source);
            const qsizetype x = note.text().indexOf(QStringLiteral("X"));
            EXPECT_EQ(note.view().selectedRange(), (TextRange{x + 1, 0}));
        }
        {
            SCOPED_TRACE("Ctrl+E from the untouched cell");
            CellsNote note(text);
            TableGridView* grid = note.gridOf(QStringLiteral("| a |"));
            ASSERT_TRUE(grid);
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 1).center().toPoint());
            ASSERT_EQ(grid->selection, (MarkdownTable::CellRange{{1, 1}, {1, 1}}));
            pressCtrlE();
            ASSERT_EQ(note.window->coordinator().mode, EditorMode::source);
            EXPECT_EQ(QApplication::focusWidget(), &note.view());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K"));
            EXPECT_EQ(note.text().toStdString(),
                (QStringLiteral("Note\n\n| a | b |\n|---|---|\n") + c.typedAtCaret + QStringLiteral("\n\nEnd.\n")).toStdString());
        }
    }
}

// A click, single or double, on every inner column border and on the grid's right edge, in a
// narrow table and in one as wide as the window, each with a row without pipes: the text stays
// byte for byte, the window is not modified, nothing is added to undo and the grid keeps its
// width.
TEST(EditorWindowTableCells, AClickOnABorderThatDoesNotDragChangesNothing)
{
    const struct {
        const char* name;
        QString text;
    } notes[] = {
        {"a narrow table", QStringLiteral("Note\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\nlast\n\nEnd.\n")},
        {"a wide table",
            QStringLiteral("Note\n\n| a long header cell | another long header cell | a third rather long header |\n"
                           "|---|---|---|\n| 1 | 2 | 3 |\nlast\n\nEnd.\n")},
    };
    for (const auto& n : notes) {
        for (qint64 border = 1; border <= 3; ++border) {
            for (const bool twice : {false, true}) {
                for (const qint64 row : {0, 2}) { // the header, the row without pipes
                    SCOPED_TRACE(std::string(n.name) + (border == 3 ? ", the right edge" : ", border " + std::to_string(border))
                        + ", row " + std::to_string(row) + (twice ? ", double click" : ", click"));
                    CellsNote note(n.text);
                    TableGridView* grid = note.gridOf(QStringLiteral("| a "));
                    ASSERT_TRUE(grid);
                    ASSERT_EQ(grid->columnCount(), 3);
                    const int width = grid->width();
                    const QRectF cell = grid->cellRect(row, border - 1);
                    const QPoint point(static_cast<int>(std::lround(cell.right())), static_cast<int>(cell.center().y()));
                    if (twice)
                        doubleClickAt(grid, point);
                    else
                        QTest::mouseClick(grid, Qt::LeftButton, {}, point);
                    test::processEvents(std::chrono::milliseconds(20));
                    EXPECT_EQ(note.text().toStdString(), n.text.toStdString());
                    EXPECT_FALSE(note.window->isWindowModified());
                    EXPECT_FALSE(note.view().undoManager().canUndo());
                    grid = note.gridOf(QStringLiteral("| a "));
                    ASSERT_TRUE(grid);
                    EXPECT_EQ(grid->width(), width);
                }
            }
        }
    }
}

// Tables whose grid took no click: a header row right below a line holding a pipe (GFM keeps that
// line as a paragraph), and a header row without a pipe. A click selects a cell, a letter typed
// there is written into it, and Ctrl+E puts the caret at the end of that cell's text.
TEST(EditorWindowTableCells, AGridWhoseHeaderGfmFindsTakesClicks)
{
    const struct {
        const char* name;
        QString table;
        QString head;
        CellTexts written; // after X typed into the first body row's first cell and Return, which adds a row
    } cases[] = {
        {"a header right below a line with a pipe", QStringLiteral("| stray text\n| Name | Value |\n|---|---|\n| a | 1 |"),
            QStringLiteral("| Name"), {{"Name", "Value"}, {"X", "1"}, {"", ""}}},
        {"a header without a pipe", QStringLiteral("Fruit\n------|\nApple"), QStringLiteral("Fruit"), {{"Fruit"}, {"X"}, {""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Note\n\n") + c.table + QStringLiteral("\n\nEnd.\n");
        CellsNote note(text);
        TableGridView* grid = note.gridOf(c.head);
        if (!grid) {
            ADD_FAILURE() << "the table has no grid";
            continue;
        }
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center().toPoint());
        ASSERT_EQ(grid->selection, (MarkdownTable::CellRange{{1, 0}, {1, 0}}));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
        ASSERT_TRUE(grid->editingCell);
        QTest::keyClick(grid->field(), Qt::Key_Return);
        EXPECT_EQ(tableTextsOf(note.text(), c.head), c.written) << note.text().toStdString();
        EXPECT_TRUE(note.text().startsWith(QStringLiteral("Note\n\n")));
        EXPECT_TRUE(note.text().endsWith(QStringLiteral("\n\nEnd.\n")));
        // The line above the header stays as it was.
        EXPECT_EQ(note.text().contains(QStringLiteral("| stray text\n")), c.table.contains(QStringLiteral("| stray text\n")));

        grid = note.gridOf(c.head);
        ASSERT_TRUE(grid);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center().toPoint());
        ASSERT_EQ(grid->selection, (MarkdownTable::CellRange{{1, 0}, {1, 0}}));
        pressCtrlE();
        ASSERT_EQ(note.window->coordinator().mode, EditorMode::source);
        EXPECT_EQ(note.view().selectedRange(), (TextRange{note.text().indexOf(QStringLiteral("X")) + 1, 0}));
    }
}

// Page Down and Page Up with the caret in the hidden source of a table taller than a page (a
// README's table, a row without pipes last): the caret goes the way of the key, past the table,
// where it shows, and the keys stay with the text.
TEST(EditorWindowTableCells, PageKeysFromATablesHiddenSourceGoTheirWay)
{
    QString table = QStringLiteral("| Option | Value |\n|--------|-------|\n");
    for (int i = 0; i < 16; ++i)
        table += QStringLiteral("| *option%1* | What the option does. |\n").arg(i);
    table += QStringLiteral("last row without pipes");
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("Paragraph %1 before the table.\n\n").arg(i);
    const qsizetype start = text.size();
    text += table;
    const qsizetype end = text.size();
    text += QStringLiteral("\n\n");
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("Paragraph %1 after the table.\n\n").arg(i);
    const struct {
        const char* name;
        qsizetype caret;
    } carets[] = {
        {"the end of the row without pipes", end},
        {"the start of the row without pipes", text.lastIndexOf(QStringLiteral("\nlast row")) + 1},
        {"the end of a row in the middle", text.indexOf(QStringLiteral("option8* | What the option does. |")) + 34},
        {"the delimiter row", text.indexOf(QStringLiteral("|----"))},
    };
    for (const auto& c : carets) {
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_PageDown ? ", Page Down" : ", Page Up"));
            CellsNote note(text);
            MarkdownTextView& view = note.view();
            view.setSelectedRange(TextRange{c.caret, 0});
            view.scrollRangeToVisible(TextRange{c.caret, 0});
            test::processEvents(std::chrono::milliseconds(50));
            ASSERT_EQ(view.selectedRange(), (TextRange{c.caret, 0}));
            QTest::keyClick(QApplication::focusWidget(), key);
            test::processEvents(std::chrono::milliseconds(50));
            const qsizetype caret = view.selectedRange().location;
            if (key == Qt::Key_PageDown)
                EXPECT_GT(caret, end) << "the caret went to line " << text.left(caret).count(u'\n') << " from line "
                                      << text.left(c.caret).count(u'\n');
            else
                EXPECT_LT(caret, start) << "the caret went to line " << text.left(caret).count(u'\n') << " from line "
                                        << text.left(c.caret).count(u'\n');
            EXPECT_EQ(QApplication::focusWidget(), &view);
            EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.caretRectInView().center())) << "the caret is out of view";
        }
    }
}
