/*
 * Turns a highlight rule into flat, editable fields and turns those fields back into a rule. A
 * static table indexed by the enum value supplies the raw name, title and group flag of a test,
 * while a separate switch maps the comparison tests to formula operators. The constructor unpacks
 * a rule, stripping the quotes from comparison operands but keeping the written form beside them.
 * `rule()` goes the other way: it trims and checks the texts, restores or adds quotes, builds the
 * condition, and returns a highlight only when its text parses back to an equal rule.
 */
#include "tables/TableHighlightDraft.h"

#include "formula/FormulaValue.h"

#include <QCoreApplication>

namespace zav {

namespace {

using Test = TableHighlightDraft::Test;
using Condition = TableHighlight::Condition;

// Strips tabs and Unicode space separators from both ends; line breaks are not in that set and
// stay. Text made only of blanks comes back empty, which `rule()` then treats as no input.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Removes one pair of enclosing quotes and halves the doubled quotes inside, so `"a""b"` becomes
// `a"b`. The size check keeps a lone quote from counting as both the opening and the closing one.
// Text without the pair is returned unchanged.
QString unquoted(const QString& operand)
{
    if (operand.size() >= 2 && operand.startsWith(QLatin1Char('"')) && operand.endsWith(QLatin1Char('"'))) {
        QString inner = operand.mid(1, operand.size() - 2);
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
        return inner;
    }
    return operand;
}

// A number stays as typed; anything else is compared as text, so it goes in quotes.
QString comparisonOperand(const QString& value)
{
    if (FormulaValue::literal(value).isNumber())
        return value;
    QString inner = value;
    // Doubling inner quotes is the inverse of `unquoted`: `a"b` is written as `"a""b"` and reads
    // back as `a"b`.
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Accepts an optional sign followed by ASCII digits and returns the number only when it is at
// least 1. So `+5` gives 5, while `0`, `-3`, `2.5` and `5 items` give nothing.
std::optional<qint64> wholeCount(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    // Catches both empty text and a sign with no digits after it.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < QLatin1Char('0') || text.at(j) > QLatin1Char('9'))
            return std::nullopt;
    // The characters are already checked, so the conversion can fail only when the number does not
    // fit in 64 bits.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

struct TestInfo {
    Test test;
    const char* rawValue;
    const char* title;
    bool startsGroup;
};

// The rows must stay in the order of the `Test` enum, because `infoOf` uses the enum value as the
// index. The same order is the menu order that `allTests` returns, so moving a row means moving
// the enumerator too.
const std::array<TestInfo, 20>& testInfo()
{
    static const std::array<TestInfo, 20> info{{
        {Test::greater, "greater", QT_TRANSLATE_NOOP("TableHighlightDraft", "Greater than"), false},
        {Test::greaterOrEqual, "greaterOrEqual", QT_TRANSLATE_NOOP("TableHighlightDraft", "Greater than or equal to"), false},
        {Test::less, "less", QT_TRANSLATE_NOOP("TableHighlightDraft", "Less than"), false},
        {Test::lessOrEqual, "lessOrEqual", QT_TRANSLATE_NOOP("TableHighlightDraft", "Less than or equal to"), false},
        {Test::equal, "equal", QT_TRANSLATE_NOOP("TableHighlightDraft", "Equal to"), false},
        {Test::notEqual, "notEqual", QT_TRANSLATE_NOOP("TableHighlightDraft", "Not equal to"), false},
        {Test::between, "between", QT_TRANSLATE_NOOP("TableHighlightDraft", "Between"), false},
        {Test::contains, "contains", QT_TRANSLATE_NOOP("TableHighlightDraft", "Text contains"), true},
        {Test::beginsWith, "beginsWith", QT_TRANSLATE_NOOP("TableHighlightDraft", "Text begins with"), false},
        {Test::endsWith, "endsWith", QT_TRANSLATE_NOOP("TableHighlightDraft", "Text ends with"), false},
        {Test::empty, "empty", QT_TRANSLATE_NOOP("TableHighlightDraft", "Is empty"), true},
        {Test::notEmpty, "notEmpty", QT_TRANSLATE_NOOP("TableHighlightDraft", "Is not empty"), false},
        {Test::duplicates, "duplicates", QT_TRANSLATE_NOOP("TableHighlightDraft", "Duplicate values"), true},
        {Test::unique, "unique", QT_TRANSLATE_NOOP("TableHighlightDraft", "Unique values"), false},
        {Test::top, "top", QT_TRANSLATE_NOOP("TableHighlightDraft", "Top"), true},
        {Test::bottom, "bottom", QT_TRANSLATE_NOOP("TableHighlightDraft", "Bottom"), false},
        {Test::aboveAverage, "aboveAverage", QT_TRANSLATE_NOOP("TableHighlightDraft", "Above average"), false},
        {Test::belowAverage, "belowAverage", QT_TRANSLATE_NOOP("TableHighlightDraft", "Below average"), false},
        {Test::formula, "formula", QT_TRANSLATE_NOOP("TableHighlightDraft", "Formula is true"), true},
        {Test::scale, "scale", QT_TRANSLATE_NOOP("TableHighlightDraft", "Color scale"), true},
    }};
    return info;
}

// Indexes without a range check, so a new enumerator needs its row in the table before it can be
// looked up.
const TestInfo& infoOf(Test test)
{
    return testInfo()[static_cast<std::size_t>(test)];
}

} // namespace

const std::array<Test, 20>& TableHighlightDraft::allTests()
{
    static const std::array<Test, 20> tests = [] {
        std::array<Test, 20> result{};
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = testInfo()[i].test;
        return result;
    }();
    return tests;
}

QString TableHighlightDraft::rawValue(Test test)
{
    return QString::fromLatin1(infoOf(test).rawValue);
}

// The match is exact and case-sensitive; an unknown name gives nothing rather than a default test.
std::optional<Test> TableHighlightDraft::testNamed(const QString& rawValue)
{
    for (const TestInfo& info : testInfo())
        if (rawValue == QLatin1String(info.rawValue))
            return info.test;
    return std::nullopt;
}

QString TableHighlightDraft::title(Test test)
{
    // The context string has to equal the one in the `QT_TRANSLATE_NOOP` entries, or the
    // translation is not found and the English title is shown.
    return QCoreApplication::translate("TableHighlightDraft", infoOf(test).title);
}

bool TableHighlightDraft::startsGroup(Test test)
{
    return infoOf(test).startsGroup;
}

// An empty result also serves as the answer to "is this a comparison?": the constructor and
// `rule()` both rely on it to tell these tests from the others.
std::optional<FormulaOperator> TableHighlightDraft::comparisonOperator(Test test)
{
    switch (test) {
    case Test::greater:
        return FormulaOperator::greater;
    case Test::greaterOrEqual:
        return FormulaOperator::greaterOrEqual;
    case Test::less:
        return FormulaOperator::less;
    case Test::lessOrEqual:
        return FormulaOperator::lessOrEqual;
    case Test::equal:
        return FormulaOperator::equal;
    case Test::notEqual:
        return FormulaOperator::notEqual;
    default:
        return std::nullopt;
    }
}

TableHighlightDraft::TableHighlightDraft(const TableHighlight::Rule& rule)
    : area(rule.area.text())
{
    // A scale fills only the colour fields. The first and last colours become the ends, and a
    // middle is set only for exactly three colours.
    if (const auto* scale = std::get_if<TableHighlight::Rule::Scale>(&rule.kind)) {
        if (!scale->colors.empty()) {
            low = scale->colors.front();
            high = scale->colors.back();
            if (scale->colors.size() == 3)
                middle = scale->colors[1];
        }
        // `test` still has its default, `Test::scale`, so it needs no assignment here.
        return;
    }
    const auto& highlight = std::get<TableHighlight::Rule::Highlight>(rule.kind);
    color = highlight.color;
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Condition::Compare>) {
                test = Test::equal;
                // Finds the test by searching the operator mapping backwards. An empty optional
                // never equals an operator, so the tests that are not comparisons are passed over.
                for (Test candidate : allTests())
                    if (comparisonOperator(candidate) == c.op) {
                        test = candidate;
                        break;
                    }
                // The form shows the operand without quotes, which loses the difference between
                // the text `"5"` and the number `5`. The written form is kept so that `rule()` can
                // restore it.
                first = unquoted(c.operand);
                writtenFirst = c.operand;
            } else if constexpr (std::is_same_v<C, Condition::Between>) {
                test = Test::between;
                first = unquoted(c.low);
                second = unquoted(c.high);
                writtenFirst = c.low;
                writtenSecond = c.high;
            } else if constexpr (std::is_same_v<C, Condition::Contains>) {
                test = Test::contains;
                // Text conditions hold plain text rather than an operand, so there are no quotes
                // to strip and no written form to remember.
                first = c.text;
            } else if constexpr (std::is_same_v<C, Condition::BeginsWith>) {
                test = Test::beginsWith;
                first = c.text;
            } else if constexpr (std::is_same_v<C, Condition::EndsWith>) {
                test = Test::endsWith;
                first = c.text;
            } else if constexpr (std::is_same_v<C, Condition::Top>) {
                test = Test::top;
                first = QString::number(c.count);
            } else if constexpr (std::is_same_v<C, Condition::Bottom>) {
                test = Test::bottom;
                first = QString::number(c.count);
            } else if constexpr (std::is_same_v<C, Condition::When>) {
                test = Test::formula;
                // The equals sign is added for display; `rule()` accepts the formula with or
                // without it.
                first = QLatin1Char('=') + c.formula.text(0);
            } else if constexpr (std::is_same_v<C, Condition::Empty>) {
                test = Test::empty;
            } else if constexpr (std::is_same_v<C, Condition::NotEmpty>) {
                test = Test::notEmpty;
            } else if constexpr (std::is_same_v<C, Condition::Duplicates>) {
                test = Test::duplicates;
            } else if constexpr (std::is_same_v<C, Condition::Unique>) {
                test = Test::unique;
            } else if constexpr (std::is_same_v<C, Condition::AboveAverage>) {
                test = Test::aboveAverage;
            } else {
                // Reached by elimination, so a new condition type without its own branch would
                // silently become this test.
                test = Test::belowAverage;
            }
        },
        highlight.condition.value);
}

// Works in stages: parse the area, prepare the operands, reject missing input, then build the
// scale or the condition. A failure at any stage gives an empty result with no reason attached.
std::optional<TableHighlight::Rule> TableHighlightDraft::rule() const
{
    const std::optional<TableHighlight::Area> parsedArea = TableHighlight::Area::parse(trimmedBlanks(area));
    if (!parsedArea)
        return std::nullopt;
    const QString value = trimmedBlanks(first);
    const QString upper = trimmedBlanks(second);
    // The untrimmed field is compared with the unquoted original. For a rule written with `"5"`,
    // an untouched `5` goes back as the text `"5"`; once edited to `6` it goes through
    // `comparisonOperand` and becomes the number `6`.
    const bool firstAsWritten = !writtenFirst.isEmpty() && first == unquoted(writtenFirst);
    const bool secondAsWritten = !writtenSecond.isEmpty() && second == unquoted(writtenSecond);
    const QString firstOperand = firstAsWritten ? writtenFirst : comparisonOperand(value);
    const QString secondOperand = secondAsWritten ? writtenSecond : comparisonOperand(upper);
    const bool needsValue = test != Test::empty && test != Test::notEmpty && test != Test::duplicates
        && test != Test::unique && test != Test::aboveAverage && test != Test::belowAverage && test != Test::scale;
    const bool comparesOperands = comparisonOperator(test).has_value() || test == Test::between;
    // An empty value is normally missing input. The exception is a comparison whose rule was
    // written with `""`: its field is empty yet unchanged, so the empty text is a real operand.
    if (needsValue && value.isEmpty() && !(comparesOperands && firstAsWritten))
        return std::nullopt;
    if (test == Test::between && upper.isEmpty() && !secondAsWritten)
        return std::nullopt;

    // A scale has no condition, so it returns before one is built and does not go through the
    // read-back check below.
    if (test == Test::scale) {
        TableHighlight::Rule::Scale scale{{low}};
        if (middle)
            scale.colors.push_back(*middle);
        scale.colors.push_back(high);
        return TableHighlight::Rule{*parsedArea, scale};
    }

    Condition condition;
    if (const std::optional<FormulaOperator> op = comparisonOperator(test)) {
        condition.value = Condition::Compare{*op, firstOperand};
    } else {
        switch (test) {
        case Test::between:
            condition.value = Condition::Between{firstOperand, secondOperand};
            break;
        case Test::contains:
            condition.value = Condition::Contains{value};
            break;
        case Test::beginsWith:
            condition.value = Condition::BeginsWith{value};
            break;
        case Test::endsWith:
            condition.value = Condition::EndsWith{value};
            break;
        case Test::empty:
            condition.value = Condition::Empty{};
            break;
        case Test::notEmpty:
            condition.value = Condition::NotEmpty{};
            break;
        case Test::duplicates:
            condition.value = Condition::Duplicates{};
            break;
        case Test::unique:
            condition.value = Condition::Unique{};
            break;
        case Test::aboveAverage:
            condition.value = Condition::AboveAverage{};
            break;
        case Test::belowAverage:
            condition.value = Condition::BelowAverage{};
            break;
        case Test::top:
        case Test::bottom: {
            // The field is free text, so the count is checked here; anything but a positive whole
            // number makes the draft invalid.
            const std::optional<qint64> count = wholeCount(value);
            if (!count)
                return std::nullopt;
            condition.value = test == Test::top ? Condition::Value{Condition::Top{*count}}
                                                : Condition::Value{Condition::Bottom{*count}};
            break;
        }
        case Test::formula: {
            const QString formula = value.startsWith(QLatin1Char('=')) ? value : QLatin1Char('=') + value;
            // The formula is parsed through the written condition syntax, so both `A1>2` and
            // `=A1>2` are parsed as `when =A1>2`.
            std::optional<Condition> parsed = Condition::parse(QStringLiteral("when ") + formula);
            if (!parsed)
                return std::nullopt;
            condition = std::move(*parsed);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    TableHighlight::Rule rule{*parsedArea, TableHighlight::Rule::Highlight{std::move(condition), color}};
    // Writing the rule and parsing it again catches texts that the written syntax cannot carry,
    // such as one that would be read as a different condition. Without this, a rule could change
    // when it is saved and loaded.
    const std::optional<TableHighlight::Rule> readBack = TableHighlight::Rule::parse(rule.text());
    if (!readBack || !(*readBack == rule))
        return std::nullopt;
    return rule;
}

} // namespace zav
