#pragma once

#include "formula/CellPosition.h"
#include "platform/TextRange.h"
#include "platform/text/TextAlignment.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace zav {

// A pipe table as written in a Markdown document: header row, delimiter row (one alignment and
// one stored width per column) and body rows. Edits return changed copies (storeCell changes the
// table in place). Positions are UTF-16 offsets into the document text. Bound to the main thread,
// except numericValue.
class MarkdownTable {
public:
    using CellPosition = zav::CellPosition;

    // Parsing yields left, right, center and natural.
    using Alignment = TextAlignment;

    struct Cell {
        QString text;                      // trimmed content, escapes kept
        TextRange range = NotFoundRange;   // trimmed content in the document; not found after an edit
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    struct Column {
        Alignment alignment = Alignment::natural;
        qint64 width = 3; // dashes of the delimiter cell, at least 3
        friend bool operator==(const Column&, const Column&) = default;
    };

    // The rectangle between two corners given in any order.
    struct CellRange {
        CellPosition anchor;
        CellPosition head;
        bool contains(qint64 row, qint64 column) const;
        friend bool operator==(const CellRange&, const CellRange&) = default;
    };

    std::vector<Column> columns;
    std::vector<Cell> header;
    std::vector<std::vector<Cell>> rows;
    TextRange range;
    QString linePrefix;

    friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;

    // Finding and reading. The table whose lines hold the location, read as GFM reads it: its
    // header is the paragraph line right above a delimiter row (with or without pipes of its own),
    // and its rows go on through lines without pipes, up to a blank line or another block.
    static std::optional<MarkdownTable> parse(const QString& text, qsizetype location);
    static std::optional<std::vector<qint64>> storedWidths(const QString& text, qsizetype location);
    std::optional<CellPosition> cellPosition(qsizetype location, const QString& text) const;
    std::optional<Cell> cellText(qint64 row, qint64 column) const;
    std::vector<std::vector<QString>> texts(CellPosition from, CellPosition to) const;
    static std::optional<double> numericValue(QStringView text);

    // Writing
    QString markdown() const;
    static QString cellMarkdown(const QString& text);

    // Cell edits
    MarkdownTable settingCell(qint64 row, qint64 column, const QString& text) const;
    void storeCell(const QString& text, qint64 row, qint64 column);
    MarkdownTable clearingRange(CellPosition from, CellPosition to) const;
    MarkdownTable fillDown(CellPosition from, CellPosition to) const;
    MarkdownTable fillRight(CellPosition from, CellPosition to) const;
    MarkdownTable paste(const std::vector<std::vector<QString>>& block, qint64 row, qint64 column) const;

    // Structure edits (moveRow, sortOrder and sorted number body rows from 0)
    MarkdownTable insertColumn(qint64 index) const;
    MarkdownTable deleteColumn(qint64 index) const;
    MarkdownTable moveRow(qint64 from, qint64 to) const;
    std::vector<qint64> sortOrder(qint64 column, bool ascending) const;
    MarkdownTable sorted(qint64 column, bool ascending) const;

    // Column widths
    qint64 columnTextWidth(qint64 column) const;
    std::vector<qint64> measuredWidths() const;
    std::optional<std::vector<double>> columnWeights() const;
    std::vector<qint64> delimiterWidths() const;
    MarkdownTable settingWidths(const std::vector<qint64>& widths) const;
    MarkdownTable scaledWidths(const std::vector<double>& measured) const;

    qint64 columnCount() const { return static_cast<qint64>(columns.size()); }
    qint64 bodyRowCount() const { return static_cast<qint64>(rows.size()); }

private:
    std::vector<Cell>* rowCells(qint64 row);
    const std::vector<Cell>* rowCells(qint64 row) const;
    QString rowText(const std::vector<Cell>& cells, const std::vector<qint64>& lengths) const;
    QString delimiterRow(const std::vector<qint64>& lengths) const;
};

} // namespace zav
