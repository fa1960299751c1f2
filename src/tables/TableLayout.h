#pragma once

#include "shared/RecentCache.h"
#include "tables/TableData.h"
#include "tables/TableHighlightPalette.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace zav {

// A rendered table measured for an available width: column widths, row heights, the cell texts
// prepared for wrapping and the running edges used for drawing and hit testing. Each cell has
// 8 points of padding on either side and 5 above and below.
class TableLayout {
public:
    // Distinguishes computed layouts: two layouts are the same layout exactly when they share it.
    struct Identity {};

    // Measurements shared by every layout made with it: widths per cell text, prepared texts
    // per text and alignment, heights per prepared text and width. One thread at a time.
    class CellMeasures {
    public:
        struct Cell {
            AttributedString text;
            friend bool operator==(const Cell&, const Cell&) = default;
        };
        struct Styled {
            Cell cell;
            qint64 alignment = 4;
            friend bool operator==(const Styled&, const Styled&) = default;
        };
        struct Fit {
            Cell cell;
            double width = 0;
            friend bool operator==(const Fit&, const Fit&) = default;
        };
        struct CellHash {
            std::size_t operator()(const Cell& key) const;
        };
        struct StyledHash {
            std::size_t operator()(const Styled& key) const;
        };
        struct FitHash {
            std::size_t operator()(const Fit& key) const;
        };

        explicit CellMeasures(qint64 capacity = 4096);

        RecentCache<Cell, std::pair<double, double>, CellHash> sizes;
        RecentCache<Styled, AttributedString, StyledHash> wrapped;
        RecentCache<Fit, double, FitHash> heights;
    };

    std::vector<double> columnWidths;
    std::vector<double> minimumWidths;
    std::vector<double> rowHeights;
    QSizeF size;
    double availableWidth = 1;
    std::unordered_map<CellPosition, TableHighlight::Fill> fills;
    std::vector<double> columnEdges;
    std::vector<double> rowEdges;
    std::shared_ptr<const Identity> identity;

    TableLayout(const TableData& data, bool allowOverflow, CellMeasures* measures, double width);
    // The same layout; the rows that `previous` laid out with equal cells (the rows before and
    // after the first and last that differ) take their measurements from it, so a change to a
    // few rows of a long table measures only those rows.
    TableLayout(std::shared_ptr<const TableData> data, bool allowOverflow, CellMeasures* measures, double width,
        const TableLayout* previous = nullptr);

    // Paints header background, fills, texts and grid lines with the table's top-left corner at
    // `origin`; only rows meeting `dirtyRect` (the whole table when absent) are drawn.
    void draw(QPainter& painter, const std::optional<QRectF>& dirtyRect, const QColor& borderColor,
        const QColor& headerBackground, const TableHighlightPalette& palette, QPointF origin,
        DrawingAppearance appearance = DrawingAppearance::light) const;

    QRectF cellRect(qint64 row, qint64 column) const;
    std::optional<AttributedString> cellText(qint64 row, qint64 column) const;
    std::optional<qint64> row(double y) const;
    std::optional<qint64> column(double x) const;
    // Half-open range [first, end) of the rows between top and bottom; possibly empty.
    std::pair<qint64, qint64> rows(double top, double bottom) const;
    std::optional<qint64> columnBoundary(double x, double tolerance) const;
    std::optional<std::pair<double, double>> resizeLimits(qint64 column) const;

    static std::optional<std::vector<double>> explicitWeights(
        const std::optional<std::vector<qint64>>& widths, qint64 columnCount);

    bool isSameLayout(const TableLayout& other) const { return identity == other.identity; }

    // The table's rows, header first, as given (the prepared texts are made from them on demand).
    qint64 rowCount() const { return static_cast<qint64>(rowHeights.size()); }
    const TableData& data() const { return *data_; }

private:
    // Width measurements of the cells within the column count, row after row: the natural width
    // of each cell and its widest word, or a negative word width where it was not needed because
    // the cell's natural width was not above the column's widest word when it was met.
    // With them, the text height of each cell at its column's text width, so that a row kept
    // from an earlier layout measures again only its cells in columns that changed.
    struct Measured {
        std::vector<std::size_t> rowStarts;
        std::vector<double> natural;
        std::vector<double> word;
        std::vector<double> textHeight;
    };

    void layOut(bool allowOverflow, CellMeasures* measures, double width, const TableLayout* previous);
    const TableData::Row& sourceRow(qint64 row) const;
    TextAlignment alignment(std::size_t column) const;

    std::shared_ptr<const TableData> data_;
    std::shared_ptr<const Measured> measured_;
};

// The editor's cache of laid-out tables, sharing one set of measurements.
struct TableLayoutCache {
    struct Key {
        TableData data;
        double width = 0;
        bool allowOverflow = true;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    RecentCache<Key, TableLayout, KeyHash> layouts{256};
    std::shared_ptr<TableLayout::CellMeasures> measures = std::make_shared<TableLayout::CellMeasures>();
    // The layouts made last, newest first: a table changed in a few rows is laid out again from
    // the one before it.
    std::vector<TableLayout> recent;

    // The cached layout of `data` at `width` with overflow allowed, laid out on a miss.
    TableLayout layout(const TableData& data, double width);
};

} // namespace zav
