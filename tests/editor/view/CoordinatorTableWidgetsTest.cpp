#include "CoordinatorFixture.h"

#include "editor/tables/TableGridView.h"
#include "editor/tables/TableWidgetHost.h"
#include "editor/tables/TableWidgetView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "platform/text/TextLayoutManager.h"
#include "tables/FormulaTable.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

// A named table taller than the window and, below it, short tables that each read one of its cells.
QString tallTableAndReaders(int rows, int readers)
{
    QString text = QStringLiteral("# Stock\n\n| A | B | C |\n|---|---|---|\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("| %1 | %2 | x |\n").arg(r, 3).arg(r * 2, 3);
    text += QStringLiteral("<!-- zav:table\nname: Tall\n-->\n\n");
    for (int t = 0; t < readers; ++t)
        text += QStringLiteral("Reader %1\n\n| Use |\n|---|\n| 0 |\n<!-- zav:table\nA2 = Tall!B61\n-->\n\n").arg(t);
    // Recalculated and written as the host writes tables, so that a commit changes only cells.
    const std::vector<FormulaTable> tables = FormulaTable::all(text);
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        const FormulaTable fresh = table->recalculated(FormulaTable::sheets(text, table->block.referencedTables()));
        text.replace(table->range.location, table->range.length, fresh.markdown());
    }
    return text;
}

// What each table that reads another shows in its one cell.
std::vector<QString> readings(const QString& text)
{
    std::vector<QString> values;
    for (const FormulaTable& table : FormulaTable::all(text))
        if (!table.block.referencedTables().empty())
            values.push_back(table.table.cellText(1, 0).value().text.trimmed());
    return values;
}

// The coordinator with table widgets over a note long enough to be styled a stretch at a time.
struct TablesCoordinator : CoordinatorFixture {
    TableWidgetHost host;

    explicit TablesCoordinator(const QString& text)
    {
        coordinator.styler.viewportLimits = {2000, 500, 500};
        coordinator.installTableWidgets(host);
        load(text, 0);
        settleAll();
    }

    // Runs the posted work and catch-up to the end, with the view's own layout and painting.
    void settleAll()
    {
        for (int i = 0; i < 50 && (!scheduler.queue.empty() || !coordinator.styler.unstyled().empty()); ++i) {
            scheduler.runAll();
            settle();
        }
    }

    // The paragraph the table's preview hangs under: its last line.
    BlockPreviewLayoutFragment* lastLineOf(const QString& tableEnd)
    {
        const qsizetype lastLine = view.string().indexOf(tableEnd) - 2;
        return dynamic_cast<BlockPreviewLayoutFragment*>(view.layoutManager().layoutFragmentForOffset(lastLine));
    }
};

} // namespace

// Scrolled to the middle of a tall table's preview, a committed cell rewrites the table and the
// tables that read it, far below: the view must style and lay out what it shows, not the places
// the edits were made, so the table keeps its preview, its grid and the place.
TEST(CoordinatorTableWidgets, ACommitInATallTableKeepsItsPreviewItsGridAndThePlace)
{
    const QString text = tallTableAndReaders(120, 12);
    TablesCoordinator editor(text);
    const QString tableEnd = QStringLiteral("<!-- zav:table\nname: Tall");
    const qint64 key = text.indexOf(QStringLiteral("\n| A")) + 1;

    BlockPreviewLayoutFragment* preview = editor.lastLineOf(tableEnd);
    ASSERT_TRUE(preview && preview->tableRendering());
    ASSERT_GT(preview->frame().height(), 3 * editor.view.viewport()->height()) << "the table is taller than the window";
    editor.view.verticalScrollBar()->setValue(int(preview->frame().center().y()));
    editor.settleAll();
    ASSERT_NE(editor.host.widget(key), nullptr);
    const int scrolled = editor.scrollY();

    ASSERT_EQ(readings(editor.view.string()), std::vector<QString>(12, QStringLiteral("118")));
    editor.host.widget(key)->grid()->onCommitCell(60, 1, QStringLiteral("7"));
    ASSERT_EQ(readings(editor.view.string()), std::vector<QString>(12, QStringLiteral("7")));
    editor.settleAll();

    EXPECT_EQ(editor.scrollY(), scrolled);
    TableWidgetView* widget = editor.host.widget(key);
    EXPECT_TRUE(widget && widget->isVisible() && widget->y() < 0
        && widget->y() + widget->height() > editor.view.viewport()->height())
        << "the table lost its grid";
    // What the view drew last: the paragraph under the viewport is the table's last line, laid
    // out with the table's preview, which still fills the viewport.
    TextLayoutManager& layout = editor.view.layoutManager();
    const double viewportTop = editor.view.documentOffset().y();
    const qsizetype shown = layout.paragraphIndexAtY(viewportTop);
    EXPECT_EQ(shown, layout.paragraphIndexForOffset(editor.view.string().indexOf(tableEnd) - 2))
        << "the viewport lies at " << viewportTop << " in a note now " << layout.documentHeight() << " high";
    ASSERT_TRUE(layout.isLaidOut(shown));
    preview = dynamic_cast<BlockPreviewLayoutFragment*>(layout.layoutFragment(shown));
    ASSERT_TRUE(preview && preview->tableRendering()) << "the table's last line is laid out without its preview";
    EXPECT_LT(preview->frame().top(), viewportTop);
    EXPECT_GT(preview->frame().bottom(), viewportTop + editor.view.viewport()->height());
}
