#include "editor/tables/TableWidgetHost.h"

#include "editor/text/MarkdownTextView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/UndoManager.h"

#include "GridFixture.h"

#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zav::test {
namespace {

// A text view whose table previews are drawn the way the editor draws them (under the table's
// last line), a host over it, and an `onEdit` that applies each edit as the editor does:
// through the view's insertText, logged.
struct HostEditor {
    struct Edit {
        TextRange range;
        QString text;
        bool narrow = false;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownTextView* view = new MarkdownTextView;
    FakeScheduler clock;
    TableLayoutCache layouts;
    TableWidgetHost host{0, &clock};
    std::vector<Edit> edits;
    std::vector<qint64> toggles;

    explicit HostEditor(const QString& text, QSize size = QSize(700, 500))
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        view->layoutManager().setFragmentFactory([this](TextRange paragraph) { return fragment(paragraph); });
        view->setPlainText(text);
        window->setGeometry(40, 40, size.width(), size.height());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        host.setTextView(view);
        host.onEdit = [this](TextRange range, const QString& replacement, bool narrow) {
            edits.push_back({range, replacement, narrow});
            view->breakUndoCoalescing();
            view->insertText(replacement, range);
            view->breakUndoCoalescing();
        };
        host.onToggleSource = [this](qint64 key) { toggles.push_back(key); };
        host.reconcile();
    }

    std::unique_ptr<TextLayoutFragment> fragment(TextRange paragraph)
    {
        const QString& text = view->string();
        if (paragraph.length == 0)
            return nullptr;
        const std::optional<MarkdownTable> table = MarkdownTable::parse(text, paragraph.location);
        if (!table || table->range.end() - 1 < paragraph.location || table->range.end() - 1 >= paragraph.end())
            return nullptr;
        TableData data;
        for (const MarkdownTable::Cell& cell : table->header) {
            data.header.push_back(gridCell(cell.text));
            data.alignments.push_back(TextAlignment::left);
        }
        for (const auto& row : table->rows) {
            data.rows.emplace_back();
            for (const MarkdownTable::Cell& cell : row)
                data.rows.back().push_back(gridCell(cell.text));
        }
        const double width = view->layoutManager().containerWidth();
        TableLayout tableLayout = layouts.layout(data, width);
        const QSizeF size(std::min(width, tableLayout.size.width()), tableLayout.size.height());
        std::vector<BlockPreviewRenderer> renderers{BlockPreviewRenderer(TablePreviewRenderer{
            std::move(tableLayout), size, Qt::black, QColor(230, 230, 230), TableHighlightPalette::standard()})};
        return std::make_unique<BlockPreviewLayoutFragment>(std::move(renderers), std::nullopt,
            std::vector<FragmentDecoration>{}, width);
    }

    TableWidgetView* widget(qint64 key) const
    {
        const auto it = host.widgets.find(key);
        return it == host.widgets.end() ? nullptr : it->second.data();
    }
    TableWidgetView* only() const { return host.widgets.size() == 1 ? host.widgets.begin()->second.data() : nullptr; }
    QString text() const { return view->string(); }
    qsizetype keyOf(const QString& firstLine) const { return text().indexOf(firstLine); }
    void scrollTo(int value)
    {
        view->verticalScrollBar()->setValue(value);
        host.reconcile();
    }
};

// Text with `count` small tables far apart, so only some are near the visible area at a time.
QString spacedTables(int count, int gap = 60)
{
    QString text;
    for (int t = 0; t < count; ++t) {
        for (int i = 0; i < gap; ++i)
            text += QStringLiteral("Filler line %1 of section %2\n").arg(i).arg(t);
        text += QStringLiteral("\n| T%1 | B |\n|---|---|\n| 1 | 2 |\n\n").arg(t);
    }
    return text;
}

// A table (and its comment) as the host writes it, so that an edit changes only what it must.
QString written(const QString& table)
{
    return FormulaTable::read(table, TextRange{0, 0}).value().markdown() + QStringLiteral("\n");
}

const QString simpleTable = QStringLiteral("Intro\n\n")
    + written(QStringLiteral("| Item | Count |\n|---|---|\n| Paper | 10 |\n| Ink | 2 |")) + QStringLiteral("\nAfter\n");

// ---- Narrow edits -----------------------------------------------------------------------------

struct HostNarrowCase {
    const char* name;
    QString old;
    QString replacement;
    TextRange range; // relative to the span
    QString text;
};

TEST(TableWidgetHostNarrowEdit, ReplacesOnlyTheDifferingWholeCharacters)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString couple = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F466");
    const std::vector<HostNarrowCase> cases{
        {"one unit inserted after the seventh", "abcdefghi", "abcdefgZhi", {7, 0}, "Z"},
        {"equal replacement", "| a | b |", "| a | b |", {9, 0}, ""},
        {"pure truncation", "| a | bcd |", "| a | b", {7, 4}, ""},
        {"surrogate pair changed", QStringLiteral("| \U0001F600 |"), QStringLiteral("| \U0001F601 |"), {2, 2},
            QStringLiteral("\U0001F601")},
        {"joined sequence changed in its last person", "| " + family + " |", "| " + couple + " |", {2, 8}, couple},
    };
    for (const HostNarrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = "before " + c.old + " after";
        const auto [range, inserted] = TableWidgetHost::narrowEdit(text, TextRange{7, c.old.size()}, c.replacement);
        EXPECT_EQ(range.location, 7 + c.range.location);
        EXPECT_EQ(range.length, c.range.length);
        EXPECT_EQ(inserted, c.text);
        QString applied = text;
        applied.replace(range.location, range.length, inserted);
        EXPECT_EQ(applied, "before " + c.replacement + " after");
    }
}

// ---- Edit road --------------------------------------------------------------------------------

TEST(TableWidgetHostEdits, EachChangeWritesTheSmallestEditAndNothingWhenTheTextStays)
{
    using Edit = HostEditor::Edit;
    HostEditor editor(simpleTable);
    TableWidgetView* widget = editor.only();
    ASSERT_NE(widget, nullptr);
    const qsizetype key = editor.keyOf("| Item");
    ASSERT_EQ(widget->tableKey, key);
    const qsizetype ten = editor.text().indexOf("10");

    // Committing the text a cell already holds, or picking the size it has, changes nothing.
    widget->grid()->onCommitCell(1, 1, QStringLiteral("10"));
    widget->toolbar()->onPickSize(2, 2);
    EXPECT_TRUE(editor.edits.empty());
    EXPECT_FALSE(editor.view->undoManager().canUndo());

    // One added digit takes the place of a padding space: one narrow edit of one unit.
    widget->grid()->onCommitCell(1, 1, QStringLiteral("100"));
    ASSERT_EQ(editor.edits.size(), 1u);
    EXPECT_EQ(editor.edits[0], (Edit{{ten + 2, 1}, "0", true}));
    EXPECT_EQ(editor.text().mid(ten, 3), QStringLiteral("100"));

    // A new size: the whole table once.
    editor.edits.clear();
    widget->toolbar()->onPickSize(3, 2);
    ASSERT_EQ(editor.edits.size(), 1u);
    EXPECT_FALSE(editor.edits[0].narrow);
    EXPECT_EQ(editor.edits[0].range.location, key);
    EXPECT_EQ(FormulaTable::read(editor.text(), {key, 0})->bodyRowCount(), 3);
}

TEST(TableWidgetHostEdits, ANamedTableUpdatesItsDependantsInOneUndoStep)
{
    const QString text
        = written(QStringLiteral("| Item | Count |\n|---|---|\n| Paper | 10 |\n<!-- zav:table\nname: Stock\n-->"))
        + QStringLiteral("\n") + written(QStringLiteral("| Total |\n|---|\n| 10 |\n<!-- zav:table\nA2 = Stock!B2\n-->"))
        + QStringLiteral("\n") + written(QStringLiteral("| Twice |\n|---|\n| 20 |\n<!-- zav:table\nA2 = Stock!B2 * 2\n-->"));
    HostEditor editor(text, QSize(700, 700));
    TableWidgetView* stock = editor.widget(0);
    ASSERT_NE(stock, nullptr);

    stock->grid()->onCommitCell(1, 1, QStringLiteral("30"));
    // The table, then each dependant in the order of the text: one digit each.
    ASSERT_EQ(editor.edits.size(), 3u);
    const std::vector<QString> digits{"3", "3", "6"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(editor.edits[i].narrow);
        EXPECT_EQ(editor.edits[i].range.length, 1);
        EXPECT_EQ(editor.edits[i].text, digits[i]);
    }
    EXPECT_LT(editor.edits[1].range.location, editor.edits[2].range.location);
    QString expected = text;
    expected.replace(QStringLiteral("| 10 "), QStringLiteral("| 30 ")).replace(QStringLiteral("| 20 "), QStringLiteral("| 60 "));
    EXPECT_EQ(editor.text(), expected);

    editor.view->undo();
    EXPECT_EQ(editor.text(), text);
}

TEST(TableWidgetHostEdits, AfterTypingAboveATableAGridEditLandsInItsCell)
{
    HostEditor editor(QStringLiteral("ab\n\n| x | yz |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n"));
    ASSERT_NE(editor.only(), nullptr);
    // The table shrinks by a unit, so its last line moves up by one...
    editor.only()->grid()->onCommitCell(0, 1, QStringLiteral("y"));
    editor.host.reconcile();
    // ...and typing above moves it back to where it first was, now holding another table range.
    editor.view->insertText(QStringLiteral("c"), TextRange{0, 0});
    editor.host.reconcile();
    TableWidgetView* widget = editor.only();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->tableKey, editor.keyOf("| x"));

    widget->grid()->onCommitCell(1, 0, QStringLiteral("5"));
    EXPECT_EQ(editor.text(), QStringLiteral("cab\n\n| x | y |\n|---|---|\n| 5 | 2 |\n| 3 | 4 |\n"));
}

// ---- Reconcile --------------------------------------------------------------------------------

TEST(TableWidgetHostReconcile, EachWidgetLiesOverItsPreview)
{
    HostEditor editor(simpleTable);
    TableWidgetView* widget = editor.only();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), editor.view->viewport());
    EXPECT_TRUE(widget->isVisible());

    // The preview hangs under the table's last line: find it and compare.
    TextLayoutManager& layout = editor.view->layoutManager();
    const qsizetype last = editor.text().indexOf("| Ink");
    auto* fragment = dynamic_cast<BlockPreviewLayoutFragment*>(layout.layoutFragmentForOffset(last));
    ASSERT_NE(fragment, nullptr);
    const auto table = fragment->tableRendering();
    ASSERT_TRUE(table);
    const QPointF preview = fragment->frame().topLeft() + table->rect.topLeft() - editor.view->documentOffset();
    const QRect grid(widget->grid()->mapTo(editor.view->viewport(), QPoint(int(TableGridView::gripWidth), 0)),
        widget->grid()->size() - QSize(int(TableGridView::gripWidth), 0));
    EXPECT_EQ(grid.topLeft(), preview.toPoint());
    EXPECT_NEAR(grid.width(), table->rect.width(), 1.0);
    EXPECT_NEAR(grid.height(), table->rect.height(), 1.0);
    EXPECT_EQ(widget->grid()->tableLayout->identity, table->layout->identity);

    // Scrolling moves it with the text; the same widget serves the same table.
    const int top = widget->y();
    editor.view->insertText(QString(40, QLatin1Char('\n')), TextRange{editor.text().size(), 0});
    editor.scrollTo(30);
    EXPECT_EQ(editor.only(), widget);
    EXPECT_EQ(widget->y(), top - 30);
}

TEST(TableWidgetHostReconcile, WidgetsAreReusedKeptAsFourSparesAndRemovedWhenDisabled)
{
    HostEditor editor(spacedTables(7, 40), QSize(600, 300));
    // Every table gets a widget once, as the view scrolls down the note.
    std::set<TableWidgetView*> made;
    const int end = editor.view->verticalScrollBar()->maximum();
    for (int y = 0; y <= end; y += 100) {
        editor.scrollTo(y);
        for (const auto& [key, widget] : editor.host.widgets)
            made.insert(widget.data());
    }
    EXPECT_LE(made.size(), 3u); // far tables reuse the spares of earlier ones
    const std::size_t live = editor.host.widgets.size();
    EXPECT_GE(live, 1u);

    // A reconcile started during another one does nothing.
    editor.host.isReconciling = true;
    editor.scrollTo(0);
    EXPECT_EQ(editor.host.widgets.size(), live);
    editor.host.isReconciling = false;

    editor.host.isEnabled = false;
    editor.host.reconcile();
    EXPECT_TRUE(editor.host.widgets.empty());
    EXPECT_TRUE(editor.host.spares.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.view->viewport()->findChildren<TableWidgetView*>().isEmpty());
}

TEST(TableWidgetHostReconcile, AtMostFourSparesAndAnEditingWidgetIsNeverKept)
{
    HostEditor editor(QStringLiteral(""));
    std::vector<TableWidgetView*> widgets;
    for (int i = 0; i < 6; ++i)
        widgets.push_back(editor.host.makeWidget());
    QPointer<TableWidgetView> editing = widgets[0];
    editing->grid()->editingCell = MarkdownTable::CellPosition{1, 0};
    for (TableWidgetView* widget : widgets)
        editor.host.recycle(widget);
    EXPECT_EQ(editor.host.spares.size(), 4u);
    EXPECT_TRUE(std::find(editor.host.spares.begin(), editor.host.spares.end(), editing) == editor.host.spares.end());
    EXPECT_TRUE(editing->grid()->editingCell);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editing.isNull());
    for (const auto& spare : editor.host.spares)
        EXPECT_TRUE(spare && spare->isHidden() && !spare->toolbarScrollView()->isVisible());
}

// ---- Marks ------------------------------------------------------------------------------------

TEST(TableWidgetHostMarks, FormulasNeedTheTablesCommentNearby)
{
    const QString formulas = QStringLiteral("| A | B |\n|---|---|\n| 2 | 4 |\n<!-- zav:table\nB2 = A2 * 2\n-->\n");
    const QString equalsOnly = QStringLiteral("| A | B |\n|---|---|\n| 2 | =A2*2 |\n\nText\n");
    HostEditor withComment(formulas);
    ASSERT_NE(withComment.only(), nullptr);
    EXPECT_EQ(withComment.only()->grid()->formulaMarks.formulas, (std::set<CellPosition>{{1, 1}}));
    EXPECT_FALSE(withComment.only()->toolbar()->recalculate()->isHidden());

    HostEditor farComment(equalsOnly);
    ASSERT_NE(farComment.only(), nullptr);
    EXPECT_TRUE(farComment.only()->grid()->formulaMarks.formulas.empty());
    EXPECT_TRUE(farComment.only()->toolbar()->recalculate()->isHidden());
}

// ---- Actions ----------------------------------------------------------------------------------

TEST(TableWidgetHostActions, LeavingDeletingAndAligning)
{
    HostEditor editor(QStringLiteral("| a | b |\n|---|:---:|\n| 1 | 2 |\n<!-- zav:table\nname: t\n-->\nNext\n"));
    TableWidgetView* widget = editor.only();
    ASSERT_NE(widget, nullptr);
    const QString text = editor.text();

    widget->grid()->onLeave(true);
    EXPECT_EQ(editor.view->selectedRange(), (TextRange{text.indexOf("Next"), 0}));
    widget->grid()->onLeave(false);
    EXPECT_EQ(editor.view->selectedRange(), (TextRange{0, 0}));

    // No selection: every column, the whole table; explicit weights trade colons for dashes.
    HostEditor weighted(QStringLiteral("Top\n| a | b |\n|---|:------:|\n| 1 | 2 |\n"));
    ASSERT_NE(weighted.only(), nullptr);
    weighted.only()->grid()->onLeave(false);
    EXPECT_EQ(weighted.view->selectedRange(), (TextRange{3, 0}));
    weighted.only()->toolbar()->onAlign(TextAlignment::left);
    ASSERT_EQ(weighted.edits.size(), 1u);
    EXPECT_FALSE(weighted.edits[0].narrow);
    EXPECT_TRUE(weighted.text().contains("|:---|:-------|"));

    widget->toolbar()->onDelete();
    EXPECT_EQ(editor.text(), QStringLiteral("Next\n"));
}

// A find match in a table far below waits for the table's widget: nothing scrolls and the mark
// stays pending until the table is placed; then its cell is marked and the whole widget shown.
TEST(TableWidgetHostActions, APendingRevealWaitsForItsTable)
{
    HostEditor editor(spacedTables(3, 60), QSize(600, 300));
    const qint64 key = editor.keyOf(QStringLiteral("| T2"));
    const qsizetype match = editor.text().indexOf(QStringLiteral("| 2 |"), key) + 2;
    QScrollBar* bar = editor.view->verticalScrollBar();
    ASSERT_EQ(editor.widget(key), nullptr);

    editor.host.showFound(TableWidgetHost::Found{key, TextRange{match, 1}, CellPosition{1, 1}});
    editor.host.reconcile();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(editor.host.pendingReveal, (TextRange{match, 1}));
    EXPECT_EQ(editor.widget(key), nullptr);

    // Scrolled down a step at a time: the first pass that places the table reveals it.
    for (int y = 100; y <= bar->maximum() && !editor.widget(key); y += 100) {
        EXPECT_TRUE(editor.host.pendingReveal);
        editor.scrollTo(y);
    }
    TableWidgetView* widget = editor.widget(key);
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(editor.host.pendingReveal);
    EXPECT_EQ(widget->grid()->foundCell, (CellPosition{1, 1}));
    // Its whole height is in view (the grips may hang left of the viewport).
    EXPECT_GE(widget->geometry().top(), 0);
    EXPECT_LE(widget->geometry().bottom(), editor.view->viewport()->rect().bottom());

    // A match outside every table takes the mark away; a widget that goes clears `found`.
    editor.host.showFound(std::nullopt);
    EXPECT_FALSE(widget->grid()->foundCell);
    editor.host.showFound(TableWidgetHost::Found{key, TextRange{match, 1}, CellPosition{1, 1}});
    EXPECT_EQ(widget->grid()->foundCell, (CellPosition{1, 1}));
    editor.host.recycle(widget);
    EXPECT_FALSE(editor.host.found);
    EXPECT_FALSE(widget->grid()->foundCell);
}

} // namespace
} // namespace zav::test
