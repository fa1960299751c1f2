/*
 * Checks the toolbar above a table and the grid picker that sets the table's size. The Toolbar
 * fixture places a real toolbar in an editor window, opens the picker by a click on the size
 * button and records the sizes picked. The picker counts the header as a row, while the toolbar
 * takes and reports body rows, so most expected sizes differ by one row. The rest covers the
 * mapping from points to squares, the button callbacks and the toolbar's width.
 */
#include "editor/tables/TableGridPicker.h"
#include "editor/tables/TableToolbarView.h"

#include "EditorWindowFixture.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zav::test {
namespace {

struct Toolbar {
    EditorWindow editor{QSize(700, 500)};
    // The viewport is the toolbar's parent and deletes it, so the editor has to be declared, and
    // thus built, first.
    TableToolbarView* toolbar = new TableToolbarView(editor.textView->viewport());
    std::vector<std::pair<qint64, qint64>> picks;

    Toolbar()
    {
        toolbar->move(40, 40);
        toolbar->show();
        toolbar->onPickSize = [this](qint64 rows, qint64 columns) { picks.emplace_back(rows, columns); };
    }
    TableGridPicker* openPicker(TableToolbarView::TableSize size)
    {
        // Set before the click, because the picker takes its opening selection from this size.
        toolbar->tableSize = size;
        QTest::mouseClick(toolbar->button("Table size"), Qt::LeftButton);
        return toolbar->picker();
    }
};

// Reads the pixel in the middle of a square from a rendering of the picker. It works only after
// the caller has made the palette's highlight pure red.
bool isLit(TableGridPicker& picker, int row, int column)
{
    const QImage image = picker.grab().toImage();
    // Square positions are in logical pixels and the image is in device pixels, so the centre is
    // scaled.
    const QPoint centre = picker.squareRect(row, column).center().toPoint() * image.devicePixelRatio();
    return image.pixelColor(centre) == QColor(Qt::red);
}

TEST(TableToolbar, PickerOpensAtTheTableSizeCountingTheHeader)
{
    struct Case {
        TableToolbarView::TableSize size;
        TableGridPicker::Size expected;
        QString label;
        std::pair<int, int> lastLit; // the bottom-right square that must be lit
    };
    // Three body rows and the header give 4 by 4, with (3, 3) as the last lit square. An empty
    // size still opens at 1 by 1.
    const std::vector<Case> cases{
        {{3, 4}, {4, 4}, QStringLiteral("4 \u00D7 4"), {3, 3}},
        {{0, 0}, {1, 1}, QStringLiteral("1 \u00D7 1"), {0, 0}},
        // Larger than the picker: every square lit, the label tells the real size.
        {{11, 14}, {12, 14}, QStringLiteral("12 \u00D7 14"), {7, 9}},
    };
    for (const Case& c : cases) {
        Toolbar t;
        TableGridPicker* picker = t.openPicker(c.size);
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(t.toolbar->popover()->isShown());
        EXPECT_EQ(picker->selection, c.expected);
        EXPECT_EQ(picker->label(), c.label);
        QPalette colors = picker->palette();
        colors.setColor(QPalette::Highlight, Qt::red);
        picker->setPalette(colors);
        EXPECT_TRUE(isLit(*picker, c.lastLit.first, c.lastLit.second)) << c.label.toStdString();
        // The square below the last lit one must be dark, unless the lit one is already in the
        // bottom row, as with (7, 9).
        if (c.lastLit.first + 1 < TableGridPicker::rows) {
            EXPECT_FALSE(isLit(*picker, c.lastLit.first + 1, c.lastLit.second)) << c.label.toStdString();
        }
    }
}

TEST(TableToolbar, ReleasingOverTheGridPicksBodyRowsAndCloses)
{
    struct Case {
        int row, column; // square under the release
        std::pair<qint64, qint64> picked;
    };
    // Square row 5 is the sixth row. Less the header, that makes 5 body rows, and column 1 makes 2
    // columns. Row 0 is the header alone, so 0 body rows is a valid pick.
    for (const Case& c : std::vector<Case>{{5, 1, {5, 2}}, {0, 2, {0, 3}}}) {
        Toolbar t;
        TableGridPicker* picker = t.openPicker({3, 4});
        const QPoint at = picker->squareRect(c.row, c.column).center().toPoint();
        // The press lands on a different square from the release, which shows that the release
        // decides the size.
        QTest::mousePress(picker, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(picker, at);
        QTest::mouseRelease(picker, Qt::LeftButton, {}, at);
        EXPECT_EQ(t.picks, (std::vector<std::pair<qint64, qint64>>{c.picked}));
        EXPECT_FALSE(t.toolbar->popover()->isShown());
    }
}

TEST(TableGridPicker, PointsMapToSquaresClampedToTheGrid)
{
    struct Case {
        QPointF point;
        TableGridPicker::Size size;
    };
    // A point is x then y, but a size is rows then columns. For (500, 60), x is clamped to column
    // 10 and y gives row 3.
    const std::vector<Case> cases{
        {{5, 5}, {1, 1}},     // left of and above the grid
        {{-40, -40}, {1, 1}}, // outside the picker
        {{29, 29}, {2, 2}},   // just past the first square's gap
        {{26.5, 10}, {1, 1}}, // in the gap after the first square
        {{95, 170}, {8, 5}}, // the label band is the last row
        {{500, 60}, {3, 10}}, // beyond the last column
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableGridPicker::sizeAt(c.point), c.size) << c.point.x() << "," << c.point.y();
    TableGridPicker picker;
    EXPECT_EQ(picker.size(), QSize(197, 181));
    EXPECT_EQ(picker.objectName(), "table.picker");
    EXPECT_EQ(picker.label(), QStringLiteral("1 \u00D7 1"));
}

TEST(TableToolbar, ButtonsCallTheirCallbacks)
{
    Toolbar t;
    QStringList heard;
    // Reports the enum's number, which does not follow the button order: right is 1 and center is
    // 2.
    t.toolbar->onAlign = [&](TextAlignment a) { heard << QStringLiteral("align %1").arg(static_cast<int>(a)); };
    t.toolbar->onRecalculate = [&] { heard << "recalculate"; };
    t.toolbar->onToggleSource = [&] { heard << "source"; };
    t.toolbar->onDelete = [&] { heard << "delete"; };
    t.toolbar->onHighlight = [&](QWidget* anchor) {
        const bool atItsButton = anchor == t.toolbar->button("Highlight cells…");
        heard << (atItsButton ? "highlight at its button" : "highlight elsewhere");
    };
    // The button starts hidden, so it is shown before it is clicked.
    t.toolbar->recalculate()->show();
    const std::vector<std::pair<QString, QString>> cases{
        {"Align left", "align 0"},
        {"Align center", "align 2"},
        {"Align right", "align 1"},
        {"Recalculate formulas", "recalculate"},
        {"Show markdown source", "source"},
        {"Delete table", "delete"},
        {"Highlight cells…", "highlight at its button"},
    };
    for (const auto& [title, expected] : cases) {
        // Emptied before each click, so the comparison also fails if a button calls more than its
        // own callback.
        heard.clear();
        QToolButton* button = t.toolbar->button(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(heard, QStringList{expected}) << title.toStdString();
    }
}

TEST(TableToolbar, HiddenRecalculateTakesNoRoom)
{
    Toolbar t;
    EXPECT_EQ(t.toolbar->objectName(), "table.toolbar");
    EXPECT_EQ(t.toolbar->recalculate()->objectName(), "table.recalculate");
    EXPECT_TRUE(t.toolbar->recalculate()->isHidden());
    const QSize without = t.toolbar->fittingSize();
    t.toolbar->recalculate()->show();
    const QSize with = t.toolbar->fittingSize();
    EXPECT_EQ(with.height(), 30);
    // Showing the button widens the toolbar by 27, and hiding it again must restore exactly the
    // earlier size, with no gap left behind.
    EXPECT_EQ(with.width() - without.width(), 26 + 1);
    t.toolbar->recalculate()->hide();
    EXPECT_EQ(t.toolbar->fittingSize(), without);
}

} // namespace
} // namespace zav::test
