// Criteria, lookup and financial functions.
#include "formula/FormulaBook.h"
#include "formula/FormulaCriteria.h"
#include "formula/FormulaFunctionTables.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zav::FormulaFunctions {

namespace {

// Splits the arguments into tested ranges, their criteria and the block to pick from, then leaves
// the matching to conditionalAggregate. The ranges are kept as pointers into the argument list,
// which must therefore stay unchanged until that call returns.
FormulaValue criteriaFunction(const QString& name, const Arguments& a, FormulaBook& book)
{
    std::vector<const FormulaArgument*> ranges;
    Arguments criteria;
    const FormulaArgument* values = nullptr;
    const bool counting = name == u"COUNTIF" || name == u"COUNTIFS";
    if (name == u"SUMIF" || name == u"AVERAGEIF") {
        requireCount(a, 2, 3);
        ranges.push_back(&a[0]);
        criteria.push_back(a[1]);
        // Without a third argument the tested range also supplies the values.
        values = a.size() == 3 ? &a[2] : &a[0];
    } else if (name == u"SUMIFS" || name == u"AVERAGEIFS") {
        // One value block followed by range and criterion pairs makes an odd count of at least
        // three: 3, 5, 7 and so on.
        if (a.size() < 3 || a.size() % 2 == 0)
            fail(FormulaError::value);
        values = &a[0];
        for (std::size_t i = 1; i < a.size(); i += 2) {
            ranges.push_back(&a[i]);
            criteria.push_back(a[i + 1]);
        }
    } else if (name == u"COUNTIF") {
        requireCount(a, 2, 2);
        ranges.push_back(&a[0]);
        criteria.push_back(a[1]);
        values = &a[0];
    } else {
        if (a.size() < 2 || a.size() % 2 != 0)
            fail(FormulaError::value);
        // A count needs just the number of picked places, so the first tested range also serves as
        // the value block.
        values = &a[0];
        for (std::size_t i = 0; i < a.size(); i += 2) {
            ranges.push_back(&a[i]);
            criteria.push_back(a[i + 1]);
        }
    }
    const auto picked = conditionalAggregate(ranges, criteria, *values, book);
    if (counting)
        return FormulaValue::number(static_cast<double>(picked.size()));
    return FormulaValue::number(sumOrAverage(name.startsWith(u"SUM") ? QStringLiteral("SUM") : QStringLiteral("AVERAGE"), picked));
}

// The lookup line of a block read through a range: its index when the book keeps one.
const FormulaBook::LookupLine* vectorLine(const FormulaArgument& argument, FormulaBook& book)
{
    if (!argument.isRange())
        return nullptr;
    const FormulaGrid& grid = argument.range();
    // The row test comes first, so a single cell is read as a row. The second argument of
    // lookupLine asks for a column, the third says which line: here the first.
    if (grid.rowCount() == 1)
        return book.lookupLine(argument, false, 0);
    if (grid.rowCount() > 1 && grid.width() == 1)
        return book.lookupLine(argument, true, 0);
    return nullptr;
}

// lookupPosition through a line's index: an exact search for a number or truth value is a hash
// look-up, every other search runs over the line's values as before.
std::optional<std::size_t> linePosition(const FormulaValue& value, const FormulaBook::LookupLine& line, int mode)
{
    if (mode == 0 && FormulaBook::LookupLine::indexable(value)) {
        // No entry for the value means it is not in the line, so no scan follows. The front entry
        // is the first match, as the scan in lookupPosition would give.
        const auto* found = line.positions(value);
        return found ? std::optional(found->front()) : std::nullopt;
    }
    return lookupPosition(value, line.values, mode);
}

// Searches the first column (vertical) or first row for the value, then steps to the line the
// index names. With index 3 and a vertical match in the fifth row, i is 2 and the position 4, so
// the result is values[4][2].
FormulaValue tableLookup(bool vertical, const Arguments& a, FormulaBook& book)
{
    requireCount(a, 3, 4);
    const FormulaValue lookup = a[0].scalar();
    // Holds the block when the argument is not a range. It must live as long as the table
    // reference, which binds to it in that case.
    FormulaGrid single;
    const FormulaGrid& table = a[1].isRange() ? a[1].range() : (single = a[1].grid());
    const qint64 index = argumentInteger(a[2]);
    // Approximate search is the default. It halves the line in lookupPosition, so it relies on
    // ascending order there.
    const bool approximate = optionalBool(a, 3, true);
    // An index below 1 is a value error, while one past the table is a reference error.
    if (index < 1)
        fail(FormulaError::value);
    const auto i = static_cast<std::size_t>(index - 1);
    if (vertical) {
        if (table.values.empty() || i >= table.width())
            fail(FormulaError::reference);
    } else {
        // This also rejects a table without rows, which keeps the front() call below valid.
        if (i >= table.rowCount())
            fail(FormulaError::reference);
    }
    std::optional<std::size_t> position;
    if (const auto* line = book.lookupLine(a[1], vertical, 0))
        position = linePosition(lookup, *line, approximate ? 1 : 0);
    else
        position = lookupPosition(lookup, vertical ? table.column(0) : table.values.front(), approximate ? 1 : 0);
    if (!position)
        fail(FormulaError::notAvailable);
    const std::size_t row = vertical ? *position : i;
    const std::size_t column = vertical ? i : *position;
    // The width checked above is that of the first row, and the row that was found may be shorter.
    if (row >= table.values.size() || column >= table.values[row].size())
        fail(FormulaError::reference);
    book.adoptStyle(table, row, column);
    return table.values[row][column];
}

FormulaValue index(const Arguments& a, FormulaBook& book)
{
    requireCount(a, 2, 3);
    FormulaGrid single;
    const FormulaGrid& array = a[0].isRange() ? a[0].range() : (single = a[0].grid());
    const qint64 row = argumentInteger(a[1]);
    const qint64 column = optionalInteger(a, 2, 0);
    // With two arguments and a one-row block, the second argument counts across instead of down: 3
    // picks values[0][2]. Zero is refused here, unlike in the general case below.
    if (a.size() == 2 && array.rowCount() == 1) {
        if (row < 1 || row > static_cast<qint64>(array.values.front().size()))
            fail(FormulaError::reference);
        book.adoptStyle(array, 0, static_cast<std::size_t>(row - 1));
        return array.values.front()[static_cast<std::size_t>(row - 1)];
    }
    if (row < 0 || column < 0)
        fail(FormulaError::reference);
    // Zero and one both select the first row or column, so row 0 with column 2 reads values[0][1].
    const auto r = static_cast<std::size_t>(std::max<qint64>(row, 1) - 1);
    const auto c = static_cast<std::size_t>(std::max<qint64>(column, 1) - 1);
    if (r >= array.rowCount() || c >= array.width() || c >= array.values[r].size())
        fail(FormulaError::reference);
    book.adoptStyle(array, r, c);
    return array.values[r][c];
}

FormulaValue match(const Arguments& a, FormulaBook& book)
{
    requireCount(a, 2, 3);
    const auto* line = vectorLine(a[1], book);
    std::optional<std::vector<FormulaValue>> vector;
    // Only a block without a kept line is copied out, and it must be a single row or column.
    if (!line) {
        vector = a[1].grid().vector();
        if (!vector)
            fail(FormulaError::notAvailable);
    }
    // An omitted type means 1, the ascending search. Only the sign counts, so 5 acts as 1 and -3
    // as -1.
    const qint64 type = optionalInteger(a, 2, 1);
    const int mode = type > 0 ? 1 : (type < 0 ? -1 : 0);
    const auto position = line ? linePosition(a[0].scalar(), *line, mode) : lookupPosition(a[0].scalar(), *vector, mode);
    if (!position)
        fail(FormulaError::notAvailable);
    // Positions are zero-based inside and one-based in the result.
    return FormulaValue::number(static_cast<double>(*position + 1));
}

FormulaValue xlookup(const Arguments& a, FormulaBook& book)
{
    requireCount(a, 3, 6);
    // These two locals hold arguments that are not ranges. The references below bind to them, so
    // they must outlive the whole search.
    FormulaGrid singleLookup;
    FormulaGrid singleReturn;
    const FormulaGrid& lookupGrid = a[1].isRange() ? a[1].range() : (singleLookup = a[1].grid());
    const FormulaGrid& returnGrid = a[2].isRange() ? a[2].range() : (singleReturn = a[2].grid());
    const auto* line = vectorLine(a[1], book);
    std::optional<std::vector<FormulaValue>> lookupValues;
    if (!line)
        lookupValues = lookupGrid.vector();
    // Points at the kept line or at the local copy, whichever exists. Null means the lookup block
    // is neither a row nor a column, and is refused below.
    const std::vector<FormulaValue>* lookupVector = line ? &line->values : (lookupValues ? &*lookupValues : nullptr);
    // The return block must be one row or one column as long as the lookup line.
    const bool returnIsRow = returnGrid.rowCount() == 1;
    const bool returnIsColumn = returnGrid.rowCount() > 1 && returnGrid.width() == 1;
    const std::size_t returnLength = returnIsRow ? returnGrid.values.front().size() : returnGrid.rowCount();
    if (!lookupVector || !(returnIsRow || returnIsColumn) || lookupVector->size() != returnLength)
        fail(FormulaError::value);
    const qint64 matchMode = optionalInteger(a, 4, 0);
    // Only the sign of the search mode is used: any negative value takes the last match, anything
    // else the first.
    const qint64 searchMode = optionalInteger(a, 5, 1);
    const FormulaValue value = a[0].scalar();
    std::optional<std::size_t> position;
    if (line && matchMode == 0 && FormulaBook::LookupLine::indexable(value)) {
        // The exact pass skips empty values; a hash holds only numbers and truth values.
        if (const auto* found = line->positions(value))
            position = searchMode < 0 ? found->back() : found->front();
    } else {
        // Reached for text and other values the index does not take, for inexact match modes, and
        // when there is no kept line. A value the index takes but does not hold stays without a
        // position and goes on to the fallback.
        position = xlookupPosition(value, *lookupVector, matchMode, searchMode < 0);
    }
    if (position) {
        // The position runs down a column but across a row, so the style has to be read along the
        // same direction as the value.
        if (returnGrid.rowCount() > 1)
            book.adoptStyle(returnGrid, *position, 0);
        else
            book.adoptStyle(returnGrid, 0, *position);
        if (returnIsRow)
            return returnGrid.values.front()[*position];
        const auto& row = returnGrid.values[*position];
        return row.empty() ? FormulaValue() : row.front();
    }
    // The fallback is looked at only after the search has failed, and an omitted one leads to the
    // not-available error.
    if (const auto fallback = valueArgument(a, 3))
        return *fallback;
    fail(FormulaError::notAvailable);
}

// What one unit becomes after nper periods: a rate of 0.1 over 2 periods gives 1.21.
double growth(double rate, double nper)
{
    return std::pow(1 + rate, nper);
}

// PMT, PV and FV solve one equation for different unknowns: pv * h + pmt * (1 + rate * t) * (h -
// 1) / rate + fv = 0, where h is the growth. Money paid and money received therefore carry
// opposite signs. Each has its own branch for a zero rate, where the general form would divide by
// zero.
FormulaValue financial(const QString& name, const Arguments& a)
{
    if (name == u"PMT") {
        requireCount(a, 3, 5);
        const double rate = argumentNumber(a[0]);
        const double nper = argumentNumber(a[1]);
        const double pv = argumentNumber(a[2]);
        const double fv = optionalNumber(a, 3, 0);
        // Any type other than zero counts as 1, which moves each payment to the start of its
        // period and gives it one more period of interest.
        const double t = optionalNumber(a, 4, 0) != 0 ? 1 : 0;
        if (nper == 0)
            fail(FormulaError::number);
        if (rate == 0)
            return FormulaValue::number(-(pv + fv) / nper);
        const double h = growth(rate, nper);
        // A present value of 1000 at 0.1 over 2 periods has h = 1.21, so the payment is -(1210 *
        // 0.1) / 0.21, about -576.19.
        return FormulaValue::number(-(pv * h + fv) * rate / ((1 + rate * t) * (h - 1)));
    }
    if (name == u"PV") {
        requireCount(a, 3, 5);
        const double rate = argumentNumber(a[0]);
        const double nper = argumentNumber(a[1]);
        const double pmt = argumentNumber(a[2]);
        const double fv = optionalNumber(a, 3, 0);
        const double t = optionalNumber(a, 4, 0) != 0 ? 1 : 0;
        if (rate == 0)
            return FormulaValue::number(-(nper * pmt + fv));
        const double h = growth(rate, nper);
        // Payments of -100 at 0.1 over 2 periods give 210 / 1.21, about 173.55.
        return FormulaValue::number(-(pmt * (1 + rate * t) * (h - 1) / rate + fv) / h);
    }
    if (name == u"FV") {
        requireCount(a, 3, 5);
        const double rate = argumentNumber(a[0]);
        const double nper = argumentNumber(a[1]);
        const double pmt = argumentNumber(a[2]);
        const double pv = optionalNumber(a, 3, 0);
        const double t = optionalNumber(a, 4, 0) != 0 ? 1 : 0;
        if (rate == 0)
            return FormulaValue::number(-(nper * pmt + pv));
        const double h = growth(rate, nper);
        return FormulaValue::number(-(pv * h + (h - 1) * (1 + rate * t) * pmt / rate));
    }
    if (name == u"NPV") {
        if (a.size() < 2)
            fail(FormulaError::value);
        const double rate = argumentNumber(a[0]);
        // A rate of -1 makes the growth zero, and every flow would be divided by it.
        if (rate == -1)
            fail(FormulaError::divisionByZero);
        const auto values = numbers(Arguments(a.begin() + 1, a.end()));
        double total = 0;
        // The first flow is already discounted by one period, while irr leaves its first flow as
        // it is. At 0.1 the flows 110 and 121 give 100 + 100 = 200.
        for (std::size_t i = 0; i < values.size(); ++i)
            total += values[i] / growth(rate, static_cast<double>(i + 1));
        return FormulaValue::number(total);
    }
    if (name == u"RATE") {
        requireCount(a, 3, 6);
        const auto r = rate(argumentNumber(a[0]), argumentNumber(a[1]), argumentNumber(a[2]), optionalNumber(a, 3, 0),
                            optionalNumber(a, 4, 0), optionalNumber(a, 5, 0.1));
        if (!r)
            fail(FormulaError::number);
        return FormulaValue::number(*r);
    }
    // IRR
    requireCount(a, 1, 2);
    const auto values = numbers(Arguments{a[0]});
    const double guess = optionalNumber(a, 1, 0.1);
    // With flows of one sign every discounted term has that sign too, so no rate above -1 can
    // bring the sum to zero. Such input is refused before the solver runs, as are flows that are
    // all zero.
    bool positive = false;
    bool negative = false;
    for (const double v : values) {
        positive = positive || v > 0;
        negative = negative || v < 0;
    }
    if (!positive || !negative)
        fail(FormulaError::number);
    const auto r = irr(values, guess);
    if (!r)
        fail(FormulaError::number);
    return FormulaValue::number(*r);
}

// Finds a zero of f by Newton steps, with the slope estimated from a second call of f close by. It
// gives up on a value that is not finite, a flat slope or a step to -1 or below. A result means a
// small value or a tiny last step, so solveRate still checks it against the size of the terms.
template <typename F>
std::optional<double> newton(F&& f, double guess)
{
    double r = guess;
    double last = r;
    for (int step = 0; step < 100; ++step) {
        const double y = f(r);
        if (!std::isfinite(y))
            return std::nullopt;
        if (std::fabs(y) < 1e-10)
            return r;
        // The distance for the slope scales with the rate, 1e-8 at a rate of 0.1. The floor keeps
        // it from becoming zero at a rate of 0, where the slope would be 0 / 0.
        double width = std::fabs(r) * 1e-7;
        if (!(width > 1e-10))
            width = 1e-10;
        const double slope = (f(r + width) - y) / width;
        if (slope == 0 || !std::isfinite(slope))
            return std::nullopt;
        const double next = r - y / slope;
        // Written as a negation so that NaN is refused as well. At -1 or below, 1 + r is no longer
        // positive and the powers in the equations break down.
        if (!(next > -1) || !std::isfinite(next))
            return std::nullopt;
        if (std::fabs(next - r) < 1e-12)
            return next;
        r = next;
        last = next;
    }
    // After 100 steps a looser limit still accepts a search that was closing in slowly. NaN fails
    // the comparison and gives no result.
    if (std::fabs(f(last)) < 1e-7)
        return last;
    return std::nullopt;
}

} // namespace

std::vector<FormulaValue> conditionalAggregate(const std::vector<const FormulaArgument*>& criteriaRanges,
                                               const Arguments& criteria, const FormulaArgument& valuesArgument,
                                               FormulaBook& book)
{
    if (criteriaRanges.empty())
        return {};
    // Blocks are read where they are; a single value becomes a block of one.
    std::vector<FormulaGrid> singles;
    // blockOf hands out references into this vector, so it must not reallocate. The reserve covers
    // the worst case: each criteria range and the values argument being single values.
    singles.reserve(criteriaRanges.size() + 1);
    auto blockOf = [&](const FormulaArgument& argument) -> const FormulaGrid& {
        if (argument.isRange())
            return argument.range();
        return singles.emplace_back(argument.grid());
    };
    std::vector<const FormulaGrid*> criteriaGrids;
    for (const FormulaArgument* range : criteriaRanges)
        criteriaGrids.push_back(&blockOf(*range));
    const FormulaGrid& values = blockOf(valuesArgument);
    const FormulaGrid& first = *criteriaGrids.front();
    // The tested blocks must agree in shape because the scan reads the same place in each. The
    // values block is not held to this; pick leaves out places it does not have.
    for (const FormulaGrid* g : criteriaGrids) {
        if (g->rowCount() != first.rowCount() || g->width() != first.width())
            fail(FormulaError::value);
    }
    // Tests are matched to ranges by position, so callers must pass at least as many criteria as
    // ranges.
    std::vector<FormulaCriteria> tests;
    for (const auto& c : criteria)
        tests.push_back(FormulaCriteria::parse(c.scalar()));
    std::vector<FormulaValue> picked;
    // Takes the value at a tested place, together with its style. A place outside the values block
    // or past the end of a short row adds nothing.
    auto pick = [&](std::size_t r, std::size_t c) {
        if (r < values.rowCount() && c < values.width() && c < values.values[r].size()) {
            book.adoptStyle(values, r, c);
            picked.push_back(values.values[r][c]);
        }
    };

    // One criterion of equality with a number over a line read through a range: the line's
    // index gives the matching places, in the order the scan below would meet them.
    if (tests.size() == 1) {
        const auto* compare = std::get_if<FormulaCriteria::Compare>(&tests.front().test);
        if (compare && compare->op == FormulaOperator::equal && compare->value.isNumber()) {
            const bool isColumn = first.rowCount() > 1 && first.width() == 1;
            const bool isRow = first.rowCount() == 1;
            // Without a kept line the general scan below does the work.
            if (const auto* line = isColumn || isRow ? book.lookupLine(*criteriaRanges.front(), isColumn, 0) : nullptr) {
                if (const auto* places = line->positions(compare->value)) {
                    for (const std::size_t place : *places)
                        pick(isColumn ? place : 0, isColumn ? 0 : place);
                }
                // Returns even when the index has no entry for the number: that already means no
                // match, and the result is an empty list.
                return picked;
            }
        }
    }

    const std::size_t width = first.width();
    for (std::size_t r = 0; r < first.rowCount(); ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            bool pass = true;
            // A place passes only if all criteria hold, and the first that fails ends the loop. A
            // place missing from a short row is tested as a default value.
            for (std::size_t k = 0; k < criteriaGrids.size() && pass; ++k) {
                const auto& row = criteriaGrids[k]->values[r];
                pass = tests[k].matches(c < row.size() ? row[c] : FormulaValue());
            }
            if (pass)
                pick(r, c);
        }
    }
    return picked;
}

// Wraps the values in a one-row block so that numbers() decides what counts as a number. The
// average divides by how many numbers came back, not by how many values were passed in.
double sumOrAverage(const QString& name, const std::vector<FormulaValue>& values)
{
    FormulaGrid grid;
    grid.values.push_back(values);
    const auto xs = numbers(Arguments{FormulaArgument(std::move(grid))});
    double total = 0;
    for (const double x : xs)
        total += x;
    if (name == u"SUM")
        return total;
    // A sum over no numbers is 0, but an average has nothing to divide by.
    if (xs.empty())
        fail(FormulaError::divisionByZero);
    return total / static_cast<double>(xs.size());
}

// Mode 0 scans for the first equal value in any order. A positive mode expects ascending values
// and a negative one descending, since both halve the search range and can miss matches in
// unsorted data.
std::optional<std::size_t> lookupPosition(const FormulaValue& value, const std::vector<FormulaValue>& vector, int mode)
{
    if (vector.empty())
        return std::nullopt;
    if (mode == 0) {
        // Text is matched as a criterion, by the same rules as in COUNTIF, rather than by
        // compare().
        if (value.isText()) {
            const auto criteria = FormulaCriteria::parse(value);
            for (std::size_t i = 0; i < vector.size(); ++i) {
                if (criteria.matches(vector[i]))
                    return i;
            }
            return std::nullopt;
        }
        for (std::size_t i = 0; i < vector.size(); ++i) {
            // An empty place matches only an empty lookup value, whatever compare() says of the
            // pair.
            if (vector[i].isEmpty() != value.isEmpty())
                continue;
            if (FormulaValue::compare(vector[i], value) == 0)
                return i;
        }
        return std::nullopt;
    }
    // The bounds are signed because hi drops to -1 when even the first value is too large, which
    // ends the loop without a candidate.
    qint64 lo = 0;
    qint64 hi = static_cast<qint64>(vector.size()) - 1;
    std::optional<std::size_t> candidate;
    while (lo <= hi) {
        const qint64 mid = (lo + hi) / 2;
        const int r = FormulaValue::compare(vector[static_cast<std::size_t>(mid)], value);
        if (mode > 0) {
            // Equal values move right as well, so the last of them wins. In 10, 20, 20, 30 a
            // search for 20 probes positions 1, 2 and 3 and ends with 2; a search for 25 also
            // gives 2, and 5 gives nothing.
            if (r <= 0) {
                candidate = static_cast<std::size_t>(mid);
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        } else {
            // Descending: the last position whose value is not below the lookup value, so an
            // equal probe moves right to find later equal values too.
            if (r >= 0) {
                candidate = static_cast<std::size_t>(mid);
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
    }
    return candidate;
}

// Scans the whole line, so no sort order is needed. An exact match anywhere wins over a
// nearer-in-order inexact one, because the inexact pass starts only after the exact pass has
// failed.
std::optional<std::size_t> xlookupPosition(const FormulaValue& value, const std::vector<FormulaValue>& vector,
                                           qint64 matchMode, bool fromEnd)
{
    const std::size_t n = vector.size();
    // Turns the step number into a position: from the end, step 0 of 5 values is position 4.
    // Returned positions count from the front in both directions.
    auto at = [&](std::size_t k) { return fromEnd ? n - 1 - k : k; };
    if (matchMode == 2) {
        const auto criteria = FormulaCriteria::parse(value);
        for (std::size_t k = 0; k < n; ++k) {
            if (criteria.matches(vector[at(k)]))
                return at(k);
        }
        return std::nullopt;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const auto& v = vector[at(k)];
        // Empty places are passed over even when the lookup value is empty, unlike in
        // lookupPosition.
        if (!v.isEmpty() && FormulaValue::compare(v, value) == 0)
            return at(k);
    }
    if (matchMode == 0)
        return std::nullopt;
    // A negative mode wants the largest value below the lookup value, a positive one the smallest
    // above. In 10, 30, 20 a search for 25 gives position 2 with mode -1 and position 1 with mode
    // 1.
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = at(k);
        const auto& v = vector[i];
        if (v.isEmpty())
            continue;
        const int r = FormulaValue::compare(v, value);
        // Relies on compare() giving exactly -1 or 1 for ordered values; any other result drops
        // the place.
        if ((matchMode < 0 && r != -1) || (matchMode > 0 && r != 1))
            continue;
        if (!best) {
            best = i;
            continue;
        }
        const int closer = FormulaValue::compare(v, vector[*best]);
        // Only a strictly closer value replaces the best one, so among equals the first met in
        // search direction stays.
        if ((matchMode < 0 && closer == 1) || (matchMode > 0 && closer == -1))
            best = i;
    }
    return best;
}

namespace {

// The two sides of a rate's equation at one rate: what they leave over, and the size of the
// terms that were added up to give it.
struct Balance {
    double value = 0;
    double scale = 0;
};

// A rate answers its equation when what is left over is lost in the size of its terms. Newton's
// test of a small value alone accepts points where every term is tiny: far out, a sum of
// discounted flows creeps towards its first term, and near -1 a lone present value vanishes.
bool balanced(const Balance& b)
{
    // The limit follows the terms: with terms adding up to 2000 a rest of 1e-4 is accepted, with
    // terms adding up to 10 it is not.
    return std::isfinite(b.value) && std::fabs(b.value) <= 1e-7 * b.scale;
}

// Zero marks a point that cannot serve as the end of a bracket, either because its value is not
// finite or because it is a root itself.
int signOf(const Balance& b)
{
    if (!std::isfinite(b.value) || balanced(b))
        return 0;
    return b.value < 0 ? -1 : 1;
}

// The fixed grid is searched up to this; past it only while the equation's sign says a root
// lies further out.
constexpr double gridEnd = 1e4;
constexpr double farthestRate = 1e15;

// Bisection on a bracket whose ends differ in sign, to the last bit.
template <typename F>
double bisect(F&& f, double low, double high, double fLow)
{
    for (int step = 0; step < 200; ++step) {
        const double middle = low + (high - low) / 2;
        // Stops once no double lies between the two ends; the step limit only bounds the loop.
        if (middle <= low || middle >= high)
            break;
        const double y = f(middle).value;
        if (y == 0)
            return middle;
        // The low end keeps the sign it started with, so the sign change stays inside the bracket.
        if ((y < 0) == (fLow < 0)) {
            low = middle;
            fLow = y;
        } else {
            high = middle;
        }
    }
    return low + (high - low) / 2;
}

// Newton from the guess first; when it finds nothing that answers the equation, the root nearest
// the guess among the sign changes on a fixed grid of (-1, 1e4], and past that the first sign
// change further out when the equation's sign there differs from its sign at 1e4.
template <typename F>
std::optional<double> solveRate(F&& f, double guess)
{
    const auto value = [&](double r) { return f(r).value; };
    if (const auto r = newton(value, guess); r && *r > -1 && balanced(f(*r)))
        return r;
    std::vector<double> grid;
    // Rates crowd towards -1 in tenfold gaps, because the equations change fastest there. Tenths
    // from -0.9 to 0.9 follow, then 1, 2, 5, 10 and so on up to 5000.
    for (double gap = 1e-9; gap < 0.1; gap *= 10)
        grid.push_back(-1 + gap);
    for (int k = -9; k <= 9; ++k)
        grid.push_back(k / 10.0);
    for (double step = 1; step < gridEnd; step *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            grid.push_back(m * step);
    grid.push_back(gridEnd);
    // The walk below uses neighbouring rates as brackets, so they must be in ascending order.
    std::sort(grid.begin(), grid.end());
    std::optional<double> best;
    // The balance is tested again here because a sign change can also come from a jump, where
    // bisection ends at a point that is no root. On equal distance from the guess the earlier root
    // stays.
    auto consider = [&](double root) {
        if (!balanced(f(root)))
            return;
        if (!best || std::fabs(root - guess) < std::fabs(*best - guess))
            best = root;
    };
    double previous = grid.front();
    Balance fPrevious = f(previous);
    if (balanced(fPrevious))
        consider(previous);
    for (std::size_t i = 1; i < grid.size(); ++i) {
        const double x = grid[i];
        const Balance y = f(x);
        // A balanced grid point is taken as a root directly. Its sign is 0, so the next pair is
        // not bisected and the same root is not searched for twice.
        if (balanced(y))
            consider(x);
        else if (signOf(y) != 0 && signOf(fPrevious) != 0 && signOf(y) != signOf(fPrevious))
            consider(bisect(f, previous, x, fPrevious.value));
        previous = x;
        fPrevious = y;
    }
    // The search goes further out only when the grid gave no root and its last point has a usable
    // sign to compare with.
    if (best || signOf(fPrevious) == 0)
        return best;
    // Past the grid: the first rate whose sign differs brackets the root.
    for (double x = gridEnd * 2; x <= farthestRate; x *= 2) {
        const Balance y = f(x);
        if (!std::isfinite(y.value))
            break;
        if (balanced(y)) {
            consider(x);
            break;
        }
        // The sign of y cannot be 0 here, since values that are not finite and balanced ones have
        // left the loop above.
        if (signOf(y) != signOf(fPrevious)) {
            consider(bisect(f, previous, x, fPrevious.value));
            break;
        }
        previous = x;
        fPrevious = y;
    }
    return best;
}

} // namespace

std::optional<double> rate(double nper, double pmt, double pv, double fv, double type, double guess)
{
    const double t = type != 0 ? 1 : 0;
    return solveRate(
        [&](double r) {
            // At a zero rate (h - 1) / r would be 0 / 0. Its limit is nper, which leaves a plain
            // sum. The solver's grid contains this rate, so the branch is needed whatever the
            // guess.
            if (r == 0)
                return Balance{pv + pmt * nper + fv, std::fabs(pv) + std::fabs(pmt * nper) + std::fabs(fv)};
            const double h = std::pow(1 + r, nper);
            const double present = pv * h;
            const double payments = pmt * (1 + r * t) * (h - 1) / r;
            // For 2 payments of -576.19 on 1000 the rate 0.1 gives 1210 - 1210, a rest near 0
            // against a scale of about 2420.
            return Balance{present + payments + fv, std::fabs(present) + std::fabs(payments) + std::fabs(fv)};
        },
        guess);
}

std::optional<double> irr(const std::vector<double>& values, double guess)
{
    return solveRate(
        [&](double r) {
            Balance b;
            for (std::size_t i = 0; i < values.size(); ++i) {
                // The first flow has exponent 0 and is not discounted. Flows of -100 and 110
                // balance at 0.1: -100 + 100 leaves 0 with a scale of 200.
                const double term = values[i] / std::pow(1 + r, static_cast<double>(i));
                b.value += term;
                b.scale += std::fabs(term);
            }
            return b;
        },
        guess);
}

// Keep this list in step with callLookup, which does not reject unknown names: whatever it does
// not recognise ends in the IRR branch of financial.
bool isLookupFunction(const QString& name)
{
    static const QSet<QString> names = {"SUMIF", "AVERAGEIF", "SUMIFS", "AVERAGEIFS", "COUNTIF", "COUNTIFS",
                                        "VLOOKUP", "HLOOKUP", "XLOOKUP", "INDEX",     "MATCH",   "PMT",
                                        "PV",     "FV",      "NPV",     "RATE",      "IRR"};
    return names.contains(name);
}

FormulaValue callLookup(const QString& name, const Arguments& a, FormulaBook& book)
{
    // Among the listed names the six criteria functions are the ones containing IF. A new name
    // with these letters would be sent here too.
    if (name.contains(u"IF"))
        return criteriaFunction(name, a, book);
    if (name == u"VLOOKUP" || name == u"HLOOKUP")
        return tableLookup(name == u"VLOOKUP", a, book);
    if (name == u"INDEX")
        return index(a, book);
    if (name == u"MATCH")
        return match(a, book);
    if (name == u"XLOOKUP")
        return xlookup(a, book);
    return financial(name, a);
}

} // namespace zav::FormulaFunctions
