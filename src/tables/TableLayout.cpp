/*
 * Lays out a table of styled texts into column widths, row heights and running edges, then answers
 * hit tests and paints from these. Cell widths are measured first, column widths are shared out
 * from them, and row heights come last because the height of a wrapped text depends on its
 * column's width. Measurements are taken over from an earlier layout where leading or trailing
 * rows are equal, or from caches shared between layouts. The layout cache finds small tables by
 * key and long ones among its newest layouts, and offers a recent layout as the base for a new
 * one.
 */
#include "tables/TableLayout.h"

#include "platform/text/AttributedStringLayout.h"
#include "shared/PerfSignposter.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>

namespace zav {

namespace {

// Both paddings are totals of two sides: draw() insets each text by 8 and 5, so these values and
// that inset have to change together. Otherwise texts would be drawn at another width than they
// were measured for.
constexpr double horizontalPadding = 16;
constexpr double verticalPadding = 10;
constexpr double minimumRowHeight = 26;
constexpr double minimumColumnWidth = 56;
// Tables of more cells are kept only among the cache's newest layouts, never by key.
constexpr std::size_t longTableCells = 4096;

std::size_t combine(std::size_t seed, std::size_t value)
{
    // Mixing in the shifted seed makes the result depend on the order of the values, so the same
    // header texts in another order usually hash differently.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashWidth(double width)
{
    // 0.0 and -0.0 compare equal, so -0.0 is turned into 0.0 to make sure that equal keys hash
    // alike.
    return std::hash<double>{}(width == 0 ? 0.0 : width);
}

double naturalWidth(const AttributedString& text)
{
    return std::ceil(AttributedStringLayout::singleLineWidth(text));
}

double widestWord(const AttributedString& text)
{
    double word = 0;
    const QString& plain = text.string();
    qsizetype start = 0;
    // The loop runs one step past the end so that the last word is closed as well. For "ab  cde"
    // it measures "ab" at index 2, skips the empty stretch at 3 and measures "cde" at 7. An empty
    // or blank text gives 0.
    for (qsizetype i = 0; i <= plain.size(); ++i) {
        if (i < plain.size() && !plain.at(i).isSpace())
            continue;
        if (i > start)
            word = std::max(word, std::ceil(AttributedStringLayout::singleLineWidth(text.substring({start, i - start}))));
        start = i + 1;
    }
    return word;
}

// The height of a cell text that stays on one line: one font over characters that font holds
// and that never break a line, given a text width not below its natural width. Then the text
// lays out as one line of that font, whose height is measured once per font; nothing otherwise.
std::optional<double> oneLineHeight(const AttributedString& text, double natural, double textWidth)
{
    if (text.isEmpty() || natural > textWidth || text.runs().size() != 1)
        return std::nullopt;
    // With a single run the whole text has one font, so one measured line height can stand for it.
    const AttributedString::Run run = text.runs().front();
    if (!run.attributes.font)
        return std::nullopt;
    const QFont& font = *run.attributes.font;
    // A font's line height, its metrics and which printable ASCII characters it holds; a table
    // uses a few fonts, so a short list searched by equality (shared fonts compare at once).
    struct FontLine {
        QFont font;
        QFontMetricsF metrics;
        double height;
        std::array<bool, 128> holds;
    };
    // Each thread keeps its own list, so no lock is needed.
    thread_local std::vector<FontLine> lines;
    auto it = std::find_if(lines.begin(), lines.end(), [&](const FontLine& line) { return line.font == font; });
    if (it == lines.end()) {
        AttributedString::Attributes attributes;
        attributes.font = font;
        const double height
            = std::ceil(AttributedStringLayout::boundingSize(AttributedString(QStringLiteral("x"), attributes), 1000).height());
        FontLine line{font, QFontMetricsF(font), height, {}};
        for (char16_t c = 0x20; c < 0x7f; ++c)
            line.holds[c] = line.metrics.inFont(QChar(c));
        constexpr std::size_t fontCount = 8;
        // The oldest entry makes room for the ninth font. Erasing and appending invalidate
        // iterators, so `it` is set again afterwards.
        if (lines.size() >= fontCount)
            lines.erase(lines.begin());
        lines.push_back(std::move(line));
        it = lines.end() - 1;
    }
    const QFontMetricsF& metrics = it->metrics;
    const QString& plain = text.string();
    for (const QChar c : plain) {
        const char16_t u = c.unicode();
        // Control characters, the no-break space (0xa0), the soft hyphen (0xad) and everything
        // above 0x24f fail the test. A text holding one of them gets a full layout, as it might
        // break differently or take its glyphs from another font.
        const bool held = u < 0x80 ? u >= 0x20 && u != 0x7f && it->holds[u]
                                   : u >= 0xa1 && u <= 0x24f && u != 0xad && metrics.inFont(c);
        if (!held)
            return std::nullopt;
    }
    // The line breaks when its last glyph reaches past the width; a ligature there would be a
    // glyph of its own.
    const QChar last = plain.back();
    if (last.isSpace() || (plain.size() > 1 && plain.at(plain.size() - 2) == u'f'))
        return std::nullopt;
    // A negative right bearing means that the last glyph reaches past its advance width. With a
    // natural width of 50 and a bearing of -2 the text needs 52 to stay on one line.
    if (natural - std::min(0.0, metrics.rightBearing(last)) > textWidth)
        return std::nullopt;
    return it->height;
}

// Works on a copy, so the table's own data keeps its style. Measuring, drawing and cellText() all
// go through here; if one of them used another paragraph style, texts could wrap differently from
// the height reserved for them.
AttributedString prepared(const AttributedString& text, TextAlignment alignment)
{
    AttributedString result = text;
    ParagraphStyle style;
    style.alignment = alignment;
    style.wrapsWords = true;
    result.setParagraphStyle({0, result.length()}, style);
    return result;
}

// Gives one entry more than there are sizes: 80 and 120 become 0, 80, 200. The last entry is the
// total, and entry i + 1 is the far edge of item i.
std::vector<double> edges(const std::vector<double>& sizes)
{
    std::vector<double> result{0};
    result.reserve(sizes.size() + 1);
    for (double size : sizes)
        result.push_back(result.back() + size);
    return result;
}

// Each item owns its near edge but not its far one: with edges 0, 80, 200 the coordinate 80 gives
// 1 and 200 gives nothing. The negated comparison also turns NaN away.
std::optional<qint64> indexAt(const std::vector<double>& edges, double coordinate)
{
    if (edges.size() < 2 || coordinate < 0 || !(coordinate < edges.back()))
        return std::nullopt;
    const auto above = std::upper_bound(edges.begin(), edges.end(), coordinate);
    const auto index = static_cast<qint64>(above - edges.begin()) - 1;
    return std::clamp<qint64>(index, 0, static_cast<qint64>(edges.size()) - 2);
}

} // namespace

std::size_t TableLayout::CellMeasures::CellHash::operator()(const Cell& key) const
{
    // Only the plain string is hashed, which is cheap; texts that differ just in style share a
    // hash and are told apart by the key's equality.
    return qHash(key.text.string());
}

std::size_t TableLayout::CellMeasures::StyledHash::operator()(const Styled& key) const
{
    return combine(qHash(key.cell.text.string()), std::hash<qint64>{}(key.alignment));
}

std::size_t TableLayout::CellMeasures::FitHash::operator()(const Fit& key) const
{
    return combine(qHash(key.cell.text.string()), hashWidth(key.width));
}

TableLayout::CellMeasures::CellMeasures(qint64 capacity)
    : sizes(capacity)
    , wrapped(capacity)
    , heights(capacity)
{
}

// Turns stored widths into fractions of the whole: 1 and 3 become 0.25 and 0.75. Nothing is
// returned when the count does not fit the columns, when the widths are all equal or when their
// sum is not positive; the columns are then sized by their content.
std::optional<std::vector<double>> TableLayout::explicitWeights(
    const std::optional<std::vector<qint64>>& widths, qint64 columnCount)
{
    if (!widths || columnCount < 2 || static_cast<qint64>(widths->size()) != columnCount)
        return std::nullopt;
    if (std::all_of(widths->begin(), widths->end(), [&](qint64 w) { return w == widths->front(); }))
        return std::nullopt;
    double sum = 0;
    for (qint64 w : *widths)
        sum += static_cast<double>(w);
    if (!(sum > 0))
        return std::nullopt;
    std::vector<double> result;
    result.reserve(widths->size());
    for (qint64 w : *widths)
        result.push_back(static_cast<double>(w) / sum);
    return result;
}

TableLayout::TableLayout(const TableData& data, bool allowOverflow, CellMeasures* measures, double width)
    : TableLayout(std::make_shared<const TableData>(data), allowOverflow, measures, width)
{
}

// Each construction makes a new identity, while copies of a layout share it, so isSameLayout()
// holds between copies and not between two separate computations with equal results. `previous` is
// only read during construction and may go away afterwards.
TableLayout::TableLayout(std::shared_ptr<const TableData> data, bool allowOverflow, CellMeasures* measures,
    double width, const TableLayout* previous)
    : identity(std::make_shared<const Identity>())
    , data_(std::move(data))
{
    const PerfInterval interval(QStringLiteral("TableLayout.init"));
    layOut(allowOverflow, measures, width, previous);
}

// Row 0 is the header and row r is data row r - 1. There is no range check, so callers have to
// stay below the row count.
const TableData::Row& TableLayout::sourceRow(qint64 row) const
{
    return row == 0 ? data_->header : data_->rows[static_cast<std::size_t>(row - 1)];
}

// A column past the header takes the alignment of the last header column, and a column without a
// stored alignment is natural.
TextAlignment TableLayout::alignment(std::size_t column) const
{
    const std::size_t columnCount = std::max<std::size_t>(data_->header.size(), 1);
    const std::size_t aligned = std::min(column, columnCount - 1);
    return aligned < data_->alignments.size() ? data_->alignments[aligned] : TextAlignment::natural;
}

// Fills the fields in the order in which they depend on each other. It is run once, from the
// constructor: row heights are appended, so a second run would add to the first.
void TableLayout::layOut(bool allowOverflow, CellMeasures* measures, double width, const TableLayout* previous)
{
    const TableData& data = *data_;
    const std::size_t columnCount = std::max<std::size_t>(data.header.size(), 1);
    // TableLayoutCache::layout() applies the same lower limit of 1 when it compares widths; the
    // two have to agree for a long table to be found again.
    const double available = std::max(width, 1.0);
    availableWidth = available;
    const std::size_t rowCount = data.rows.size() + 1;

    // Rows equal to the previous layout's: those before the first and after the last that differ.
    std::size_t samePrefix = 0;
    std::size_t sameSuffix = 0;
    // The stored measurements cover only cells within the column count, so they can be taken over
    // by position only when both layouts have equally many columns.
    if (previous && previous->data_ && previous->measured_
        && std::max<std::size_t>(previous->data_->header.size(), 1) == columnCount) {
        const std::size_t previousCount = previous->data_->rows.size() + 1;
        const std::size_t most = std::min(rowCount, previousCount);
        while (samePrefix < most && sourceRow(qint64(samePrefix)) == previous->sourceRow(qint64(samePrefix)))
            ++samePrefix;
        // The limit keeps a row from being counted in both the prefix and the suffix when many
        // rows are equal.
        while (sameSuffix < most - samePrefix
            && sourceRow(qint64(rowCount - 1 - sameSuffix)) == previous->sourceRow(qint64(previousCount - 1 - sameSuffix)))
            ++sameSuffix;
    }
    // Maps a row to its equal in the previous layout. Rows of the suffix are shifted by the change
    // in row count: after one row is inserted at 4 into 10 rows, row 4 has no match and row 5 maps
    // to 5 + 10 - 11 = 4.
    const auto previousRow = [&](std::size_t r) -> std::optional<std::size_t> {
        if (r < samePrefix)
            return r;
        if (r >= rowCount - sameSuffix)
            return r + (previous->data_->rows.size() + 1) - rowCount;
        return std::nullopt;
    };

    // A big table's cells go past what a shared cache keeps; measuring them is cheaper than
    // cycling them through it.
    std::size_t cellCount = 0;
    for (std::size_t r = 0; r < rowCount; ++r)
        cellCount += std::min(std::size_t(sourceRow(qint64(r)).size()), columnCount);
    // With a capacity of 4096 the width cache serves tables of up to 2048 cells. This limit
    // concerns widths only; the text heights further down use `measures` whatever the size.
    CellMeasures* shared = measures && static_cast<qint64>(cellCount) * 2 <= measures->sizes.capacity() ? measures : nullptr;

    // Natural and word widths per column. A cell's widest word can only widen its column when
    // its natural width is above the column's widest word so far, so it is measured only then.
    auto measuredNow = std::make_shared<Measured>();
    Measured& m = *measuredNow;
    m.rowStarts.reserve(rowCount + 1);
    m.natural.reserve(cellCount);
    m.word.reserve(cellCount);
    std::vector<double> natural(columnCount, 0);
    std::vector<double> word(columnCount, 0);
    for (std::size_t r = 0; r < rowCount; ++r) {
        const TableData::Row& row = sourceRow(qint64(r));
        const std::optional<std::size_t> before = previousRow(r);
        const std::size_t beforeStart = before ? previous->measured_->rowStarts[*before] : 0;
        m.rowStarts.push_back(m.natural.size());
        for (std::size_t c = 0; c < std::size_t(row.size()) && c < columnCount; ++c) {
            const AttributedString& text = row[qsizetype(c)];
            double cellNatural = 0;
            // -1 marks a word width that was not measured, since 0 is a real result for an empty
            // text.
            double cellWord = -1;
            if (before) {
                cellNatural = previous->measured_->natural[beforeStart + c];
                cellWord = previous->measured_->word[beforeStart + c];
            } else if (shared) {
                const CellMeasures::Cell key{text};
                if (const auto* cached = shared->sizes.find(key)) {
                    std::tie(cellNatural, cellWord) = *cached;
                } else {
                    cellNatural = naturalWidth(text);
                    // The word width is measured at once here because the cached entry also serves
                    // other columns, where the widest word may be narrower.
                    cellWord = widestWord(text);
                    shared->sizes.insert({cellNatural, cellWord}, key);
                }
            } else {
                cellNatural = naturalWidth(text);
            }
            // A row kept from the previous layout may carry -1 and still need its word width now,
            // when the row that had widened the column is gone. For a column already at 96, a cell
            // with a natural width of 70 is skipped, as 70 + 16 is not above it.
            if (cellWord < 0 && cellNatural + horizontalPadding > word[c])
                cellWord = widestWord(text);
            m.natural.push_back(cellNatural);
            m.word.push_back(cellWord);
            natural[c] = std::max(natural[c], cellNatural + horizontalPadding);
            if (cellWord >= 0)
                word[c] = std::max(word[c], cellWord + horizontalPadding);
        }
    }
    // The closing entry lets the cells of row r be read as the range from rowStarts[r] to
    // rowStarts[r + 1], for the last row too.
    m.rowStarts.push_back(m.natural.size());

    minimumWidths.resize(columnCount);
    // A column may shrink to its widest word but not below 56, unless its whole content is
    // narrower still. Word 30 and natural 200 give 56, word 120 and natural 200 give 120, natural
    // 40 gives 40.
    for (std::size_t c = 0; c < columnCount; ++c)
        minimumWidths[c] = std::min(std::max(word[c], minimumColumnWidth), natural[c]);

    // Column widths.
    const double naturalSum = std::accumulate(natural.begin(), natural.end(), 0.0);
    if (const auto weights = explicitWeights(data.columnWidths, static_cast<qint64>(columnCount))) {
        columnWidths.resize(columnCount);
        // Raising a column to its minimum takes nothing from the others, so the sum can exceed the
        // available width: 400 split as 0.25 and 0.75 gives 100 and 300, but a minimum of 120 for
        // the first makes it 420.
        for (std::size_t c = 0; c < columnCount; ++c)
            columnWidths[c] = std::max(minimumWidths[c], (*weights)[c] * available);
    } else if (available >= naturalSum) {
        columnWidths = natural;
    } else {
        const double minimumSum = std::accumulate(minimumWidths.begin(), minimumWidths.end(), 0.0);
        double extraSum = 0;
        for (std::size_t c = 0; c < columnCount; ++c)
            extraSum += natural[c] - minimumWidths[c];
        columnWidths = minimumWidths;
        // Columns start at their minimum and share the remaining space by how much each one lacks
        // to its natural width. With minimums 100 and 100, naturals 200 and 400 and 300 available,
        // the spare 100 is split 25 to 75, giving 125 and 175. Without spare space the minimums
        // stand.
        if (available - minimumSum > 0 && extraSum > 0)
            for (std::size_t c = 0; c < columnCount; ++c)
                columnWidths[c] += (natural[c] - minimumWidths[c]) * (available - minimumSum) / extraSum;
    }
    // When overflow is not allowed, all columns shrink by the same factor, which can take them
    // below their minimum widths.
    if (!allowOverflow) {
        const double sum = std::accumulate(columnWidths.begin(), columnWidths.end(), 0.0);
        if (sum > available && sum > 0)
            for (double& w : columnWidths)
                w *= available / sum;
    }

    // Row heights. A row kept from the previous layout keeps its height when its columns are as
    // wide and aligned as they were; a cell that stays on one line takes its font's line height
    // without being laid out.
    const bool sameColumns = previous && previous->columnWidths == columnWidths
        && previous->data_->alignments == data.alignments;
    // The columns whose cells keep their text heights: as wide and aligned as before.
    std::vector<bool> sameColumn(columnCount, false);
    const bool keepsHeights
        = previous && previous->measured_ && previous->measured_->textHeight.size() == previous->measured_->natural.size();
    if (keepsHeights)
        for (std::size_t c = 0; c < columnCount && c < previous->columnWidths.size(); ++c)
            sameColumn[c] = previous->columnWidths[c] == columnWidths[c] && previous->alignment(c) == alignment(c);
    m.textHeight.assign(m.natural.size(), 0);
    rowHeights.reserve(rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) {
        const std::optional<std::size_t> before = previousRow(r);
        const std::size_t beforeStart = before ? previous->measured_->rowStarts[*before] : 0;
        if (before && sameColumns) {
            // The single text heights are copied along with the row height, so that the next
            // layout can in turn take them from this one.
            std::copy_n(previous->measured_->textHeight.begin() + std::ptrdiff_t(beforeStart),
                m.rowStarts[r + 1] - m.rowStarts[r], m.textHeight.begin() + std::ptrdiff_t(m.rowStarts[r]));
            rowHeights.push_back(previous->rowHeights[*before]);
            continue;
        }
        const TableData::Row& row = sourceRow(qint64(r));
        double height = minimumRowHeight;
        for (std::size_t j = 0; j < std::size_t(row.size()) && j < columnCount; ++j) {
            const double textWidth = std::max(columnWidths[j] - horizontalPadding, 1.0);
            double textHeight = 0;
            // A kept cell on one line at its old width and at its new one keeps its height.
            const double cellNatural = m.natural[m.rowStarts[r] + j];
            // The old width is checked too because a cell that wrapped there holds the height of
            // several lines.
            const bool staysOnOneLine = before && keepsHeights && j < previous->columnWidths.size()
                && cellNatural <= previous->columnWidths[j] - horizontalPadding && cellNatural <= textWidth;
            // The sources are tried from cheap to costly: the previous layout, the font's line
            // height, the shared cache and at last a full text layout.
            if (before && (sameColumn[j] || staysOnOneLine)) {
                textHeight = previous->measured_->textHeight[beforeStart + j];
            } else if (const std::optional<double> line = oneLineHeight(row[qsizetype(j)], cellNatural, textWidth)) {
                textHeight = *line;
            } else {
                const AttributedString text = prepared(row[qsizetype(j)], alignment(j));
                // The key holds the prepared text, whose paragraph style carries the alignment,
                // and the width without padding, so a change of either leads to a new measurement.
                const CellMeasures::Fit key{{text}, textWidth};
                if (const double* cached = measures ? measures->heights.find(key) : nullptr) {
                    textHeight = *cached;
                } else {
                    textHeight = std::ceil(AttributedStringLayout::boundingSize(text, textWidth).height());
                    if (measures)
                        measures->heights.insert(textHeight, key);
                }
            }
            m.textHeight[m.rowStarts[r] + j] = textHeight;
            // The tallest cell sets the row height, with 26 as the least: a text height of 15
            // gives 25 and so 26, one of 45 gives 55.
            height = std::max(height, textHeight + verticalPadding);
        }
        rowHeights.push_back(height);
    }
    measured_ = std::move(measuredNow);

    columnEdges = edges(columnWidths);
    rowEdges = edges(rowHeights);
    size = QSizeF(columnEdges.back(), rowEdges.back());
    fills = data.fills;
}

// The rectangle is relative to the table's top-left corner, padding included; positions outside
// the table give an empty one.
QRectF TableLayout::cellRect(qint64 row, qint64 column) const
{
    if (row < 0 || column < 0 || row >= static_cast<qint64>(rowHeights.size())
        || column >= static_cast<qint64>(columnWidths.size()))
        return {};
    return {columnEdges[static_cast<std::size_t>(column)], rowEdges[static_cast<std::size_t>(row)],
        columnWidths[static_cast<std::size_t>(column)], rowHeights[static_cast<std::size_t>(row)]};
}

// A row may hold fewer cells than the table has columns; nothing is returned for the ones it
// lacks.
std::optional<AttributedString> TableLayout::cellText(qint64 row, qint64 column) const
{
    if (row < 0 || column < 0 || row >= rowCount())
        return std::nullopt;
    const auto& cellsOfRow = sourceRow(row);
    if (column >= static_cast<qint64>(cellsOfRow.size()))
        return std::nullopt;
    return prepared(cellsOfRow[static_cast<std::size_t>(column)], alignment(static_cast<std::size_t>(column)));
}

std::optional<qint64> TableLayout::row(double y) const
{
    return indexAt(rowEdges, y);
}

std::optional<qint64> TableLayout::column(double x) const
{
    return indexAt(columnEdges, x);
}

std::pair<qint64, qint64> TableLayout::rows(double top, double bottom) const
{
    const auto count = static_cast<qint64>(rowHeights.size());
    if (count == 0 || bottom <= 0 || top >= size.height() || top > bottom)
        return {0, 0};
    const qint64 first = row(std::max(top, 0.0)).value_or(0);
    // The total height itself belongs to no row, so the bottom is kept just inside it. A row that
    // starts exactly at `bottom` is included: with edges 0, 26, 52, the span from 10 to 26 gives
    // {0, 2}.
    const std::optional<qint64> last = row(std::min(size.height() - 0.001, bottom));
    return {first, last ? *last + 1 : count};
}

// Returns the column to the left of the nearest edge within the tolerance. The table's left edge
// is no candidate while the right edge of the last column is, and of two equally near edges the
// left one wins.
std::optional<qint64> TableLayout::columnBoundary(double x, double tolerance) const
{
    std::optional<qint64> best;
    double bestDistance = 0;
    double edge = 0;
    for (std::size_t i = 0; i < columnWidths.size(); ++i) {
        edge += columnWidths[i];
        const double distance = std::abs(edge - x);
        if (distance <= tolerance && (!best || distance < bestDistance)) {
            best = static_cast<qint64>(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Gives the range in which the edge right of `column` may move while both neighbours keep their
// joint width; the last column has no neighbour and so no range. Capping each minimum at half the
// pair keeps the lower limit from passing the upper. With a left edge of 100, widths 80 and 120
// and minimums of 56, the edge may lie from 156 to 244.
std::optional<std::pair<double, double>> TableLayout::resizeLimits(qint64 column) const
{
    if (column < 0 || column + 1 >= static_cast<qint64>(columnWidths.size()))
        return std::nullopt;
    const auto i = static_cast<std::size_t>(column);
    const double pair = columnWidths[i] + columnWidths[i + 1];
    const double half = pair / 2;
    const double left = columnEdges[i];
    return std::pair{left + std::min(half, minimumWidths[i]), left + pair - std::min(half, minimumWidths[i + 1])};
}

void TableLayout::draw(QPainter& painter, const std::optional<QRectF>& dirtyRect, const QColor& borderColor,
    const QColor& headerBackground, const TableHighlightPalette& palette, QPointF origin,
    DrawingAppearance appearance) const
{
    if (columnWidths.empty() || rowHeights.empty())
        return;
    const QRectF clip = dirtyRect.value_or(QRectF(origin, size));
    // The clip is in painter coordinates, so the origin is taken off before rows are looked up.
    const auto [first, end] = rows(clip.top() - origin.y(), clip.bottom() - origin.y());
    if (first >= end)
        return;
    const auto columnCount = static_cast<qint64>(columnWidths.size());
    painter.save();
    if (first == 0)
        painter.fillRect(QRectF(origin, QSizeF(size.width(), rowHeights[0])), headerBackground);

    for (const auto& [position, fill] : fills) {
        // Fills come from the table data and are not tied to the laid-out cells, so positions
        // outside the visible rows or the columns are skipped.
        if (position.row < first || position.row >= end || position.column < 0 || position.column >= columnCount)
            continue;
        const QRectF rect = cellRect(position.row, position.column).translated(origin);
        if (rect.width() > 0 && rect.intersects(clip))
            painter.fillRect(rect, TableHighlight::fillColor(fill, appearance, palette));
    }

    for (qint64 r = first; r < end; ++r) {
        const auto& rowCells = sourceRow(r);
        // A short row leaves its remaining cells blank, though the grid still surrounds them.
        for (qint64 c = 0; c < columnCount && c < static_cast<qint64>(rowCells.size()); ++c) {
            const QRectF rect = cellRect(r, c).translated(origin).adjusted(8, 5, -8, -5);
            // In a column no wider than 16 the inset leaves no room, and the text is not drawn.
            if (rect.width() > 0 && rect.height() > 0 && rect.intersects(clip))
                AttributedStringLayout::draw(painter,
                    prepared(rowCells[c], alignment(static_cast<std::size_t>(c))), rect);
        }
    }

    const double top = origin.y() + rowEdges[static_cast<std::size_t>(first)];
    // `end` is a valid index even after the last row, as there is one more edge than rows.
    const double bottom = origin.y() + rowEdges[static_cast<std::size_t>(end)];
    QPainterPath grid;
    for (qint64 r = first; r <= end; ++r) {
        const double y = origin.y() + rowEdges[static_cast<std::size_t>(r)];
        grid.moveTo(origin.x(), y);
        grid.lineTo(origin.x() + size.width(), y);
    }
    for (double edge : columnEdges) {
        grid.moveTo(origin.x() + edge, top);
        grid.lineTo(origin.x() + edge, bottom);
    }
    painter.setPen(QPen(borderColor, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(grid);
    painter.restore();
}

// Body cells are left out to keep hashing cheap. Tables that differ only there, with equally many
// rows, share a hash, and the key's equality separates them.
std::size_t TableLayoutCache::KeyHash::operator()(const Key& key) const
{
    std::size_t seed = hashWidth(key.width);
    seed = combine(seed, std::hash<bool>{}(key.allowOverflow));
    seed = combine(seed, std::hash<std::size_t>{}(key.data.rows.size()));
    for (const AttributedString& cell : key.data.header)
        seed = combine(seed, qHash(cell.string()));
    return seed;
}

TableLayout TableLayoutCache::layout(const TableData& data, double width)
{
    // A long table is looked for among the newest layouts and compared in place: a key would
    // copy every cell once to look it up and twice more to keep it.
    std::size_t cellCount = data.header.size();
    for (const auto& row : data.rows)
        cellCount += row.size();
    const bool isLong = cellCount > longTableCells;
    std::optional<Key> key;
    if (isLong) {
        const auto same = std::find_if(recent.begin(), recent.end(), [&](const TableLayout& layout) {
            return layout.availableWidth == std::max(width, 1.0) && layout.data() == data;
        });
        if (same != recent.end()) {
            // Moves the hit to the front and keeps the order of the others: A, B, C with a hit on
            // C becomes C, A, B. The layouts used least recently are thus dropped first.
            std::rotate(recent.begin(), same, same + 1);
            return recent.front();
        }
    } else {
        // The overflow flag in the key has to match the one passed to the layout below.
        key = Key{data, width, true};
        if (const TableLayout* cached = layouts.find(*key))
            return *cached;
    }
    // The newest layout of as many columns is most likely this table before its last change.
    const auto similar = std::find_if(recent.begin(), recent.end(), [&](const TableLayout& layout) {
        return layout.data().header.size() == data.header.size();
    });
    // `similar` points into `recent`, so the new layout must be finished before the insertion
    // below, which would invalidate the pointer.
    TableLayout result(std::make_shared<const TableData>(data), true, measures.get(), width,
        similar == recent.end() ? nullptr : &*similar);
    if (key)
        layouts.insert(result, *key);
    constexpr std::size_t recentCount = 4;
    // Short tables are added as well, because they too can serve as the base for the next layout
    // after an edit.
    recent.insert(recent.begin(), result);
    if (recent.size() > recentCount)
        recent.pop_back();
    return result;
}

} // namespace zav
