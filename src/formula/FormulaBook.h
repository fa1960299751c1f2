#pragma once

#include "formula/FormulaArgument.h"
#include "formula/FormulaExpression.h"
#include "formula/FormulaResult.h"
#include "formula/FormulaSheet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zav {

// The evaluation of the tables of a document. Sheet 0 is the table being worked on. Formula
// cells are evaluated on demand, at most once until an edit made through the book changes what
// they read; the book then forgets exactly those results. Not shared between threads.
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
    FormulaBook(const FormulaBook&) = delete;
    FormulaBook& operator=(const FormulaBook&) = delete;

    // Changed only through the edits below, which keep the stored results true.
    const std::vector<FormulaSheet>& sheets = sheetList_;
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
    // The same block shared: lookups over one range in many formulas read it once.
    std::shared_ptr<const FormulaGrid> sharedRangeGrid(const RangeReference& reference);
    qint64 sheetIndexForReference(const std::optional<QString>& name) const;

    // One row or column of a block, with the places of each number and truth value in it:
    // exact lookups and equality criteria of those find their places by hash, other searches
    // run over the kept values.
    struct LookupLine {
        std::vector<FormulaValue> values;
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> numbers;
        std::vector<std::size_t> truePositions;
        std::vector<std::size_t> falsePositions;
        static bool indexable(const FormulaValue& value) { return value.isNumber() || value.isBool(); }
        // The ascending places of the values equal (compare gives 0) to an indexable one; null
        // when there are none.
        const std::vector<std::size_t>* positions(const FormulaValue& value) const;
    };
    // The line of a block that a range read into this book, built once per evaluation; absent
    // for blocks a formula computed (nothing would use its index again) or a line outside.
    const LookupLine* lookupLine(const FormulaArgument& argument, bool column, std::size_t index);

    // The number style of a picked cell becomes the formula's style unless one is set already.
    void adoptStyle(const FormulaGrid& grid, std::size_t row, std::size_t column);

    // Spills.
    std::optional<FormulaResult> spilledValue(qint64 sheet, qint64 row, qint64 column);
    bool spillBlocked(const FormulaGrid& grid, qint64 sheet, qint64 row, qint64 column) const;

    // Edits in place. Each forgets the results of the formula cells that read the changed cell,
    // directly or through other formulas (spills included), and gives their keys; the next
    // reads evaluate them again. An edit outside the sheet's current rows and width, or one
    // that changes the widest row, forgets every result.
    std::vector<Key> setCellText(qint64 sheet, CellPosition position, const QString& text);
    std::vector<Key> setFormula(qint64 sheet, CellPosition position, std::optional<FormulaExpression> formula,
                                bool anchor);
    // Puts in a whole new sheet (a table whose shape or metadata changed); forgets the results
    // of its formulas and of every formula that reads it.
    std::vector<Key> replaceSheet(qint64 sheet, FormulaSheet replacement);
    // Forgets every result: the next reads evaluate the whole book again.
    void forgetAll();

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
    std::optional<FormulaResult> spilledValueInner(qint64 sheet, qint64 row, qint64 column);
    FormulaArgument elementwise(const std::vector<FormulaArgument>& arguments,
                                const std::function<FormulaValue(const std::vector<FormulaValue>&)>& operation,
                                bool arithmetic);
    void pickUpStyle(const FormulaResult& result);

    // A block read once per evaluation, with the style its reading picks up.
    struct RangeKey {
        qint64 sheet, top, bottom, left, right;
        friend bool operator==(const RangeKey&, const RangeKey&) = default;
    };
    struct RangeKeyHash {
        std::size_t operator()(const RangeKey& k) const noexcept
        {
            std::size_t h = std::hash<qint64>{}(k.sheet);
            for (const qint64 v : {k.top, k.bottom, k.left, k.right})
                h = h * 1000003u ^ std::hash<qint64>{}(v);
            return h;
        }
    };
    struct CachedRange {
        std::shared_ptr<const FormulaGrid> grid;
        std::optional<FormulaNumber::Style> pickedStyle; // absent when the block holds no number
    };
    // Who reads what: the formula cells that name a cell (directly or as a small range), and
    // per sheet and column the larger ranges.
    struct RangeReader {
        qint64 top, bottom, left, right;
        Key reader;
    };
    // Per sheet, laid out by its current rows and width (an edit outside them forgets every
    // result, so reads outside need no entry): the readers of each cell, the ranges over each
    // column, and which formula cells have their reads listed.
    struct SheetReaders {
        std::vector<std::vector<Key>> cells; // row * width + column; empty until a read is listed
        std::vector<std::vector<RangeReader>> columns;
        std::vector<bool> listed;
    };
    struct Dependencies {
        std::vector<SheetReaders> sheets;
        std::unordered_set<Key, KeyHash> listedOutside; // formula cells outside their sheet's frame
    };

    // A formula's reads are listed when its result is first stored, so the graph grows with the
    // evaluation and an edit never has to build it.
    void resetDependencies();
    bool isListed(const Key& formulaKey) const;
    void setListed(const Key& formulaKey, bool listed);
    template <typename F>
    void forEachRead(const Key& formulaKey, const FormulaExpression& formula, F&& onCell, bool withRanges);
    void addReader(const Key& formulaKey, const FormulaExpression& formula);
    void removeReader(const Key& formulaKey);
    std::vector<Key> forget(std::vector<Key> roots, const std::vector<Key>& editedCells);
    bool isAnchor(const Key& key) const;
    void refreshShape(qint64 sheet);
    std::optional<qint64> sheetIndexNamed(const std::optional<QString>& name, qint64 own) const;
    std::shared_ptr<const FormulaGrid> rangeGridShared(const RangeReference& reference);

    std::vector<FormulaSheet> sheetList_;
    std::vector<std::unordered_map<CellPosition, FormulaResult>> plainResults_; // per sheet
    std::unordered_map<RangeKey, CachedRange, RangeKeyHash> rangeCache_;
    struct LineKey {
        const FormulaGrid* grid;
        bool column;
        std::size_t index;
        friend bool operator==(const LineKey&, const LineKey&) = default;
    };
    struct LineKeyHash {
        std::size_t operator()(const LineKey& k) const noexcept
        {
            return std::hash<const void*>{}(k.grid) * 31u ^ std::hash<std::size_t>{}(k.index * 2 + (k.column ? 1 : 0));
        }
    };
    std::unordered_set<const FormulaGrid*> cachedGrids_;
    std::unordered_map<LineKey, LookupLine, LineKeyHash> lookupLines_;
    void clearBlockCaches();
    // Forgets the kept blocks that hold an edited cell or a forgotten result; the others stay
    // true and are read again without evaluating anything.
    void forgetBlocksOver(const std::vector<Key>& editedCells, const std::unordered_set<Key, KeyHash>& dropped);
    // Counts reads whose value depends on what is being evaluated at that moment (a cycle seen,
    // an anchor skipped); a block read during such a read is not kept.
    std::uint64_t contextReads_ = 0;
    Dependencies dependencies_;
    std::vector<qint64> widest_;
    // Per sheet and column, the sorted rows that hold a formula.
    std::vector<std::vector<std::vector<qint64>>> formulaRows_;
    std::unordered_set<Key, KeyHash> deferred_;
    int depth_ = 0;
};

} // namespace zav
