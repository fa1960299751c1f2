// The reference rewrites of FormulaExpression: shifting, remapping through index maps, and
// binding or collapsing bare column letters.
#include "formula/FormulaExpression.h"

#include <algorithm>

namespace zav {

namespace {

using Kind = FormulaExpression::Kind;

// Stands in for a reference that can't be kept. Only that node is replaced, so the rest of the
// formula survives: A1 + B1 with B1 lost prints as A1 + #REF!.
FormulaExpression lostReference()
{
    return FormulaExpression::invalid(FormulaError::reference);
}

// index + delta, or nothing when it leaves 0 ... limit.
std::optional<qint64> moved(qint64 index, qint64 delta, qint64 limit)
{
    // The overflow test comes first because result holds a wrapped value after an overflow, and
    // that value could fall inside the limits.
    qint64 result = 0;
    if (__builtin_add_overflow(index, delta, &result) || result < 0 || result > limit)
        return std::nullopt;
    return result;
}

// A reference without a sheet means the formula's own table. One with a sheet matches only if
// ownName is given and equal apart from case.
bool namesTable(const std::optional<QString>& sheet, const std::optional<QString>& ownName)
{
    if (!sheet)
        return true;
    return ownName && QString::compare(*sheet, *ownName, Qt::CaseInsensitive) == 0;
}

// Gives nothing both for an index without a new place and for a place beyond the largest column;
// callers turn either into lostReference().
std::optional<qint64> mapColumn(const IndexMap& map, qint64 column)
{
    const auto result = map.mapIndex(column);
    if (!result || *result > maxReferenceColumn)
        return std::nullopt;
    return result;
}

// The row counterpart of mapColumn(), with the row limit.
std::optional<qint64> mapRow(const IndexMap& map, qint64 row)
{
    const auto result = map.mapIndex(row);
    if (!result || *result > maxReferenceRow)
        return std::nullopt;
    return result;
}

// The two new edges of the span lo..hi, each walked inwards to a survivor.
std::optional<std::pair<qint64, qint64>> mapSpan(const IndexMap& map, qint64 a, qint64 b, qint64 limit)
{
    // The ends of a range may be written in either order, so they are sorted before the walks. If
    // rows 2 and 5 of the span 2..5 are gone, the edges come from 3 and 4.
    const qint64 lo = std::min(a, b);
    const qint64 hi = std::max(a, b);
    const auto first = map.mapRange(lo, hi);
    const auto second = map.mapRange(hi, lo);
    if (!first || !second)
        return std::nullopt;
    // The map may reorder indexes, so the survivor found from the low end can land after the other
    // one; sorting again keeps low <= high.
    const auto low = std::min(*first, *second);
    const auto high = std::max(*first, *second);
    if (low < 0 || high > limit)
        return std::nullopt;
    return std::pair{low, high};
}

// Rewrites one reference whose table the caller has already checked. Absolute flags don't hold a
// reference back here, since the row or column itself has moved, and the copied reference keeps
// its sheet and flags.
FormulaExpression remapNode(const FormulaExpression& e, const IndexMap& rowMap, const IndexMap& columnMap)
{
    switch (e.kind()) {
    case Kind::column: {
        auto c = e.columnReference();
        const auto column = mapColumn(columnMap, c.column);
        if (!column)
            return lostReference();
        c.column = *column;
        return FormulaExpression::column(std::move(c));
    }
    case Kind::cell: {
        auto c = e.cellReference();
        // A cell needs both coordinates; losing either its row or its column loses the reference.
        const auto row = mapRow(rowMap, c.row);
        const auto column = mapColumn(columnMap, c.column);
        if (!row || !column)
            return lostReference();
        c.row = *row;
        c.column = *column;
        return FormulaExpression::cell(std::move(c));
    }
    case Kind::range: {
        auto r = e.rangeReference();
        // Unlike a single cell, a range outlives the loss of an edge as long as the span has
        // survivors.
        const auto columns = mapSpan(columnMap, r.start.column, r.end.column, maxReferenceColumn);
        if (!columns)
            return lostReference();
        r.start.column = columns->first;
        r.end.column = columns->second;
        // A range with a start row but no end row is open downwards, so just its start is mapped,
        // walking down towards the last row of the map. With 10 mapped rows, a start at 3 searches
        // 3..9. A start at 12 searches only 12..12, because max() keeps the walk from turning
        // upwards. A range without row numbers skips both branches and keeps its rows open.
        if (r.start.row && !r.end.row) {
            const qint64 last = static_cast<qint64>(rowMap.map.size()) - 1;
            const auto row = rowMap.mapRange(*r.start.row, std::max(*r.start.row, last));
            if (!row || *row > maxReferenceRow)
                return lostReference();
            r.start.row = *row;
        } else if (r.start.row && r.end.row) {
            const auto rows = mapSpan(rowMap, *r.start.row, *r.end.row, maxReferenceRow);
            if (!rows)
                return lostReference();
            r.start.row = rows->first;
            r.end.row = rows->second;
        }
        return FormulaExpression::range(std::move(r));
    }
    default:
        return e;
    }
}

} // namespace

// Inner nodes are rebuilt through the factories, which recompute their depth. The rule sees every
// node, so it must return its argument for kinds it doesn't handle. What it returns isn't walked
// again, so a replaced reference can't be rewritten twice.
FormulaExpression FormulaExpression::transformed(const LeafRule& rule) const
{
    switch (kind()) {
    case Kind::negate:
        return rule(negate(operand().transformed(rule)));
    case Kind::percent:
        return rule(percent(operand().transformed(rule)));
    case Kind::binary: {
        // Separate statements fix the order left, then right; as arguments of one call, their
        // order of evaluation would be unspecified.
        auto l = left().transformed(rule);
        auto r = right().transformed(rule);
        return rule(binary(binaryOperator(), std::move(l), std::move(r)));
    }
    case Kind::call: {
        std::vector<FormulaExpression> args;
        args.reserve(arguments().size());
        for (const auto& a : arguments())
            args.push_back(a.transformed(rule));
        return rule(call(textValue(), std::move(args)));
    }
    default:
        return rule(*this);
    }
}

// Moves the relative coordinates as when a formula is copied elsewhere, whatever sheet they name.
// With rows = 2 and columns = 1, a cell at row 0, column 0 goes to row 2, column 1; with an
// absolute row it goes to row 0, column 1.
FormulaExpression FormulaExpression::shifted(qint64 rows, qint64 columns) const
{
    return transformed([rows, columns](const FormulaExpression& e) -> FormulaExpression {
        // Moves a relative coordinate by `delta`; false when it leaves the sheet.
        const auto shift = [](qint64& index, bool absolute, qint64 delta, qint64 limit) {
            if (absolute)
                return true;
            const auto to = moved(index, delta, limit);
            if (to)
                index = *to;
            return to.has_value();
        };
        switch (e.kind()) {
        // A bare column has no row of its own, so `rows` has no effect on it.
        case Kind::column: {
            auto c = e.columnReference();
            if (!shift(c.column, c.absolute, columns, maxReferenceColumn))
                return lostReference();
            return FormulaExpression::column(std::move(c));
        }
        case Kind::cell: {
            auto c = e.cellReference();
            if (!shift(c.row, c.absoluteRow, rows, maxReferenceRow)
                || !shift(c.column, c.absoluteColumn, columns, maxReferenceColumn))
                return lostReference();
            return FormulaExpression::cell(std::move(c));
        }
        case Kind::range: {
            auto r = e.rangeReference();
            // Each end moves by its own flags, and an end without a row moves only sideways. r is
            // a copy, so failing at the second end leaves no half-moved range behind.
            for (RangeEnd* end : {&r.start, &r.end}) {
                if ((end->row && !shift(*end->row, end->absoluteRow, rows, maxReferenceRow))
                    || !shift(end->column, end->absoluteColumn, columns, maxReferenceColumn))
                    return lostReference();
            }
            return FormulaExpression::range(std::move(r));
        }
        default:
            return e;
        }
    });
}

// For a formula inside the table that changed: references without a sheet follow the maps, and so
// do those that name the table itself. References to other tables stay.
FormulaExpression FormulaExpression::remapped(const std::optional<QString>& ownName, const IndexMap& rowMap,
                                              const IndexMap& columnMap) const
{
    return transformed([&](const FormulaExpression& e) -> FormulaExpression {
        std::optional<QString> sheet;
        switch (e.kind()) {
        case Kind::column: sheet = e.columnReference().sheet; break;
        case Kind::cell: sheet = e.cellReference().sheet; break;
        case Kind::range: sheet = e.rangeReference().sheet; break;
        default: return e;
        }
        return namesTable(sheet, ownName) ? remapNode(e, rowMap, columnMap) : e;
    });
}

// For formulas that reach the changed table by name. A reference without a sheet belongs to the
// formula's own table, so it is left alone here, unlike in remapped().
FormulaExpression FormulaExpression::remappedReferences(const QString& tableName, const IndexMap& rowMap,
                                                        const IndexMap& columnMap) const
{
    return transformed([&](const FormulaExpression& e) -> FormulaExpression {
        std::optional<QString> sheet;
        switch (e.kind()) {
        case Kind::column: sheet = e.columnReference().sheet; break;
        case Kind::cell: sheet = e.cellReference().sheet; break;
        case Kind::range: sheet = e.rangeReference().sheet; break;
        default: return e;
        }
        if (!sheet || QString::compare(*sheet, tableName, Qt::CaseInsensitive) != 0)
            return e;
        return remapNode(e, rowMap, columnMap);
    });
}

// Binds bare columns to `row`, leaving that row relative and keeping the column's absolute flag.
// Columns of a named sheet stay unbound.
FormulaExpression FormulaExpression::resolvingColumns(qint64 row) const
{
    return transformed([row](const FormulaExpression& e) -> FormulaExpression {
        if (e.kind() != Kind::column || e.columnReference().sheet)
            return e;
        const auto& c = e.columnReference();
        return FormulaExpression::cell(CellReference{std::nullopt, row, c.column, false, c.absolute});
    });
}

// The reverse of resolvingColumns(): given the same row, it turns the bound cells back into bare
// columns. A cell that was written out with that row collapses as well.
FormulaExpression FormulaExpression::collapsingRow(qint64 row) const
{
    return transformed([row](const FormulaExpression& e) -> FormulaExpression {
        if (e.kind() != Kind::cell)
            return e;
        const auto& c = e.cellReference();
        // An absolute row is pinned and must stay a cell, because a bare column would follow the
        // row being evaluated.
        if (c.sheet || c.absoluteRow || c.row != row)
            return e;
        return FormulaExpression::column(Column{std::nullopt, c.column, c.absoluteColumn});
    });
}

} // namespace zav
