/*
 * Drives a table grid inside a shown text view with no real host behind it. The grid's callbacks
 * feed its reports into a table the fixture holds, so a test can act on the grid and then check
 * both that table and the logs. Data runs in a loop: the grid reads through its sources and
 * reports an edit, the table is replaced by a new value, and relayout() rebuilds the grid's cells
 * from it. The callbacks capture the fixture's address, so it has to stay in place while the grid
 * lives.
 */
#pragma once

#include "editor/tables/TableGridView.h"

#include "EditorWindowFixture.h"
#include "support/FakeScheduler.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace zav::test {

// The size is set in pixels and the font by name, so cell metrics don't follow the application's
// default font.
inline AttributedString gridCell(const QString& text)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    return AttributedString(text, attributes);
}

// A grid over a table in a text view, standing in for the widget host: it applies the grid's
// reports to its own copy of the table and lays the grid out again, and logs what it heard.
struct Grid {
    EditorWindow editor{QSize(900, 600)};
    FakeScheduler clock;
    FormulaTable table;
    TableGridView* grid = nullptr;
    // When false, an appended row reaches the table but the grid keeps its old layout until
    // relayout() is called.
    bool relayoutOnAppend = true;

    std::vector<std::tuple<qint64, qint64, QString>> commits;
    std::vector<bool> leaves;
    int appends = 0;
    int changes = 0;
    std::vector<std::vector<double>> resizes;
    std::vector<std::pair<qint64, qint64>> moves;
    std::vector<QRectF> highlights;

    explicit Grid(const QString& markdown)
    {
        table = FormulaTable::read(markdown, {0, 0}).value();
        grid = new TableGridView(editor.textView->viewport(), &clock);
        grid->move(20, 20);
        grid->accentColor = QColor(0, 0, 255);
        grid->pageBackground = Qt::white;
        grid->borderColor = Qt::black;
        grid->headerBackground = QColor(230, 230, 230);
        grid->cellSource = [this](qint64 row, qint64 column) { return table.editingText({row, column}); };
        grid->onCommitCell = [this](qint64 row, qint64 column, const QString& text) {
            commits.emplace_back(row, column, text);
            table = table.commit({row, column}, text);
            relayout();
        };
        grid->onAppendRow = [this] {
            ++appends;
            // The body row count leaves out the header and serves as the index just past the last
            // row: with 3 body rows the new one goes in at 3.
            table = table.insertRow(table.bodyRowCount());
            if (relayoutOnAppend)
                relayout();
        };
        grid->onLeave = [this](bool after) { leaves.push_back(after); };
        grid->tableSource = [this] { return std::optional<FormulaTable>(table); };
        grid->onChange = [this](const std::function<FormulaTable(const FormulaTable&)>& transform) {
            // One report counts once, however many cells the transform touches, so tests can tell
            // a single change from several.
            ++changes;
            table = transform(table);
            relayout();
        };
        grid->onResize = [this](const std::vector<double>& fractions) { resizes.push_back(fractions); };
        grid->onMoveRow = [this](qint64 from, qint64 to) { moves.emplace_back(from, to); };
        grid->onHighlight = [this](QRectF rect) { highlights.push_back(rect); };
        relayout();
        grid->show();
    }

    // The layout has to be replaced before the resize, because the widget's size is taken from it.
    void relayout()
    {
        TableData data;
        for (const auto& cell : table.table.header)
            data.header.push_back(gridCell(cell.text));
        for (const auto& row : table.table.rows) {
            TableData::Row cells;
            for (const auto& cell : row)
                cells.push_back(gridCell(cell.text));
            data.rows.push_back(cells);
        }
        for (const auto& column : table.table.columns)
            data.alignments.push_back(column.alignment);
        grid->tableLayout.emplace(data, false, nullptr, 800);
        // The layout measures the cells alone. The grip strip adds gripWidth to the widget's
        // width.
        grid->resize(QSizeF(grid->tableLayout->size.width() + TableGridView::gripWidth, grid->tableLayout->size.height())
                .toSize());
        grid->update();
    }

    QString text(qint64 row, qint64 column) const
    {
        const auto cell = table.table.cellText(row, column);
        return cell ? cell->text : QString("<none>");
    }
    QPoint centre(qint64 row, qint64 column) const { return grid->cellRect(row, column).center().toPoint(); }
    void click(qint64 row, qint64 column, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid, Qt::LeftButton, modifiers, centre(row, column));
    }
    void doubleClick(qint64 row, qint64 column) { QTest::mouseDClick(grid, Qt::LeftButton, {}, centre(row, column)); }
    // Keys go to whatever has the focus inside the grid (the grid or its cell editor).
    void key(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
    {
        QWidget* target = grid->editingCell && grid->field() ? static_cast<QWidget*>(grid->field()) : grid;
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        // sendEvent() delivers the press before it returns, so a test can check the effect on its
        // next line. No release follows.
        QApplication::sendEvent(target, &press);
    }
    void type(const QString& text)
    {
        // Each character looks up its target again, so if the first one opens the editor, the rest
        // land in it. An "a" is sent as the key code for A with the text "a", since Qt's letter
        // codes are the upper-case ones.
        for (const QChar c : text)
            key(c.toUpper().unicode(), {}, QString(c));
    }
    TableGridView::CellRange single(qint64 row, qint64 column) const { return {{row, column}, {row, column}}; }
};

} // namespace zav::test
