/*
 * Translates highlight rules between their one-line text and typed values, and works out which
 * cells and rules an area touches. Rule::parse() cuts a line into keyword, area, condition and
 * colours, then hands the parts to Area::parse(), Condition::parse() and colorNamed(); a part that
 * fails makes the whole rule fail. The text() methods write the forms that the parsers read, so a
 * change to one side needs the same change on the other. Quoting matters throughout: colons and "
 * and " inside double quotes do not split anything. The functions share no mutable state.
 */
#include "tables/TableHighlight.h"

#include "formula/CellReference.h"
#include "formula/FormulaParser.h"
#include "formula/TextScan.h"

#include <QChar>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace zav {

namespace {

// The result is a view, so the string passed in must outlive it; callers that keep the text copy
// it with toString().
QStringView trimmed(QStringView text) { return TextScan::trimmedBlanks(text); }

// An optional sign, then digits only; at least 1.
std::optional<qint64> positiveCount(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Refuses empty text and a sign with nothing after it.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a next digit
        // of 7 gives exactly the largest qint64 and passes, while 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    // A minus sign is accepted while reading but refused here, as is zero.
    if (negative || value < 1)
        return std::nullopt;
    return value;
}

// The inverse of unquoted(), so a search text holding quotes or colons survives being written to a
// rule line and read back.
QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// A value of at least two characters inside double quotes loses them, doubled quotes inside
// becoming single; anything else is taken as it is.
QString unquoted(QStringView value)
{
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"')) {
        QString inner = value.mid(1, value.size() - 2).toString();
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
        return inner;
    }
    return value.toString();
}

// Reads the bare column that ends an open area, with or without a leading "$".
std::optional<qint64> readColumn(QStringView text)
{
    if (text.startsWith(QLatin1Char('$')))
        text = text.mid(1);
    return columnIndex(text);
}

const std::array<std::pair<FormulaOperator, const char*>, 6>& comparisonPrefixes()
{
    // Longer operators first so ">=" is not read as ">" followed by "=".
    static const std::array<std::pair<FormulaOperator, const char*>, 6> prefixes{{
        {FormulaOperator::greaterOrEqual, ">="},
        {FormulaOperator::lessOrEqual, "<="},
        {FormulaOperator::notEqual, "<>"},
        {FormulaOperator::greater, ">"},
        {FormulaOperator::less, "<"},
        {FormulaOperator::equal, "="},
    }};
    return prefixes;
}

} // namespace

// MARK: Areas

QString TableHighlight::Area::text() const
{
    // Rows are written counting from 1, so grid row 1, the first below the header, appears as 2.
    // Columns 1 to 2 with rows 1 to 4 give "B2:C5", and without a last row "B2:C".
    QString result = columnLetters(columns.lower) + QString::number(firstRow + 1);
    // Only a closed area of one cell is shortened to a single reference. An open area of one
    // column must keep its second half, as in "B2:B", or it would read back as one cell.
    if (columns.lower == columns.upper && lastRow && *lastRow == firstRow)
        return result;
    result += QLatin1Char(':') + columnLetters(columns.upper);
    if (lastRow)
        result += QString::number(*lastRow + 1);
    return result;
}

std::optional<TableHighlight::Area> TableHighlight::Area::parse(QStringView text)
{
    const QList<QStringView> pieces = text.split(QLatin1Char(':'));
    if (pieces.isEmpty() || pieces.size() > 2)
        return std::nullopt;
    const std::optional<CellPosition> first = parseCellPosition(pieces[0]);
    // Row 0 is the header, which a rule may not start on.
    if (!first || first->row < 1)
        return std::nullopt;
    if (pieces.size() == 1)
        return Area{{first->column, first->column}, first->row, first->row};
    // The second half is tried as a full cell first; only when that fails is it read as a bare
    // column, which leaves the area open at the bottom. Corners in reverse order are refused, not
    // swapped.
    if (const std::optional<CellPosition> second = parseCellPosition(pieces[1])) {
        if (second->row < first->row || second->column < first->column)
            return std::nullopt;
        return Area{{first->column, second->column}, first->row, second->row};
    }
    const std::optional<qint64> column = readColumn(pieces[1]);
    if (!column || *column < first->column)
        return std::nullopt;
    return Area{{first->column, *column}, first->row, std::nullopt};
}

std::vector<CellPosition> TableHighlight::Area::cells(qint64 rowCount, qint64 columnCount) const
{
    // Clips the area to the table as it is now, and an absent last row becomes the table's last
    // row. "B2:C" in a table of 4 rows and 2 columns covers rows 1 to 3 of column 1, so three
    // cells.
    const qint64 last = std::min(lastRow.value_or(rowCount - 1), rowCount - 1);
    const qint64 lastColumn = std::min(columns.upper, columnCount - 1);
    std::vector<CellPosition> result;
    // Must come before reserve(): an area wholly outside the table would make a factor zero or
    // negative, and a negative product would turn into a huge size.
    if (lastColumn < columns.lower || last < firstRow || firstRow < 0 || columns.lower < 0)
        return result;
    result.reserve(static_cast<std::size_t>((last - firstRow + 1) * (lastColumn - columns.lower + 1)));
    for (qint64 row = firstRow; row <= last; ++row)
        for (qint64 column = columns.lower; column <= lastColumn; ++column)
            result.push_back({row, column});
    return result;
}

TableHighlight::Area TableHighlight::Area::forSelection(
    const std::optional<std::pair<CellPosition, CellPosition>>& selection, qint64 rowCount, qint64 columnCount)
{
    // With no selection the rule covers every column of all rows below the header; the max keeps
    // the column at 0 for a table without columns.
    if (!selection)
        return Area{{0, std::max<qint64>(columnCount - 1, 0)}, 1, std::nullopt};
    const auto& [anchor, head] = *selection;
    const qint64 top = std::min(anchor.row, head.row);
    const qint64 bottom = std::max(anchor.row, head.row);
    const qint64 left = std::min(anchor.column, head.column);
    const qint64 right = std::max(anchor.column, head.column);
    // The header is cut off the selection. If only the header was selected, both bounds become 1,
    // the first body row.
    const qint64 firstRow = std::max<qint64>(top, 1);
    const qint64 lastRow = std::max(firstRow, bottom);
    Area area{{left, right}, firstRow, lastRow};
    // A selection of several rows that reaches the bottom is left open, so rows added later are
    // covered too. In a table of 5 rows, selecting rows 2 to 4 opens the area, while selecting row
    // 4 alone stays a single row.
    if (lastRow >= rowCount - 1 && lastRow > firstRow)
        area.lastRow.reset();
    return area;
}

// MARK: Conditions

QString TableHighlight::Condition::text() const
{
    // The last else stands for BelowAverage, so a type added to Value needs its own branch above
    // it; without one it would be written as "below average".
    return std::visit(
        [](const auto& c) -> QString {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Compare>)
                return formulaOperatorText(c.op) + QLatin1Char(' ') + c.operand;
            else if constexpr (std::is_same_v<C, Between>)
                return QStringLiteral("between ") + c.low + QStringLiteral(" and ") + c.high;
            else if constexpr (std::is_same_v<C, Contains>)
                return QStringLiteral("text contains ") + quoted(c.text);
            else if constexpr (std::is_same_v<C, BeginsWith>)
                return QStringLiteral("text begins with ") + quoted(c.text);
            else if constexpr (std::is_same_v<C, EndsWith>)
                return QStringLiteral("text ends with ") + quoted(c.text);
            else if constexpr (std::is_same_v<C, Top>)
                return QStringLiteral("top ") + QString::number(c.count);
            else if constexpr (std::is_same_v<C, Bottom>)
                return QStringLiteral("bottom ") + QString::number(c.count);
            else if constexpr (std::is_same_v<C, When>)
                return QStringLiteral("when =") + c.formula.text(0);
            else if constexpr (std::is_same_v<C, Empty>)
                return QStringLiteral("empty");
            else if constexpr (std::is_same_v<C, NotEmpty>)
                return QStringLiteral("not empty");
            else if constexpr (std::is_same_v<C, Duplicates>)
                return QStringLiteral("duplicates");
            else if constexpr (std::is_same_v<C, Unique>)
                return QStringLiteral("unique");
            else if constexpr (std::is_same_v<C, AboveAverage>)
                return QStringLiteral("above average");
            else
                return QStringLiteral("below average");
        },
        value);
}

std::optional<TableHighlight::Condition> TableHighlight::Condition::parse(const QString& input)
{
    const QStringView text = trimmed(input);
    // The lower-case copy is used only to recognise keywords. Operands are cut from the original
    // text, so their case is kept.
    const QString lower = text.toString().toLower();
    if (lower == QLatin1String("empty"))
        return Condition{Empty{}};
    if (lower == QLatin1String("not empty"))
        return Condition{NotEmpty{}};
    if (lower == QLatin1String("duplicates"))
        return Condition{Duplicates{}};
    if (lower == QLatin1String("unique"))
        return Condition{Unique{}};
    if (lower == QLatin1String("above average"))
        return Condition{AboveAverage{}};
    if (lower == QLatin1String("below average"))
        return Condition{BelowAverage{}};

    if (lower.startsWith(QLatin1String("when"))) {
        // The text after the keyword goes to the parser together with the "=" that text() writes.
        const FormulaExpression formula = FormulaParser::parse(trimmed(text.mid(4)));
        if (formula.kind() == FormulaExpression::Kind::invalid)
            return std::nullopt;
        return Condition{When{formula}};
    }
    // The trailing blank is part of the keyword, so "top10" does not match. Once a keyword
    // matches, a bad count fails the parse instead of trying the later forms.
    for (const auto& [keyword, isTop] : {std::pair{QLatin1String("top "), true}, std::pair{QLatin1String("bottom "), false}}) {
        if (!lower.startsWith(keyword))
            continue;
        const std::optional<qint64> count = positiveCount(trimmed(text.mid(keyword.size())));
        if (!count)
            return std::nullopt;
        return isTop ? Condition{Top{*count}} : Condition{Bottom{*count}};
    }
    if (lower.startsWith(QLatin1String("between "))) {
        // Quotes protect the separator: between "a and b" and "c" gives exactly two pieces. The
        // pieces keep their quotes.
        const std::vector<QString> pieces = splitOutsideQuotes(trimmed(text.mid(8)), QStringLiteral(" and "));
        if (pieces.size() != 2 || pieces[0].isEmpty() || pieces[1].isEmpty())
            return std::nullopt;
        return Condition{Between{pieces[0], pieces[1]}};
    }

    // The word "text" is optional on input, although text() always writes it.
    QStringView rest = text;
    if (lower.startsWith(QLatin1String("text ")))
        rest = trimmed(text.mid(5));
    const QString restLower = rest.toString().toLower();
    const std::array<QLatin1String, 3> textTests{
        QLatin1String("contains "), QLatin1String("begins with "), QLatin1String("ends with ")};
    // The index selects the condition type below, so the order of textTests and of these branches
    // must stay the same.
    for (std::size_t i = 0; i < textTests.size(); ++i) {
        if (!restLower.startsWith(textTests[i]))
            continue;
        const QString value = unquoted(trimmed(rest.mid(textTests[i].size())));
        if (i == 0)
            return Condition{Contains{value}};
        if (i == 1)
            return Condition{BeginsWith{value}};
        return Condition{EndsWith{value}};
    }

    // The first matching prefix wins, which makes the order in comparisonPrefixes() matter: ">=
    // 10" gives greaterOrEqual with the operand "10".
    for (const auto& [op, prefix] : comparisonPrefixes()) {
        const QLatin1String operatorText(prefix);
        if (!text.startsWith(operatorText))
            continue;
        const QStringView operand = trimmed(text.mid(operatorText.size()));
        if (operand.isEmpty())
            return std::nullopt;
        return Condition{Compare{op, operand.toString()}};
    }
    return std::nullopt;
}

// MARK: Rules

QString TableHighlight::Rule::text() const
{
    if (const auto* highlight = std::get_if<Highlight>(&kind))
        return QStringLiteral("highlight ") + area.text() + QLatin1Char(' ') + highlight->condition.text()
            + QStringLiteral(" : ") + colorName(highlight->color);
    QStringList names;
    // Kind has just two alternatives, so after the failed get_if the value must be a Scale.
    for (Color color : std::get<Scale>(kind).colors)
        names.append(colorName(color));
    return QStringLiteral("scale ") + area.text() + QStringLiteral(" : ") + names.join(QStringLiteral(" .. "));
}

std::optional<TableHighlight::Rule> TableHighlight::Rule::parse(const QString& input)
{
    const QStringView line = trimmed(input);
    const QString lower = line.toString().toLower();
    bool isScale = false;
    qsizetype keywordLength = 0;
    if (lower.startsWith(QLatin1String("scale "))) {
        isScale = true;
        // The length leaves out the blank after the keyword; trimming removes it later.
        keywordLength = 5;
    } else if (lower.startsWith(QLatin1String("highlight "))) {
        keywordLength = 9;
    } else {
        return std::nullopt;
    }
    const QStringView rest = line.mid(keywordLength);
    // The area and a formula may contain colons of their own, so the last unquoted one marks the
    // colours: "B2:C5 > 10 : x" splits before x.
    const std::optional<qsizetype> colon = colourSeparator(rest);
    if (!colon)
        return std::nullopt;
    const QStringView left = trimmed(rest.left(*colon));
    const QString right = trimmed(rest.mid(*colon + 1)).toString().toLower();

    // The area ends at the first whitespace, so it cannot contain blanks; what follows is the
    // condition.
    qsizetype areaEnd = 0;
    while (areaEnd < left.size() && !left.at(areaEnd).isSpace())
        ++areaEnd;
    const std::optional<Area> area = Area::parse(left.left(areaEnd));
    if (!area)
        return std::nullopt;
    const QStringView conditionText = trimmed(left.mid(areaEnd));

    if (isScale) {
        // A scale shades by value and takes no condition, so extra text after its area makes the
        // line invalid.
        if (!conditionText.isEmpty())
            return std::nullopt;
        Scale scale;
        for (const QString& piece : right.split(QStringLiteral(".."))) {
            const std::optional<Color> color = colorNamed(trimmed(piece));
            if (!color)
                return std::nullopt;
            scale.colors.push_back(*color);
        }
        // Two colours are the low and high ends, and a third sits between them; one or four are
        // refused.
        if (scale.colors.size() < 2 || scale.colors.size() > 3)
            return std::nullopt;
        return Rule{*area, scale};
    }
    const std::optional<Color> color = colorNamed(right);
    if (!color)
        return std::nullopt;
    std::optional<Condition> condition = Condition::parse(conditionText.toString());
    if (!condition)
        return std::nullopt;
    return Rule{*area, Highlight{std::move(*condition), *color}};
}

std::vector<std::size_t> TableHighlight::Rule::indicesOverlapping(const std::vector<Rule>& rules, const Area& a)
{
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Area& b = rules[i].area;
        // Two areas overlap when their column ranges and their row ranges both meet, with bounds
        // inclusive. An absent last row counts as endless: rows 1 to 3 meet an area open from row
        // 3, but not one covering rows 4 to 5.
        if (b.columns.lower <= a.columns.upper && a.columns.lower <= b.columns.upper
            && (!a.lastRow || *a.lastRow >= b.firstRow) && (!b.lastRow || *b.lastRow >= a.firstRow))
            result.push_back(i);
    }
    return result;
}

// MARK: Text helpers

std::optional<qsizetype> TableHighlight::colourSeparator(QStringView text)
{
    std::optional<qsizetype> found;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A doubled quote flips the flag twice and so leaves the state unchanged. The loop runs on
        // to the end because a later colon replaces an earlier one.
        if (text.at(i) == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && text.at(i) == QLatin1Char(':'))
            found = i;
    }
    return found;
}

std::vector<QString> TableHighlight::splitOutsideQuotes(QStringView text, const QString& separator)
{
    std::vector<QString> pieces;
    QString current;
    bool inQuotes = false;
    qsizetype i = 0;
    while (i < text.size()) {
        // An empty separator would match everywhere without advancing i, so the loop would not
        // end; the check makes the text come back as one piece.
        if (!inQuotes && !separator.isEmpty()
            && text.mid(i, separator.size()).compare(separator, Qt::CaseInsensitive) == 0) {
            pieces.push_back(trimmed(current).toString());
            current.clear();
            i += separator.size();
            continue;
        }
        const QChar c = text.at(i);
        current += c;
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        ++i;
    }
    // The rest after the last separator is added even when empty, so the result has one piece more
    // than there were separators. Condition::parse() therefore checks for empty pieces itself.
    pieces.push_back(trimmed(current).toString());
    return pieces;
}

} // namespace zav
