/*
 * Works out which table cells get a highlight and with what fill. `documentTableFills` reads a
 * table from the document text and passes its cells, rules and referenced tables to `fills`. That
 * builds one formula book with the table itself as the first sheet, then goes through the rules in
 * order: a scale is blended on the spot, and a highlight asks `matches` for its cells. Results go
 * into one map, so a later rule replaces the fill an earlier one gave to the same cell. `matches`
 * depends on the table being the first sheet, both for raw cell text and for evaluating formulas.
 */
#include "tables/TableHighlightFills.h"

#include "formula/FormulaBook.h"
#include "tables/FormulaTable.h"
#include "platform/QtHash.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zav {

namespace {

using TableHighlight::Condition;

QString trimmedBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}

// Rows may differ in length, so the column is checked against its own row. A position outside the
// cells reads as empty text instead of failing.
QString rawCell(const std::vector<std::vector<QString>>& cells, CellPosition position)
{
    if (position.row < 0 || position.column < 0 || position.row >= static_cast<qint64>(cells.size()))
        return {};
    const auto& row = cells[static_cast<std::size_t>(position.row)];
    if (position.column >= static_cast<qint64>(row.size()))
        return {};
    return row[static_cast<std::size_t>(position.column)];
}

// Drops everything that is not a number, so the result no longer lines up with the cell positions.
// Use it for totals and limits, not for finding cells.
std::vector<double> numbersOf(const std::vector<FormulaValue>& values)
{
    std::vector<double> numbers;
    for (const FormulaValue& value : values)
        if (value.isNumber())
            numbers.push_back(value.numberValue());
    return numbers;
}

// Only a true boolean or a nonzero number counts; text, empty values and errors do not.
bool isTruthy(const FormulaValue& value)
{
    if (value.isBool())
        return value.boolValue();
    if (value.isNumber())
        return value.numberValue() != 0; // not-a-number counts as true
    return false;
}

} // namespace

// Quotes force text: `"5"` becomes the text 5, while a bare `5` is read as a literal and becomes a
// number. Doubled quotes inside the pair become single ones.
FormulaValue TableHighlight::ruleValue(QStringView operand)
{
    const QString text = trimmedBlanks(operand);
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        QString inner = text.mid(1, text.size() - 2);
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
        return FormulaValue::text(inner);
    }
    return FormulaValue::literal(text);
}

// Builds the text under which equal values are counted. The leading letter keeps kinds apart, so
// the number 5 (`n5`) and the text 5 (`t5`) are not duplicates. Text is lower-cased, so `Yes` and
// `yes` are. Seventeen digits are enough to tell any two different doubles apart. Kinds without a
// key, such as errors, count as neither duplicate nor unique.
std::optional<QString> TableHighlight::duplicateKey(const FormulaValue& value)
{
    switch (value.kind()) {
    case FormulaValue::Kind::number: {
        const double number = value.numberValue();
        // 1, 1.0 and 1.00 share a key; 0 and -0 do not.
        return QLatin1Char('n') + (number == 0 && std::signbit(number) ? QStringLiteral("-0") : QString::number(number, 'g', 17));
    }
    case FormulaValue::Kind::text:
        return QLatin1Char('t') + value.textValue().toLower();
    case FormulaValue::Kind::boolean:
        return QLatin1Char('b') + (value.boolValue() ? QStringLiteral("true") : QStringLiteral("false"));
    default:
        return std::nullopt;
    }
}

// `positions` and `values` run in parallel: the value at an index belongs to the position at that
// index. Matches come back in the order of `positions`. `firstColumn` and `firstRow` name the cell
// that a formula condition is written for.
std::vector<CellPosition> TableHighlight::matches(const Condition& condition, const std::vector<CellPosition>& positions,
    const std::vector<FormulaValue>& values, qint64 firstColumn, qint64 firstRow, FormulaBook& book)
{
    std::vector<CellPosition> result;
    const auto select = [&](const auto& test) {
        for (std::size_t i = 0; i < positions.size() && i < values.size(); ++i)
            if (test(i))
                result.push_back(positions[i]);
    };
    // The first sheet must be the highlighted table, and the book must have at least one sheet.
    const std::vector<std::vector<QString>>& ownCells = book.sheets.front().cells;
    // Text tests see a number as it was typed, not as it was parsed: a cell holding `1.50`
    // contains `50`, although its value is 1.5. Kinds other than text and number have no text and
    // never match.
    const auto cellText = [&](std::size_t i) -> std::optional<QString> {
        const FormulaValue& value = values[i];
        if (value.isText())
            return value.textValue();
        if (value.isNumber())
            return trimmedBlanks(rawCell(ownCells, positions[i]));
        return std::nullopt;
    };

    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Condition::Compare>) {
                const FormulaValue operand = ruleValue(c.operand);
                select([&](std::size_t i) {
                    const FormulaValue& v = values[i];
                    // Checked before the operator, so errors and empty cells do not match even a
                    // "not equal" test.
                    if (v.isError() || v.isEmpty())
                        return false;
                    // A number and a value that is not a number have no order between them. They
                    // are simply different, so only "not equal" holds.
                    if (v.isNumber() != operand.isNumber())
                        return c.op == FormulaOperator::notEqual;
                    // The cases test for exactly -1 and 1, so they depend on `compare` returning
                    // no other nonzero result.
                    const int order = FormulaValue::compare(v, operand);
                    switch (c.op) {
                    case FormulaOperator::equal:
                        return order == 0;
                    case FormulaOperator::notEqual:
                        return order != 0;
                    case FormulaOperator::less:
                        return order == -1;
                    case FormulaOperator::lessOrEqual:
                        return order != 1;
                    case FormulaOperator::greater:
                        return order == 1;
                    case FormulaOperator::greaterOrEqual:
                        return order != -1;
                    default:
                        return false;
                    }
                });
            } else if constexpr (std::is_same_v<C, Condition::Between>) {
                const FormulaValue a = ruleValue(c.low);
                const FormulaValue b = ruleValue(c.high);
                // Both limits must be numbers; otherwise the rule matches nothing.
                if (!a.isNumber() || !b.isNumber())
                    return;
                // The limits may be given in either order, and both ends are included: between 10
                // and 3 matches 3, 7 and 10.
                const double lo = std::min(a.numberValue(), b.numberValue());
                const double hi = std::max(a.numberValue(), b.numberValue());
                select([&](std::size_t i) {
                    return values[i].isNumber() && values[i].numberValue() >= lo && values[i].numberValue() <= hi;
                });
            } else if constexpr (std::is_same_v<C, Condition::Contains>) {
                // Every string contains the empty string, so without this check an empty search
                // would match every cell that has text.
                if (c.text.isEmpty())
                    return;
                select([&](std::size_t i) {
                    const std::optional<QString> text = cellText(i);
                    return text && text->contains(c.text, Qt::CaseInsensitive);
                });
            } else if constexpr (std::is_same_v<C, Condition::BeginsWith> || std::is_same_v<C, Condition::EndsWith>) {
                const QString wanted = c.text.toLower();
                select([&](std::size_t i) {
                    const std::optional<QString> text = cellText(i);
                    if (!text)
                        return false;
                    const QString lower = text->toLower();
                    return std::is_same_v<C, Condition::BeginsWith> ? lower.startsWith(wanted) : lower.endsWith(wanted);
                });
            } else if constexpr (std::is_same_v<C, Condition::Top> || std::is_same_v<C, Condition::Bottom>) {
                // The limit is the value at the requested place, not a number of cells, so ties
                // are all included. With 9, 7, 7, 5 and a count of 2, the top limit is 7 and three
                // cells match.
                std::vector<double> numbers = numbersOf(values);
                if (numbers.empty())
                    return;
                constexpr bool top = std::is_same_v<C, Condition::Top>;
                std::sort(numbers.begin(), numbers.end(), [](double a, double b) { return top ? a > b : a < b; });
                // Keeps the place between 1 and the number of numeric cells, so the index below
                // stays in range. A count larger than that selects all the numbers.
                const auto place = static_cast<std::size_t>(std::min<qint64>(std::max<qint64>(c.count, 1),
                    static_cast<qint64>(numbers.size())));
                const double threshold = numbers[place - 1];
                select([&](std::size_t i) {
                    return values[i].isNumber()
                        && (top ? values[i].numberValue() >= threshold : values[i].numberValue() <= threshold);
                });
            } else if constexpr (std::is_same_v<C, Condition::When>) {
                select([&](std::size_t i) {
                    const CellPosition position = positions[i];
                    // The formula is written for the first cell of the area and moved by the
                    // distance to each other cell. With a first row of 2, the cell in row 4 of the
                    // same column uses it shifted by 2 rows and 0 columns.
                    const FormulaExpression formula = position.row == firstRow && position.column == firstColumn
                        ? c.formula
                        : c.formula.shifted(position.row - firstRow, position.column - firstColumn);
                    // The book is shared by all cells and rules, so the current cell and the style
                    // are saved here and put back after the evaluation.
                    const FormulaBook::Key savedCurrent = book.current;
                    const std::optional<FormulaNumber::Style> savedStyle = book.style;
                    book.current = FormulaBook::Key{0, position.row, position.column};
                    book.style.reset();
                    // Stays empty when the formula raises a `FormulaError` or gives a range of
                    // more than one value; the cell is then not matched.
                    std::optional<FormulaValue> outcome;
                    try {
                        const FormulaArgument argument = book.evaluate(formula);
                        if (!argument.isRange())
                            outcome = argument.value();
                        else if (argument.range().isSingleValue())
                            outcome = argument.range().values.front().front();
                    } catch (const FormulaError&) {
                    }
                    book.current = savedCurrent;
                    book.style = savedStyle;
                    return outcome && isTruthy(*outcome);
                });
            } else if constexpr (std::is_same_v<C, Condition::Empty>) {
                select([&](std::size_t i) { return values[i].isEmpty(); });
            } else if constexpr (std::is_same_v<C, Condition::NotEmpty>) {
                select([&](std::size_t i) { return values[i].isNumber() || values[i].isText() || values[i].isError(); });
            } else if constexpr (std::is_same_v<C, Condition::Duplicates> || std::is_same_v<C, Condition::Unique>) {
                // Counting needs a full pass before any cell can be judged. The keys are kept by
                // index, including the empty ones, so they still line up with `values`.
                std::vector<std::optional<QString>> keys;
                std::unordered_map<QString, int> counts;
                keys.reserve(values.size());
                for (const FormulaValue& value : values) {
                    keys.push_back(duplicateKey(value));
                    if (keys.back())
                        ++counts[*keys.back()];
                }
                select([&](std::size_t i) {
                    if (!keys[i])
                        return false;
                    const int count = counts[*keys[i]];
                    return std::is_same_v<C, Condition::Duplicates> ? count > 1 : count == 1;
                });
            } else {
                // Handles both average tests. Only numbers enter the average, and the comparison
                // is strict: for 2, 4 and 6 the average is 4, so "above" takes only 6, "below"
                // takes only 2, and the 4 matches neither.
                const std::vector<double> numbers = numbersOf(values);
                if (numbers.empty())
                    return;
                double sum = 0;
                for (double number : numbers)
                    sum += number;
                const double average = sum / static_cast<double>(numbers.size());
                constexpr bool above = std::is_same_v<C, Condition::AboveAverage>;
                select([&](std::size_t i) {
                    return values[i].isNumber() && (above ? values[i].numberValue() > average : values[i].numberValue() < average);
                });
            }
        },
        condition.value);
    return result;
}

// Returns only the cells that received a fill. `tableName`, `anchors` and `spilled` are not used
// for matching directly; they complete the table's own sheet so that formulas can work with it.
std::map<CellPosition, TableHighlight::Fill> TableHighlight::fills(const std::vector<Rule>& rules,
    const std::optional<QString>& tableName, const std::vector<std::vector<QString>>& cells,
    const std::set<CellPosition>& anchors, const std::map<CellPosition, CellPosition>& spilled,
    const std::vector<FormulaSheet>& otherSheets)
{
    std::map<CellPosition, Fill> result;
    if (rules.empty())
        return result;
    FormulaSheet own;
    own.name = tableName;
    own.cells = cells;
    for (const CellPosition& anchor : anchors)
        own.anchors.insert(anchor);
    for (const auto& [anchor, end] : spilled)
        own.spilled.insert_or_assign(anchor, end);
    // The table's own sheet has to come first: `matches` takes its cells from the front sheet and
    // evaluates formulas on sheet 0.
    std::vector<FormulaSheet> sheets{std::move(own)};
    sheets.insert(sheets.end(), otherSheets.begin(), otherSheets.end());
    FormulaBook book(std::move(sheets));

    const auto rowCount = static_cast<qint64>(cells.size());
    qint64 columnCount = 0;
    // Rows can be uneven, so the widest one sets the column count; `rawCell` fills the gaps in
    // shorter rows with empty text.
    for (const auto& row : cells)
        columnCount = std::max(columnCount, static_cast<qint64>(row.size()));

    for (const Rule& rule : rules) {
        const std::vector<CellPosition> positions = rule.area.cells(rowCount, columnCount);
        std::vector<FormulaValue> values;
        values.reserve(positions.size());
        for (const CellPosition& position : positions) {
            QString text = rawCell(cells, position);
            // A pipe inside a table cell is written as `\|`, so it is unescaped before the text is
            // read as a value.
            text.replace(QLatin1String("\\|"), QLatin1String("|"));
            values.push_back(FormulaValue::literal(text));
        }
        if (const auto* scale = std::get_if<Rule::Scale>(&rule.kind)) {
            // A blend needs two ends, so a scale with fewer than two colours paints nothing.
            if (scale->colors.size() < 2)
                continue;
            const std::vector<double> numbers = numbersOf(values);
            if (numbers.empty())
                continue;
            const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
            const double min = *low;
            const double max = *high;
            for (std::size_t i = 0; i < positions.size(); ++i) {
                if (!values[i].isNumber())
                    continue;
                // When all the numbers are equal the range is zero; using 0 avoids dividing by it
                // and gives each cell the first colour.
                const double t = min < max ? (values[i].numberValue() - min) / (max - min) : 0;
                Fill fill;
                // With three colours each half of the range has its own blend, stretched to run
                // from 0 to 1. In a range of 0 to 10, the value 7.5 has `t` 0.75 and lies halfway
                // between the second and third colours. The value 5 gives position 1 of the first
                // blend, which is the second colour itself.
                if (scale->colors.size() >= 3)
                    fill = t <= 0.5 ? Fill(Fill::Blend{scale->colors[0], scale->colors[1], 2 * t})
                                    : Fill(Fill::Blend{scale->colors[1], scale->colors[2], 2 * (t - 0.5)});
                else
                    fill = Fill::Blend{scale->colors[0], scale->colors[1], t};
                result.insert_or_assign(positions[i], fill);
            }
            continue;
        }
        const auto& highlight = std::get<Rule::Highlight>(rule.kind);
        // The area's own first column and row are passed on, since formula conditions are shifted
        // relative to them.
        for (const CellPosition& position :
            matches(highlight.condition, positions, values, rule.area.columns.lower, rule.area.firstRow, book))
            result.insert_or_assign(position, Fill{Fill::Solid{highlight.color}});
    }
    return result;
}

// Gives an empty map when no table can be read at `tableStart` or when the table has no highlight
// rules.
std::map<CellPosition, TableHighlight::Fill> TableHighlight::documentTableFills(const QString& text, qsizetype tableStart)
{
    const auto table = FormulaTable::read(text, TextRange{tableStart, 0});
    if (!table || table->block.highlights.empty())
        return {};
    // Other tables are read from the document only when this one refers to some, which saves going
    // through the text for the rest.
    const std::set<QString> referenced = table->block.referencedTables();
    const std::vector<FormulaSheet> others = referenced.empty() ? std::vector<FormulaSheet>{}
                                                                : FormulaTable::sheets(text, referenced);
    const FormulaSheet sheet = table->sheet();
    // The sheet's anchors and spilled ranges are copied into the ordered containers that `fills`
    // takes as parameters.
    const std::set<CellPosition> anchors(sheet.anchors.begin(), sheet.anchors.end());
    const std::map<CellPosition, CellPosition> spilled(sheet.spilled.begin(), sheet.spilled.end());
    return fills(table->block.highlights, sheet.name, sheet.cells, anchors, spilled, others);
}

} // namespace zav
