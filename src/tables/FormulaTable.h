#pragma once

#include "formula/FormulaGrid.h"
#include "formula/FormulaNumber.h"
#include "formula/FormulaResult.h"
#include "formula/FormulaSheet.h"
#include "formula/FormulaValue.h"
#include "platform/TextRange.h"
#include "tables/FormulaBlock.h"
#include "tables/MarkdownTable.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zav {

// One pipe table of a document together with the metadata comment that follows it. A formula
// cell's Markdown text holds its last computed display text; the formulas, name, spills, rules
// and kept lines live in the comment. Values are made fresh from the text for every use; the
// document-level operations are bound to the main thread.
struct FormulaTable {
    // One structural edit: where every old grid row (header = 0) and column went.
    struct ReferenceEdit {
        IndexMap rows;
        IndexMap columns;
        friend bool operator==(const ReferenceEdit&, const ReferenceEdit&) = default;
    };
    struct Original {
        FormulaBlock block;
        QString text; // the comment as read, line prefixes removed
    };
    // One replacement of document text, in the text left by the replacements before it.
    struct Replacement {
        TextRange range;
        QString text;
        friend bool operator==(const Replacement&, const Replacement&) = default;
    };

    // The exact opening the document scan looks for; a comment opened with other spacing is
    // found only when its own table is read.
    static QString documentScanMarker() { return QStringLiteral("<!-- zav:table"); }
    // Renderers that never edit look for "zav:table" this many UTF-16 units after a table
    // before reading its comment.
    static constexpr qsizetype markerWindowLength = 64;

    MarkdownTable table;
    FormulaBlock block;
    TextRange range;
    QString gap = QStringLiteral("\n");
    std::vector<ReferenceEdit> referenceEdits;
    std::optional<Original> original;

    // The editor's locating rule: the comment opens on the line after the table, or on the
    // line after that when the first is blank or a lone ">".
    static std::optional<TextRange> commentRange(const MarkdownTable& table, const QString& text);

    // The renderers' quick test: "zav:table" occurs within markerWindowLength units after the table.
    static bool markerFollows(const MarkdownTable& table, const QString& text);
    // The same for a table that ends at `tableEnd`; never at the very end of the text.
    static bool markerFollows(const QString& text, qsizetype tableEnd);

    // The table whose lines hold range.location, with its comment when it has a readable one.
    static std::optional<FormulaTable> read(const QString& text, TextRange range);

    // Every table of the document that has a readable comment opened by documentScanMarker.
    static std::vector<FormulaTable> all(const QString& text);

    FormulaSheet sheet() const;

    // The sheets of the named tables (lower-cased names) and of every table they refer to,
    // transitively, in document order.
    static std::vector<FormulaSheet> sheets(const QString& text, const std::set<QString>& names);
    // The same among tables already read (`all` of a text).
    static std::vector<FormulaSheet> sheets(const std::vector<FormulaTable>& tables, const std::set<QString>& names);

    // The table and its comment as Markdown, to replace the text at `range`.
    QString markdown() const;

    // The table after a structural edit already made to `edited`; absent maps mean that axis
    // did not change. The metadata moves along and the edit is recorded.
    FormulaTable applyReferenceEdit(MarkdownTable edited, const std::optional<IndexMap>& rows,
        const std::optional<IndexMap>& columns) const;

    // Edits. Each returns a new table; none recalculates.
    FormulaTable insertRow(qint64 bodyIndex) const;
    // A pasted text becomes a formula only when it also parses as one.
    FormulaTable paste(const std::vector<std::vector<QString>>& block, qint64 row, qint64 column) const;
    FormulaTable fillDown(const MarkdownTable::CellRange& range) const;
    FormulaTable fillRight(const MarkdownTable::CellRange& range) const;
    FormulaTable sort(qint64 column, bool ascending) const;
    FormulaTable moveRow(qint64 from, qint64 to) const;
    FormulaTable clearRange(const MarkdownTable::CellRange& range) const;
    std::optional<QString> editingText(CellPosition position) const;
    FormulaTable commit(CellPosition position, const QString& text) const;
    FormulaTable resize(qint64 bodyRows, qint64 columns) const;
    // The structural edits of the grid, one index at a time.
    FormulaTable insertColumn(qint64 index) const;
    FormulaTable deleteColumn(qint64 index) const;
    FormulaTable deleteRow(qint64 bodyIndex) const;

    // Recalculation.
    // What one evaluation of the table gives: each formula cell's result and each spill.
    struct Evaluation {
        std::map<CellPosition, FormulaResult> results;
        std::map<CellPosition, FormulaGrid> grids;
    };
    using Evaluator = std::function<Evaluation(const FormulaTable&)>;
    FormulaTable recalculated(const std::vector<FormulaSheet>& otherSheets) const;
    // The same with evaluation left to the caller (a book kept for the whole document).
    FormulaTable recalculatedWith(const Evaluator& evaluate) const;
    std::optional<FormulaTable> fitSpills(const std::map<CellPosition, FormulaGrid>& grids) const;
    std::vector<MarkdownTable::CellRange> spillRanges(const std::vector<FormulaSheet>& otherSheets) const;
    std::set<CellPosition> staleCells(const std::vector<FormulaSheet>& otherSheets) const;
    static std::vector<Replacement> recalculateDependents(const std::optional<QString>& editedName,
        const QString& text, const std::vector<ReferenceEdit>& edits);

    // The text a computed value shows in its cell (before the cell is made safe).
    static QString displayText(const FormulaValue& value, const FormulaNumber::Style& style);

    qint64 bodyRowCount() const { return table.bodyRowCount(); }
    qint64 columnCount() const { return table.columnCount(); }

    // Equal tables, blocks, ranges and gaps; edits made and the original comment are ignored.
    friend bool operator==(const FormulaTable& a, const FormulaTable& b);

private:
    // The indices in `tables` of the sheets `sheets` gives, in document order.
    static std::vector<std::size_t> sheetTables(const std::vector<FormulaTable>& tables, const std::set<QString>& names);
    // When a text of more than one character starting with "=" becomes a formula.
    enum class FormulaText { always, whenItParses };
    FormulaTable storingText(CellPosition position, const QString& text, FormulaText rule) const;
    FormulaTable appendingColumn() const;
};

} // namespace zav
