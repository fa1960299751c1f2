#pragma once

#include "formula/FormulaArgument.h"
#include "formula/FormulaExpression.h"
#include "formula/FormulaResult.h"
#include "formula/FormulaSheet.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zav {

// One evaluation run over the tables of a document. Sheet 0 is the table being worked on.
// Formula cells are evaluated on demand, at most once per book; the book is dropped after the
// run. Not shared between threads.
class FormulaBook {
public:
    struct Key {
        qint64 sheet = 0;
        qint64 row = 0;
        qint64 column = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept
        {
            return std::hash<qint64>{}(k.sheet) * 31u ^ std::hash<qint64>{}(k.row) * 1000003u ^ std::hash<qint64>{}(k.column);
        }
    };

    explicit FormulaBook(std::vector<FormulaSheet> sheets);

    const std::vector<FormulaSheet> sheets;
    std::unordered_map<Key, FormulaResult, KeyHash> results;
    std::unordered_map<Key, FormulaGrid, KeyHash> spills;
    std::unordered_set<Key, KeyHash> evaluating;
    Key current;
    std::optional<FormulaNumber::Style> style;

    // Entry points.
    std::unordered_map<CellPosition, FormulaResult> evaluateSheet(qint64 sheet);
    std::unordered_map<CellPosition, FormulaGrid> spillGrids(qint64 sheet);
    // Evaluates in the context of `current`; throws FormulaError.
    FormulaArgument evaluate(const FormulaExpression& expression);
    // One value: a block must be one cell, an error value is thrown as the failure.
    FormulaValue evaluateScalar(const FormulaExpression& expression);

    // Cells, ranges and sheets.
    FormulaResult evaluateCell(qint64 sheet, qint64 row, qint64 column);
    FormulaValue referencedValue(qint64 sheet, qint64 row, qint64 column);
    FormulaGrid rangeGrid(const RangeReference& reference);
    qint64 sheetIndexForReference(const std::optional<QString>& name) const;

    // The number style of a picked cell becomes the formula's style unless one is set already.
    void adoptStyle(const FormulaGrid& grid, std::size_t row, std::size_t column);

    // Spills.
    std::optional<FormulaResult> spilledValue(qint64 sheet, qint64 row, qint64 column);
    bool spillBlocked(const FormulaGrid& grid, qint64 sheet, qint64 row, qint64 column) const;

    static qint64 widestRowCount(const std::vector<std::vector<QString>>& cells);
    static QString cellText(qint64 row, qint64 column, const std::vector<std::vector<QString>>& cells);

    // Nesting bounds: past the first, a chain of cells is evaluated from its far end first; past
    // the second, the formula fails.
    static constexpr int deferDepth = 600;
    static constexpr int maxDepth = 2000;

private:
    struct DepthLimit {
        Key key;
    };

    FormulaResult evaluateCellInner(const Key& key);
    std::vector<Key> dependencyOrder(const Key& start) const;
    FormulaResult plainCellResult(const Key& key);
    FormulaArgument evaluateInner(const FormulaExpression& expression);
    template <typename F>
    auto runOutermost(F&& work) -> decltype(work());
    template <typename F>
    auto guarded(F&& work) -> decltype(work());
    FormulaValue referencedValueInner(qint64 sheet, qint64 row, qint64 column);
    FormulaGrid rangeGridInner(const RangeReference& reference);
    std::optional<FormulaResult> spilledValueInner(qint64 sheet, qint64 row, qint64 column);
    FormulaArgument elementwise(const std::vector<FormulaArgument>& arguments,
                                const std::function<FormulaValue(const std::vector<FormulaValue>&)>& operation,
                                bool arithmetic);
    void pickUpStyle(const FormulaResult& result);

    std::vector<qint64> widest_;
    std::unordered_set<Key, KeyHash> deferred_;
    int depth_ = 0;
};

} // namespace zav
