/*
 * Checks how a table of attributed cells is measured, drawn and hit-tested. Column widths come
 * from the cells' natural and minimum widths or from stored weights, and row heights follow from
 * wrapping the cells at those widths. The layout can take shortcuts by reusing shared cell
 * measures or a previous layout, so several tests compare it with a fresh layout or with a slow
 * measurement that lays out every cell whole. The rest cover finding rows and columns by position,
 * resize limits, the cache and the painted pixels.
 */
#include "platform/text/AttributedStringLayout.h"
#include "tables/TableLayout.h"

#include <QImage>
#include <QPainter>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

using namespace zav;

namespace {

// The font and its pixel size are fixed so that widths do not depend on the application's default
// font.
AttributedString cell(const QString& text)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    AttributedString::Attributes attributes;
    attributes.font = font;
    return AttributedString(text, attributes);
}

// Alignments, stored widths and fills stay at their defaults; tests that need them set them on the
// result.
TableData table(const std::vector<QString>& header, const std::vector<std::vector<QString>>& rows = {})
{
    TableData data;
    for (const QString& text : header)
        data.header.push_back(cell(text));
    for (const auto& row : rows) {
        TableData::Row cells;
        for (const QString& text : row)
            cells.push_back(cell(text));
        data.rows.push_back(cells);
    }
    return data;
}

double sum(const std::vector<double>& values)
{
    // The 0.0 makes the running sum a double; with a plain 0 it would be cut to an int at each
    // step.
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// Widths and heights as laying out every cell whole gives them.
struct WholeMeasure {
    // One entry for each column.
    std::vector<double> minimumWidths;
    // The header's height comes first, then those of the body rows.
    std::vector<double> rowHeights;
};

// The slow reference for the layout's shortcuts. It measures each cell as one line, then word by
// word, then wrapped at the given column width, and keeps the largest result for each column or
// row. The widths are passed in because heights can only be compared when both sides wrap at the
// same width.
WholeMeasure measuredWhole(const TableData& data, const std::vector<double>& columnWidths)
{
    // A table without a header still counts as one column, which keeps the vectors from being
    // empty.
    const std::size_t columns = std::max<std::size_t>(data.header.size(), 1);
    std::vector<TableData::Row> rows{data.header};
    rows.insert(rows.end(), data.rows.begin(), data.rows.end());
    std::vector<double> natural(columns, 0);
    std::vector<double> word(columns, 0);
    WholeMeasure result;
    for (const auto& row : rows) {
        // A row is at least 26 high, even when its cells are empty or small.
        double height = 26;
        // Rows may be shorter than the header, and cells beyond its columns are ignored.
        for (std::size_t c = 0; c < std::size_t(row.size()) && c < columns; ++c) {
            const AttributedString& text = row[qsizetype(c)];
            // Cells have 16 of horizontal padding in total. Rounding up comes before the padding
            // is added.
            natural[c] = std::max(natural[c], std::ceil(AttributedStringLayout::singleLineWidth(text)) + 16);
            const QString& plain = text.string();
            // i runs one past the last character so that a word at the end of the text is closed
            // too. For "a b" the words end at i = 1 and i = 3.
            for (qsizetype start = 0, i = 0; i <= plain.size(); ++i) {
                if (i < plain.size() && !plain.at(i).isSpace())
                    continue;
                // Two spaces in a row, or one at the start, leave an empty word that is not
                // measured.
                if (i > start)
                    word[c] = std::max(word[c], std::ceil(AttributedStringLayout::singleLineWidth(text.substring({start, i - start}))) + 16);
                start = i + 1;
            }
            // A cell without words still needs its padding.
            word[c] = std::max(word[c], 16.0);
            AttributedString wrapped = text;
            ParagraphStyle style;
            style.alignment = c < data.alignments.size() ? data.alignments[c] : TextAlignment::natural;
            style.wrapsWords = true;
            wrapped.setParagraphStyle({0, wrapped.length()}, style);
            // The padding comes off before wrapping, and at least 1 is left so that a very narrow
            // column still has a width to wrap at.
            const double textWidth = std::max(columnWidths[c] - 16, 1.0);
            height = std::max(height, std::ceil(AttributedStringLayout::boundingSize(wrapped, textWidth).height()) + 10);
        }
        result.rowHeights.push_back(height);
    }
    // A minimum holds the widest word and is at least 56, but never exceeds the natural width.
    // With a widest word of 30, a natural width of 40 gives 40 and one of 200 gives 56.
    for (std::size_t c = 0; c < columns; ++c)
        result.minimumWidths.push_back(std::min(std::max(word[c], 56.0), natural[c]));
    return result;
}

// The width of a cell on one line, rounded up and padded as in measuredWhole().
double natural(const QString& text)
{
    return std::ceil(AttributedStringLayout::singleLineWidth(cell(text))) + 16;
}

} // namespace

TEST(TableLayout, ShortTextsGetTheirNaturalWidths)
{
    // 2000 is far more than these texts need, and the columns keep their natural widths instead of
    // stretching to fill it.
    const TableLayout layout(table({"Name", "Qty"}, {{"apple", "3"}}), false, nullptr, 2000);
    ASSERT_EQ(layout.columnWidths.size(), 2u);
    EXPECT_EQ(layout.columnWidths[0], std::max(natural("Name"), natural("apple")));
    EXPECT_EQ(layout.columnWidths[1], std::max(natural("Qty"), natural("3")));
    EXPECT_EQ(layout.size.width(), sum(layout.columnWidths));
    // There is one more edge than columns, starting at 0 and ending at the full width.
    EXPECT_EQ(layout.columnEdges, (std::vector<double>{0, layout.columnWidths[0], sum(layout.columnWidths)}));
    EXPECT_EQ(layout.rowHeights.size(), 2u);
    EXPECT_GE(layout.rowHeights[0], 26);
}

TEST(TableLayout, SlackIsSharedWhenNaturalWidthsDoNotFit)
{
    const QString longText = "a long sentence of many words that needs wrapping somewhere";
    const TableData data = table({"Head", longText}, {{"x", longText + " again"}});
    const TableLayout wide(data, false, nullptr, 5000);
    // Taking 80 off the natural total forces the columns to shrink while leaving enough room for
    // their minimums.
    const double width = sum(wide.columnWidths) - 80;
    const TableLayout layout(data, false, nullptr, width);
    EXPECT_NEAR(sum(layout.columnWidths), width, 1e-6);
    for (std::size_t c = 0; c < 2; ++c) {
        // The small allowance covers rounding from sharing the slack in floating point.
        EXPECT_GE(layout.columnWidths[c] + 1e-9, layout.minimumWidths[c]);
        EXPECT_LE(layout.columnWidths[c], wide.columnWidths[c] + 1e-9);
    }
    // Wrapping makes the long cells taller than one line.
    EXPECT_GT(layout.rowHeights[1], wide.rowHeights[1]);
}

TEST(TableLayout, OverflowAndScalingBelowMinimums)
{
    const TableData data = table({"wordy-header-one", "wordy-header-two", "wordy-header-three"});
    const TableLayout squeezed(data, false, nullptr, 30);
    // With false as the second argument the columns are scaled below their minimums to fit the 30
    // available; with true, below, they keep more and overflow.
    EXPECT_NEAR(sum(squeezed.columnWidths), 30, 1e-6);
    const TableLayout overflowing(data, true, nullptr, 30);
    EXPECT_GT(sum(overflowing.columnWidths), 30);
    // An available width of 0 is raised to 1.
    EXPECT_EQ(TableLayout(data, false, nullptr, 0).availableWidth, 1);
}

TEST(TableLayout, StoredWidthsBecomeWeights)
{
    TableData data = table({"a", "b", "c"});
    data.columnWidths = std::vector<qint64>{10, 20, 10};
    const TableLayout layout(data, true, nullptr, 400);
    // The weights add up to 40, so 10, 20 and 10 take 100, 200 and 100 of the 400.
    EXPECT_EQ(layout.columnWidths, (std::vector<double>{100, 200, 100}));

    struct Case {
        std::optional<std::vector<qint64>> widths;
        qint64 columns;
        bool weighted;
    };
    // Stored widths count as weights only when there is one for each column, there are at least
    // two columns and the values differ. In the other cases the columns are sized by their
    // contents.
    const std::vector<Case> cases{
        {std::vector<qint64>{10, 20, 10}, 3, true},
        {std::vector<qint64>{5, 5, 5}, 3, false},
        {std::vector<qint64>{10, 20}, 3, false},
        {std::vector<qint64>{10}, 1, false},
        {std::nullopt, 2, false},
        {std::vector<qint64>{0, 0}, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableLayout::explicitWeights(c.widths, c.columns).has_value(), c.weighted);
}

TEST(TableLayout, MinimumWidthsAndEmptyTables)
{
    const TableLayout narrowWords(table({"a b", ""}, {{"", ""}}), false, nullptr, 1000);
    EXPECT_EQ(narrowWords.minimumWidths[0], narrowWords.columnWidths[0]); // natural below 56
    EXPECT_EQ(narrowWords.columnWidths[1], 16);                          // empty cells: padding only
    const TableLayout manyWords(table({"aa bb cc dd ee ff gg hh ii jj"}), false, nullptr, 1000);
    // The words are short, but the cell as a whole is wide, so the floor of 56 applies.
    EXPECT_EQ(manyWords.minimumWidths[0], 56);

    const TableLayout empty(TableData{}, false, nullptr, 500);
    // A table with no cells keeps one column of width 0 and one row of the least height.
    EXPECT_EQ(empty.columnWidths, (std::vector<double>{0}));
    EXPECT_EQ(empty.rowHeights, (std::vector<double>{26}));
}

TEST(TableLayout, HitTesting)
{
    const TableLayout layout(table({"a", "b"}, {{"1", "2"}, {"3", "4"}}), false, nullptr, 1000);
    const double height = layout.size.height();
    const double firstEdge = layout.rowEdges[1];
    EXPECT_EQ(layout.row(0), 0);
    EXPECT_EQ(layout.row(firstEdge), 1); // an inner edge belongs to the row below
    // The bottom edge is already outside: a row includes its upper edge and excludes its lower
    // one.
    EXPECT_EQ(layout.row(height), std::nullopt);
    EXPECT_EQ(layout.row(-0.5), std::nullopt);
    EXPECT_EQ(layout.column(layout.columnEdges[1] + 1), 1);

    // A range is the first row and the one after the last, so {0, 3} covers all three rows.
    EXPECT_EQ(layout.rows(0, height), (std::pair<qint64, qint64>{0, 3}));
    EXPECT_EQ(layout.rows(firstEdge + 1, firstEdge + 2), (std::pair<qint64, qint64>{1, 2}));
    // Below the table the range is empty. Its two ends are only compared with each other, so the
    // test does not fix where it lies.
    EXPECT_EQ(layout.rows(height, height + 10).first, layout.rows(height, height + 10).second);
    // A span that reaches beyond the table on both sides is cut to its rows.
    EXPECT_EQ(layout.rows(-50, 1000), (std::pair<qint64, qint64>{0, 3}));

    EXPECT_EQ(layout.cellRect(1, 1), QRectF(layout.columnEdges[1], layout.rowEdges[1], layout.columnWidths[1], layout.rowHeights[1]));
    // The rows are 0 to 2, so row 3 gives a null rectangle instead of an error.
    EXPECT_EQ(layout.cellRect(3, 0), QRectF());
    EXPECT_EQ(layout.cellText(2, 1)->string(), QString("4"));
    EXPECT_EQ(layout.cellText(2, 2), std::nullopt);

    const double middle = layout.columnEdges[1] / 2 + layout.columnEdges[1] / 2; // right edge of column 0
    // A boundary is named by the column on its left. With a tolerance of 3, a distance of 2 finds
    // it and 5 does not.
    EXPECT_EQ(layout.columnBoundary(middle + 2, 3), 0);
    EXPECT_EQ(layout.columnBoundary(middle + 5, 3), std::nullopt);
    // The last column has no neighbour on its right to trade width with, so it has no limits.
    EXPECT_EQ(layout.resizeLimits(1), std::nullopt);
    EXPECT_EQ(layout.resizeLimits(-1), std::nullopt);
    const auto limits = layout.resizeLimits(0);
    ASSERT_TRUE(limits);
    EXPECT_LE(limits->first, limits->second);
}

TEST(TableLayout, ColumnBoundaryPrefersTheLeftEdgeOnATie)
{
    TableData data = table({"a", "b", "c"});
    data.columnWidths = std::vector<qint64>{1, 2, 1};
    const TableLayout layout(data, true, nullptr, 400); // columns 100, 200, 100
    // The inner edges are at 100 and 300, so 200 is exactly 100 from both, within the tolerance,
    // and the left one wins.
    EXPECT_EQ(layout.columnBoundary(200, 100), 0);
}

TEST(TableLayout, MeasuresAreReusedAndLayoutsKeepTheirIdentity)
{
    TableLayoutCache cache;
    const TableData data = table({"one", "two"}, {{"x", "y"}});
    const TableLayout first = cache.layout(data, 300);
    const TableLayout again = cache.layout(data, 300);
    EXPECT_TRUE(first.isSameLayout(again));
    // Sharing the measures gives equal numbers but not the same layout: identity comes from the
    // cached object, not from equal contents.
    const TableLayout fresh(data, true, cache.measures.get(), 300);
    EXPECT_FALSE(first.isSameLayout(fresh));
    EXPECT_EQ(fresh.columnWidths, first.columnWidths);
    for (qint64 r = 0; r < 2; ++r)
        for (qint64 c = 0; c < 2; ++c)
            EXPECT_EQ(fresh.cellText(r, c), first.cellText(r, c));
    // The four cells have different texts, and laying the table out again with the same measures
    // added no entries.
    EXPECT_EQ(cache.measures->sizes.size(), 4u);

    TableData filled = data;
    filled.fills[{1, 0}] = TableHighlight::Fill{TableHighlight::Fill::Solid{TableHighlight::Color::red}};
    // Fills do not affect any width, but they are part of the cache key; otherwise a changed
    // highlight would go on being drawn with the old fills.
    EXPECT_FALSE(cache.layout(filled, 300).isSameLayout(first));
    EXPECT_FALSE((TableLayoutCache::Key{data, 300, true} == TableLayoutCache::Key{filled, 300, true}));
}

TEST(TableLayout, DrawsHeaderFillsTextAndGrid)
{
    TableData data = table({"Head", "Other"}, {{"1", "2"}});
    data.fills[{1, 1}] = TableHighlight::Fill{TableHighlight::Fill::Solid{TableHighlight::Color::blue}};
    TableHighlightPalette palette;
    palette.colors.insert_or_assign(TableHighlight::Color::blue, DynamicColor(QColor(0, 0, 255)));
    const TableLayout layout(data, false, nullptr, 400);

    // The image leaves a margin of 10 around the table, which is drawn from (10, 10).
    QImage image(int(layout.size.width()) + 20, int(layout.size.height()) + 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        // No dirty rectangle means that the whole table is drawn. Red is the grid colour and green
        // the header background.
        layout.draw(painter, std::nullopt, QColor(255, 0, 0), QColor(0, 255, 0), palette, QPointF(10, 10));
    }
    // cellRect() is relative to the table, so it is moved by the same offset as the drawing.
    const QRectF header = layout.cellRect(0, 0).translated(10, 10);
    const QRectF filled = layout.cellRect(1, 1).translated(10, 10);
    // Padding corners: header background, fill colour; a grid line on the left edge.
    EXPECT_EQ(image.pixelColor(int(header.left()) + 3, int(header.top()) + 3), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(int(filled.right()) - 3, int(filled.bottom()) - 3), QColor(0, 0, 255));
    // This point is in the cell to the left, which has no fill; blue spilling over would bring its
    // red down to 0.
    EXPECT_EQ(image.pixelColor(int(filled.left()) - 20, int(filled.center().y())).red(), 255);
    EXPECT_EQ(image.pixelColor(10, int(filled.center().y())), QColor(255, 0, 0));

    // A dirty rectangle below the table draws nothing.
    QImage untouched(image.size(), QImage::Format_ARGB32);
    untouched.fill(Qt::white);
    {
        QPainter painter(&untouched);
        layout.draw(painter, QRectF(0, 5000, 10, 10), Qt::red, Qt::green, palette, QPointF(10, 10));
    }
    QImage white(image.size(), QImage::Format_ARGB32);
    white.fill(Qt::white);
    EXPECT_EQ(untouched, white);
}

TEST(TableLayout, WidthsAndHeightsAreThoseOfEveryCellLaidOutWhole)
{
    // Cells that fit their column exactly end in glyphs reaching past their advance ("f", "j"),
    // a ligature, words wider than the rest of their cell, text the font lacks, breaks and spaces.
    const std::vector<std::vector<QString>> rows{
        {"leaf", "gj", "a b c d e f g h i j k l m n o p", "wide-word x"},
        {"half", "jj", "short", "x x x x x x x x x x x x x x wordiest"},
        {"off", "y", "", "\u65e5\u672c\u8a9e\u306e\u6587"},
        {"stuff", "caf\u00e9", "line\u2028break", "two  spaces "},
        {"\U0001F600 smile", "fi", " lead", "tab\there"},
    };
    const TableData data = table({"H", "Head two", "Third", "Last"}, rows);
    // The widths go from ample room down to less than the columns' minimums, where the table
    // overflows.
    for (const double width : {2000.0, 300.0, 160.0, 40.0}) {
        const TableLayout layout(data, true, nullptr, width);
        // The reference wraps at the widths the layout chose, so a difference in height comes from
        // measuring and not from sharing out the width.
        const WholeMeasure whole = measuredWhole(data, layout.columnWidths);
        // The comparison is exact, so a shortcut that is off by a single unit fails.
        EXPECT_EQ(layout.minimumWidths, whole.minimumWidths) << width;
        EXPECT_EQ(layout.rowHeights, whole.rowHeights) << width;
    }
}

TEST(TableLayout, ALayoutMadeFromThePreviousOneEqualsAFreshOne)
{
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < 60; ++r)
        rows.push_back({QString("Thing %1").arg(r), QString::number(r * 7), QString("row %1 of the list").arg(r)});
    const TableData before = table({"Item", "Count", "Note"}, rows);

    struct LayoutChange {
        const char* name;
        std::function<void(std::vector<std::vector<QString>>&)> change;
    };
    // The edits cover the ways an old layout can mislead: a column that must shrink because its
    // widest cell did, one that must grow, rows that shift after an insertion or removal, changes
    // at both ends, and a cell that starts to wrap.
    const std::vector<LayoutChange> changes{
        {"a digit typed", [](auto& r) { r[30][1] += "1"; }},
        {"the widest cell narrower", [](auto& r) { r[59][2] = "short"; }},
        {"a cell wider than all", [](auto& r) { r[10][0] = "a much longer name than any other in this column"; }},
        {"a wider word", [](auto& r) { r[0][2] = "incomprehensibilities"; }},
        {"a row inserted", [](auto& r) { r.insert(r.begin() + 40, {"new", "1", "x"}); }},
        {"a row removed", [](auto& r) { r.erase(r.begin() + 50); }},
        {"the first and last rows", [](auto& r) { r.front()[0] = "first"; r.back()[0] = "last"; }},
        {"a wrapping cell", [](auto& r) { r[37][2] = QString("many words ").repeated(30); }},
    };
    for (const LayoutChange& c : changes) {
        for (const double width : {1200.0, 260.0}) {
            // Each run edits its own copy, so the changes do not add up.
            std::vector<std::vector<QString>> changedRows = rows;
            c.change(changedRows);
            const TableData after = table({"Item", "Count", "Note"}, changedRows);
            const TableLayout previous(std::make_shared<const TableData>(before), true, nullptr, width);
            // The last argument offers the old layout for reuse, while fresh below is built from
            // the same data without it.
            const TableLayout reused(std::make_shared<const TableData>(after), true, nullptr, width, &previous);
            const TableLayout fresh(after, true, nullptr, width);
            EXPECT_EQ(reused.columnWidths, fresh.columnWidths) << c.name << " " << width;
            EXPECT_EQ(reused.minimumWidths, fresh.minimumWidths) << c.name << " " << width;
            EXPECT_EQ(reused.rowHeights, fresh.rowHeights) << c.name << " " << width;
            EXPECT_EQ(reused.size, fresh.size) << c.name << " " << width;
            // Comparing with the slow measurement as well catches a mistake that the reused and
            // the fresh layout would share.
            EXPECT_EQ(fresh.rowHeights, measuredWhole(after, fresh.columnWidths).rowHeights) << c.name << " " << width;
        }
    }
}

// A widened column keeps the heights of its cells that stayed on one line: only the edited cell
// is laid out to be measured (cells of two fonts are laid out; the shared height cache counts them).
TEST(TableLayout, AWidenedColumnMeasuresOnlyTheEditedCell)
{
    // Joins a regular and a bold run into one cell, which takes it off any shortcut for text in a
    // single font.
    const auto twoFonts = [](const QString& plain, const QString& strong) {
        AttributedString text = cell(plain);
        AttributedString bold = cell(strong);
        QFont font = *bold.attributes(0).font;
        font.setBold(true);
        bold.setFont({0, bold.length()}, font);
        text.append(bold);
        return text;
    };
    TableData before;
    before.header = {cell("Item"), cell("Count")};
    for (int r = 0; r < 200; ++r)
        before.rows.push_back({twoFonts("Thing ", QString::number(r)), cell(QString::number(r * 7))});
    TableData after = before;
    // Only this cell changes, and it becomes the widest in its column, so the column may widen for
    // the other rows too.
    after.rows[10][0] = twoFonts("A much longer name ", "than any other in this column");

    for (const double width : {1200.0, 320.0}) {
        TableLayout::CellMeasures measures;
        const TableLayout previous(std::make_shared<const TableData>(before), true, &measures, width);
        // The count is taken after the first layout, so that the difference below shows only what
        // the second one added.
        const std::size_t measured = measures.heights.size();
        const TableLayout reused(std::make_shared<const TableData>(after), true, &measures, width, &previous);
        // If the column had kept its width, the count below would prove nothing about widening.
        ASSERT_NE(reused.columnWidths[0], previous.columnWidths[0]) << width;
        // Of some 200 two-font cells in the column, only the edited one may add a height.
        EXPECT_LE(measures.heights.size() - measured, 1u) << width;
        // Built without the shared measures, so it cannot repeat a wrong height stored there.
        const TableLayout fresh(after, true, nullptr, width);
        EXPECT_EQ(reused.columnWidths, fresh.columnWidths) << width;
        EXPECT_EQ(reused.rowHeights, fresh.rowHeights) << width;
    }
}

TEST(TableLayout, TheCachedLayoutOfAnEditedBigTableDrawsLikeAFreshOne)
{
    std::vector<std::vector<QString>> rows;
    // More cells than the cache keeps by key.
    for (int r = 0; r < 1500; ++r)
        rows.push_back({QString("Thing %1").arg(r), QString::number(r % 97), QString("row %1 of the list").arg(r)});
    TableLayoutCache cache;
    // This first layout gives the cache something to start from when the edited table comes next.
    cache.layout(table({"Item", "Count", "Note"}, rows), 500);
    // One edit is in the middle and one in the last row, and the second is long enough to matter
    // for wrapping and the total height.
    rows[500][1] = "1234567890";
    rows[1499][2] = QString("many words ").repeated(12);
    const TableData edited = table({"Item", "Count", "Note"}, rows);
    const TableLayout cached = cache.layout(edited, 500);
    EXPECT_TRUE(cache.layout(edited, 500).isSameLayout(cached));
    // The width is part of the key, so a difference of 1 is enough for another layout.
    EXPECT_FALSE(cache.layout(edited, 501).isSameLayout(cached));
    const TableLayout fresh(edited, true, nullptr, 500);
    // Stops here if the sizes differ, since the images compared below take their width from the
    // layout.
    ASSERT_EQ(cached.size, fresh.size);
    // Paints a strip 300 high that begins at top, by moving the table up by that amount. The dirty
    // rectangle covers the whole image.
    const auto drawn = [](const TableLayout& layout, double top) {
        QImage image(int(layout.size.width()) + 2, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.draw(painter, QRectF(0, 0, image.width(), image.height()), Qt::black, QColor(220, 220, 220),
            TableHighlightPalette{}, QPointF(0, -top));
        return image;
    };
    // The strips show the start, the first edit and the end. rows[500] is layout row 501 because
    // the header is row 0, so starting 100 above the edge of row 500 brings it into view.
    for (const double top : {0.0, fresh.rowEdges[500] - 100, fresh.size.height() - 300}) {
        const QImage expected = drawn(fresh, top);
        EXPECT_EQ(drawn(cached, top), expected) << top;
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::white);
        // Two blank images would also be equal, so the expected one must show something.
        EXPECT_NE(expected, blank) << top;
    }
}
