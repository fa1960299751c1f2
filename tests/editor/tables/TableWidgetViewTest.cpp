/*
 * Tests a single table widget without its host: layouts are built by hand, pointer events are sent
 * directly and time moves only through a fake clock. The fixture puts the widget in a real text
 * view's viewport, configures it with a layout and shows it. The tests then change one input, such
 * as position, scroll value, layout or visibility, and read the effect on the toolbar, the edge
 * fades, the grid or the text behind. Coordinates are those of the text viewport, with the grid
 * starting 36 points below the widget's top.
 */
#include "editor/tables/TableWidgetView.h"

#include "GridFixture.h"

#include <QScrollBar>
#include <QWindow>

namespace zav::test {
namespace {

// A layout of `columns` columns of wide text, laid out for `width` points (wider when it overflows).
TableLayout layoutOf(int columns, double width, int bodyRows = 2)
{
    // `bodyRows` leaves out the header, so the default of 2 gives three rows in all, numbered 0 to
    // 2 in cell positions. The header and the alignments grow together, one entry for each column.
    TableData data;
    for (int c = 0; c < columns; ++c) {
        data.header.push_back(gridCell(QStringLiteral("Heading %1").arg(c)));
        data.alignments.push_back(TextAlignment::left);
    }
    for (int r = 0; r < bodyRows; ++r) {
        TableData::Row row;
        for (int c = 0; c < columns; ++c)
            row.push_back(gridCell(QStringLiteral("cell %1 %2").arg(r).arg(c)));
        data.rows.push_back(row);
    }
    return TableLayout(data, true, nullptr, width);
}

// Member order matters: the editor and the clock must exist before the widget, whose constructor
// takes both. The widget is a raw pointer because its parent, the text viewport, owns it; a test
// may still delete it early, since Qt then removes it from the parent.
struct Widget {
    EditorWindow editor{QSize(900, 600)};
    FakeScheduler clock;
    TableWidgetView* widget = new TableWidgetView(editor.textView->viewport(), &clock);
    TableLayout layout;

    explicit Widget(TableLayout tableLayout = layoutOf(3, 600), QPoint at = QPoint(40, 100))
        : layout(std::move(tableLayout))
    {
        configure(layout);
        // The widget is larger than the visible part of the table by 12 points in width, to the
        // left of the grid, and by 36 in height, above it. A table that overflows is cut to its
        // available width: one laid out for 300 points gets a widget 312 wide and has to scroll.
        widget->setGeometry(QRectF(QPointF(at), QSizeF(std::min(layout.size.width(), layout.availableWidth) + 12,
                                                      layout.size.height() + 36))
                .toRect());
        widget->show();
    }
    void configure(const TableLayout& l, QColor border = Qt::black)
    {
        // Only the layout and the border vary between calls, so calling again with the same two
        // arguments is a true repeat. The final white is the page colour that the fades test looks
        // for.
        widget->configure(l, border, QColor(230, 230, 230), TableHighlightPalette::standard(), Qt::blue, Qt::white);
    }
    // This is the scroll area around the toolbar, not the text view's viewport. It is a sibling of
    // the widget, so neither its visibility nor its position follows the widget through Qt's
    // parent rules.
    QWidget* viewport() const { return widget->toolbarScrollView(); }
    bool toolbarShown() const { return viewport()->isVisible() && widget->toolbar()->isVisible(); }
    void send(QWidget* target, QEvent::Type type)
    {
        // An enter event must be a QEnterEvent with positions; the point (5, 40) lies below the
        // 36-point band. Any other type passed here is sent as a leave.
        if (type == QEvent::Enter) {
            QEnterEvent enter(QPointF(5, 40), QPointF(5, 40), QPointF(5, 40));
            QApplication::sendEvent(target, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(target, &leave);
        }
    }
};

TEST(TableWidgetView, ToolbarHidesAfterThePointerLeavesTableAndToolbar)
{
    struct Case {
        const char* name;
        bool viaToolbar;    // the pointer goes from the table to the toolbar, then leaves it
        bool cellSelected;  // a selected cell keeps the toolbar
        bool hiddenAtEnd;
    };
    const std::vector<Case> cases{
        {"table only", false, false, true},
        {"table then toolbar", true, false, true},
        {"with a selected cell", false, true, false},
    };
    // Traced for "table then toolbar": the pointer leaves the table at 0 ms and enters the toolbar
    // at 200, which must cancel the pending hide, so the toolbar is still there at 600. It leaves
    // again at 600, and the full delay of 350 ms starts anew: shown at 949, hidden at 950.
    for (const Case& c : cases) {
        Widget w;
        EXPECT_FALSE(w.toolbarShown()) << c.name;
        w.send(w.widget, QEvent::Enter);
        EXPECT_TRUE(w.toolbarShown()) << c.name;
        if (c.cellSelected)
            w.widget->grid()->select({1, 1}, {1, 1});
        w.send(w.widget, QEvent::Leave);
        if (c.viaToolbar) {
            w.clock.advance(std::chrono::milliseconds(200));
            w.send(w.viewport(), QEvent::Enter);
            w.clock.advance(std::chrono::milliseconds(400));
            EXPECT_TRUE(w.toolbarShown()) << c.name;
            w.send(w.viewport(), QEvent::Leave);
        }
        w.clock.advance(std::chrono::milliseconds(349));
        EXPECT_TRUE(w.toolbarShown()) << c.name;
        w.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(!w.toolbarShown(), c.hiddenAtEnd) << c.name;
    }
}

TEST(TableWidgetView, ToolbarStaysInsideTheVisibleTop)
{
    struct Case {
        QPoint widgetAt;
        QPoint toolbarAt;
    };
    // Over the table's left edge in the band, or 4 points inside the top once the table's top scrolled away.
    for (const Case& c : std::vector<Case>{{{40, 100}, {52, 100}}, {{40, -60}, {52, 4}}, {{-30, 50}, {4, 50}}}) {
        // The toolbar's x is the widget's x plus 12, but at least 4: 40 gives 52, while -30 gives
        // -18 and is held at 4. Its y is the widget's top, also at least 4, so -60 becomes 4.
        Widget w(layoutOf(3, 600), c.widgetAt);
        w.widget->showToolbar();
        EXPECT_EQ(w.viewport()->parentWidget(), w.widget->parentWidget());
        EXPECT_EQ(w.viewport()->geometry().topLeft(), c.toolbarAt);
        EXPECT_EQ(w.viewport()->height(), 30);
        EXPECT_EQ(w.viewport()->width(), w.widget->toolbar()->fittingSize().width());
    }
    // A widget that left the visible area takes its toolbar along.
    Widget gone(layoutOf(3, 600), QPoint(40, -500));
    gone.widget->showToolbar();
    EXPECT_FALSE(gone.viewport()->isVisible());
}

TEST(TableWidgetView, SpareHidesItsToolbarAndShowsItOnlyIfItWasShown)
{
    Widget w;
    w.widget->showToolbar();
    // The toolbar's scroll area is no child of the widget, so Qt would leave it on screen here
    // unless the widget hid it too.
    w.widget->hide();
    EXPECT_FALSE(w.viewport()->isVisible());
    w.widget->show();
    EXPECT_TRUE(w.viewport()->isVisible());

    // Now the toolbar itself is hidden before the round trip, so showing the widget again must not
    // bring it back.
    w.widget->toolbar()->hide();
    w.widget->hide();
    w.widget->show();
    EXPECT_FALSE(w.viewport()->isVisible());

    // Leaving the view takes the viewport along; deleting the widget deletes it.
    QPointer<QWidget> viewport = w.viewport();
    // The pointer is checked without running the event loop, so the scroll area has to be
    // destroyed together with the widget and not through a deferred delete.
    delete w.widget;
    EXPECT_TRUE(viewport.isNull());
}

TEST(TableWidgetView, FadesShowWhereTheGridIsCutOff)
{
    Widget fits(layoutOf(2, 600));
    EXPECT_TRUE(fits.widget->fades()->isHidden());

    Widget wide(layoutOf(12, 300));
    // The cases below mean something only if the grid really overflows, and the later check on the
    // scroll range keeps the offsets 0, 1, 2 and those near the end distinct.
    ASSERT_GT(wide.layout.size.width(), 300.5);
    ASSERT_FALSE(wide.widget->fades()->isHidden());
    QScrollBar* bar = wide.widget->scrollView()->horizontalScrollBar();
    const int end = bar->maximum();
    ASSERT_GT(end, 10);
    struct Case {
        int x;
        bool leading, trailing;
    };
    // An offset of one point does not count as cut off: the leading fade starts at 2, and the
    // trailing one is already gone at `end - 1`. The last case returns to 0 to show that the fades
    // also switch back.
    for (const Case& c : std::vector<Case>{{0, false, true}, {1, false, true}, {2, true, true}, {end - 1, true, false},
             {end, true, false}, {0, false, true}}) {
        bar->setValue(c.x);
        EXPECT_EQ(wide.widget->fades()->leading, c.leading) << c.x;
        EXPECT_EQ(wide.widget->fades()->trailing, c.trailing) << c.x;
    }
    // The fades are drawn in the page colour at the cut edges only.
    bar->setValue(end / 2);
    // Starting from a transparent image and leaving out the window background means that whatever
    // has alpha afterwards was painted by the fades.
    QImage image(wide.widget->fades()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    wide.widget->fades()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (const int x : {0, image.width() - 1}) {
        const QColor edge = image.pixelColor(x, image.height() / 2);
        EXPECT_GT(edge.alpha(), 240) << x;
        EXPECT_EQ(edge.rgb(), QColor(Qt::white).rgb()) << x;
    }
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
}

TEST(TableWidgetView, ConfigureSkipsTheSameLayoutObjectAndEqualColours)
{
    Widget w;
    ASSERT_EQ(w.widget->configurations, 1);
    struct Step {
        const char* name;
        std::function<void(Widget&)> configure;
        int configurations;
    };
    // The steps run on one widget, so the counts add up from the 1 made by the fixture. Sameness
    // is decided by the layout's identity, which a copy keeps, and not by its contents: a second
    // `layoutOf(3, 600)` is equal but still configures again.
    const std::vector<Step> steps{
        {"same layout", [](Widget& w) { w.configure(w.layout); }, 1},
        {"a copy shares the identity", [](Widget& w) { w.configure(TableLayout(w.layout)); }, 1},
        {"an equal layout made again", [](Widget& w) { w.configure(layoutOf(3, 600)); }, 2},
        {"another border colour", [](Widget& w) { w.configure(w.layout, Qt::red); }, 3},
    };
    for (const Step& s : steps) {
        s.configure(w);
        EXPECT_EQ(w.widget->configurations, s.configurations) << s.name;
    }
    EXPECT_EQ(w.widget->toolbar()->tableSize.rows, 2);
    EXPECT_EQ(w.widget->toolbar()->tableSize.columns, 3);
}

TEST(TableWidgetView, PendingEditStartsWithTheLayoutThatCoversIt)
{
    Widget w(layoutOf(3, 600, 1));
    // Row 2 is the second body row. With one body row the layout ends at row 1, so the edit has to
    // wait until a layout with two body rows arrives.
    w.widget->grid()->pendingEdit = TableGridView::CellPosition{2, 1};
    w.configure(w.layout); // the same layout: nothing happens
    EXPECT_FALSE(w.widget->grid()->editingCell);
    w.configure(layoutOf(3, 600, 2));
    EXPECT_FALSE(w.widget->grid()->pendingEdit);
    EXPECT_EQ(w.widget->grid()->editingCell, (TableGridView::CellPosition{2, 1}));
}

TEST(TableWidgetView, ClicksInTheBandReachTheText)
{
    Widget w(layoutOf(3, 600), QPoint(40, 200));
    QWidget* textViewport = w.editor.textView->viewport();
    // Ten points down is inside the 36-point band, and 50 points down is on the grid. A null
    // result from `childAt` means that the text viewport itself gets the click.
    const QPoint band = w.widget->geometry().topLeft() + QPoint(200, 10);
    const QPoint table = w.widget->geometry().topLeft() + QPoint(60, 50);
    EXPECT_EQ(textViewport->childAt(band), nullptr);
    QWidget* hit = textViewport->childAt(table);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(w.widget->isAncestorOf(hit));

    // A real click (through the window) in the band moves the caret in the text.
    w.editor.textView->setSelectedRange({500, 0});
    const QPoint inWindow = textViewport->mapTo(w.editor.window.get(), band);
    // Clicking on the window lets Qt choose the receiving widget, which an event sent straight to
    // a widget would bypass. The caret was set to 500 beforehand so that a move can be seen.
    QTest::mouseClick(w.editor.window->windowHandle(), Qt::LeftButton, {}, inWindow);
    EXPECT_NE(w.editor.textView->selectedRange().location, 500);
    EXPECT_FALSE(w.widget->grid()->selection);
}

TEST(TableWidgetView, ForwardsOnlyTheGridsCursors)
{
    Widget w;
    const auto grid = w.widget->grid()->cursorRects();
    const auto rects = w.widget->cursorRects();
    ASSERT_EQ(rects.size(), grid.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // Grid rectangles move down by the band's 36 points and are clipped to the widget, because
        // a scrolled or wide grid can reach beyond it.
        EXPECT_EQ(rects[i].first, grid[i].first.translated(0, 36).intersected(QRectF(w.widget->rect())));
        EXPECT_EQ(rects[i].second.shape(), grid[i].second.shape());
    }
    // Column edges are measured from the table's left side, so the grip width is added to reach
    // widget coordinates.
    const double edge = w.layout.columnEdges[1] + TableGridView::gripWidth;
    EXPECT_EQ(w.widget->cursorAt(QPointF(edge, 36 + 10))->shape(), Qt::SplitHCursor);
    EXPECT_FALSE(w.widget->cursorAt(QPointF(edge, 10))); // the toolbar band
}

} // namespace
} // namespace zav::test
