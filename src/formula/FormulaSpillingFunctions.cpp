// FILTER, SORT, SORTBY and UNIQUE: functions whose block result spills from its cell.
#include "formula/FormulaBook.h"
#include "formula/FormulaFunctionTables.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace zav::FormulaFunctions {

namespace {

// An empty value counts as false. Anything else goes through asBool, so text has to spell TRUE or
// FALSE and an error value is thrown on.
bool flagArgument(const FormulaArgument& argument)
{
    const FormulaValue v = argument.scalar();
    return v.isEmpty() ? false : v.asBool();
}

// Decides whether one cell of FILTER's second argument keeps its line. Not-a-number counts as
// nonzero and keeps it. Text other than TRUE or FALSE throws, as an error value does, which ends
// the whole filter instead of dropping one line.
bool includeFlag(const FormulaValue& v)
{
    switch (v.kind()) {
    case FormulaValue::Kind::number: return v.numberValue() != 0 || std::isnan(v.numberValue());
    case FormulaValue::Kind::text: return v.asBool();
    case FormulaValue::Kind::boolean: return v.boolValue();
    case FormulaValue::Kind::error: throw v.errorValue();
    case FormulaValue::Kind::empty: return false;
    }
    return false;
}

// Sorts a list of indices, then copies the lines out in that order. keys[i] belongs to lines[i]
// and must hold one key for each entry of descending; the first key that differs decides.
FormulaGrid orderedLines(const std::vector<FormulaGrid::Line>& lines, const std::vector<std::vector<FormulaValue>>& keys,
                         const std::vector<bool>& descending, bool byColumn)
{
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability keeps lines with equal keys in their input order. That holds for descending keys
    // too, because the test is flipped per key and the result is not reversed.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        for (std::size_t k = 0; k < descending.size(); ++k) {
            const FormulaValue& x = keys[i][k];
            const FormulaValue& y = keys[j][k];
            // Empties go last in both directions, so this comes before descending is looked at. It
            // also keeps empties away from compare, which would take one as 0, as empty text or as
            // false depending on its partner.
            if (x.isEmpty() != y.isEmpty())
                return !x.isEmpty();
            if (x.isEmpty())
                continue;
            const int r = FormulaValue::compare(x, y);
            if (r != 0)
                return descending[k] ? r == 1 : r == -1;
        }
        return false;
    });
    std::vector<FormulaGrid::Line> sorted;
    sorted.reserve(lines.size());
    for (const std::size_t i : order)
        sorted.push_back(lines[i]);
    return FormulaGrid::fromLines(sorted, byColumn);
}

FormulaGrid filter(const Arguments& a)
{
    if (a.size() < 2 || a.size() > 3)
        fail(FormulaError::value);
    const FormulaGrid array = a[0].grid();
    const FormulaGrid include = a[1].grid();
    if (include.values.empty())
        fail(FormulaError::value);
    bool byColumn = false;
    // The shape of include picks the axis. For an array of 4 rows and 2 columns, a 4 by 1 include
    // selects rows and a 1 by 2 include selects columns.
    if (include.width() == 1 && include.rowCount() == array.rowCount()) {
        byColumn = false;
    } else if (include.rowCount() == 1 && include.width() == array.width()) {
        byColumn = true;
    } else {
        fail(FormulaError::value);
    }
    // include is a single row or column here, so reading it row by row gives one flag per line, in
    // line order.
    std::vector<bool> flags;
    for (const auto& row : include.values)
        for (const auto& v : row)
            flags.push_back(includeFlag(v));
    std::vector<FormulaGrid::Line> kept;
    const auto lines = array.lines(byColumn);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < flags.size() && flags[i])
            kept.push_back(lines[i]);
    }
    if (!kept.empty())
        return FormulaGrid::fromLines(kept, byColumn);
    if (a.size() == 3)
        return a[2].grid();
    fail(FormulaError::calc);
}

FormulaGrid sort(const Arguments& a)
{
    if (a.empty() || a.size() > 4)
        fail(FormulaError::value);
    const FormulaGrid array = a[0].grid();
    const bool byColumn = a.size() >= 4 ? flagArgument(a[3]) : false;
    const qint64 index = numberArgument(a, 1, 1);
    const qint64 order = numberArgument(a, 2, 1);
    if (order != 1 && order != -1)
        fail(FormulaError::value);
    const auto lines = array.lines(byColumn);
    if (lines.empty())
        fail(FormulaError::value);
    // The index is 1-based and counts along a line: it names a column when rows are sorted and a
    // row when columns are.
    if (index < 1 || index > static_cast<qint64>(lines.front().values.size()))
        fail(FormulaError::value);
    std::vector<std::vector<FormulaValue>> keys;
    for (const auto& line : lines) {
        const auto i = static_cast<std::size_t>(index - 1);
        keys.push_back({i < line.values.size() ? line.values[i] : FormulaValue()});
    }
    return orderedLines(lines, keys, {order == -1}, byColumn);
}

FormulaGrid sortBy(const Arguments& a)
{
    if (a.size() < 2)
        fail(FormulaError::value);
    const FormulaGrid array = a[0].grid();
    std::optional<bool> columnKeys;
    std::vector<std::vector<FormulaValue>> keyVectors;
    std::vector<bool> descending;
    // Keys and orders come in pairs after the array. With five arguments i is 1 and then 3; with
    // four, the second key has no order and gets the default 1, ascending.
    for (std::size_t i = 1; i < a.size(); i += 2) {
        const FormulaGrid key = a[i].grid();
        const qint64 order = numberArgument(a, i + 1, 1);
        if (order != 1 && order != -1)
            fail(FormulaError::value);
        if (key.values.empty())
            fail(FormulaError::value);
        bool byColumn = false;
        if (key.width() == 1 && key.rowCount() == array.rowCount())
            byColumn = false;
        else if (key.rowCount() == 1 && key.width() == array.width())
            byColumn = true;
        else
            fail(FormulaError::value);
        // The array is cut into lines along one axis, so keys of different orientation cannot be
        // combined.
        if (columnKeys && *columnKeys != byColumn)
            fail(FormulaError::value);
        columnKeys = byColumn;
        std::vector<FormulaValue> vector;
        for (const auto& row : key.values)
            vector.insert(vector.end(), row.begin(), row.end());
        keyVectors.push_back(std::move(vector));
        descending.push_back(order == -1);
    }
    const bool byColumn = columnKeys.value_or(false);
    const auto lines = array.lines(byColumn);
    // Turns one vector per key into one key list per line, the layout orderedLines reads.
    std::vector<std::vector<FormulaValue>> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const auto& vector : keyVectors)
            keys[i].push_back(i < vector.size() ? vector[i] : FormulaValue());
    }
    return orderedLines(lines, keys, descending, byColumn);
}

// The leading letter keeps kinds apart, so the number 1 and the text "1" are not duplicates. Texts
// ignore case: "Ab" and "aB" both give "tab".
QString uniqueKey(const FormulaValue& v)
{
    switch (v.kind()) {
    case FormulaValue::Kind::number: return u'n' + FormulaNumber::shortestText(v.numberValue());
    case FormulaValue::Kind::text: return u't' + v.textValue().toLower();
    case FormulaValue::Kind::boolean: return v.boolValue() ? QStringLiteral("b1") : QStringLiteral("b0");
    case FormulaValue::Kind::error: return u'x' + v.errorValue().text();
    case FormulaValue::Kind::empty: return QStringLiteral("e");
    }
    return {};
}

FormulaGrid unique(const Arguments& a)
{
    if (a.empty() || a.size() > 3)
        fail(FormulaError::value);
    const FormulaGrid array = a[0].grid();
    const bool byColumn = a.size() >= 2 ? flagArgument(a[1]) : false;
    const bool exactlyOnce = a.size() >= 3 ? flagArgument(a[2]) : false;
    const auto lines = array.lines(byColumn);
    // Counts are completed before any line is chosen, because a line's later duplicates must be
    // known when its first occurrence is judged. For the lines a, b, A the result is a and b, or
    // just b with exactlyOnce.
    std::vector<QStringList> keys;
    QHash<QStringList, int> counts;
    for (const auto& line : lines) {
        QStringList key;
        for (const auto& v : line.values)
            key << uniqueKey(v);
        ++counts[key];
        keys.push_back(std::move(key));
    }
    QSet<QStringList> seen;
    std::vector<FormulaGrid::Line> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (seen.contains(keys[i]))
            continue;
        seen.insert(keys[i]);
        if (exactlyOnce && counts.value(keys[i]) != 1)
            continue;
        kept.push_back(lines[i]);
    }
    if (kept.empty())
        fail(FormulaError::calc);
    return FormulaGrid::fromLines(kept, byColumn);
}

} // namespace

// All arguments are evaluated in order before the function is chosen, so FILTER's fallback is
// evaluated even when lines are kept. Any name but the three tested runs unique, so the caller
// must have checked the name.
FormulaGrid callSpilling(const QString& name, const std::vector<FormulaExpression>& arguments, FormulaBook& book)
{
    Arguments evaluated;
    evaluated.reserve(arguments.size());
    for (const auto& argument : arguments)
        evaluated.push_back(book.evaluate(argument));
    if (name == u"FILTER")
        return filter(evaluated);
    if (name == u"SORT")
        return sort(evaluated);
    if (name == u"SORTBY")
        return sortBy(evaluated);
    return unique(evaluated);
}

} // namespace zav::FormulaFunctions
