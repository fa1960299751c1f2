// The call interface, the argument readers, the special forms and the numeric, aggregate and
// logical functions.
#include "formula/FormulaFunctions.h"

#include "formula/FormulaBook.h"
#include "formula/FormulaFunctionTables.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace zav::FormulaFunctions {

namespace {


QSet<QString> nameSet(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* n : names)
        set.insert(QString::fromLatin1(n));
    return set;
}

// Marks an argument the optional readers treat as left out. A range never qualifies, even if its
// cells hold empty text.
bool isEmptyTextValue(const FormulaArgument& a)
{
    return !a.isRange() && a.value().isText() && a.value().textValue().isEmpty();
}

enum class Rounding { nearest, up, down };

// x rounded at `digits` decimals (negative: left of the point), from the decimal the number
// shows as (its shortest round-trip digits), so 1.005 rounds to 1.01 and no product x * 10^d
// loses digits on the way. Rounding up never gives less than x in magnitude, rounding down
// never more; digits beyond what x holds leave it unchanged.
double roundDecimal(double x, qint64 digits, Rounding mode)
{
    // Zero has no leading digit to count from, and infinities and not-a-number have no digits at
    // all.
    if (x == 0 || !std::isfinite(x))
        return x;
    // The shortest scientific form of a double takes at most 24 characters, so the buffer can't
    // run out.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const bool negative = text.front() == '-';
    const std::size_t exponentAt = text.find('e');
    // The digits without sign and point: 1.005 is written as 1.005e+00 and gives "1005" with
    // exponent 0.
    std::string mantissa;
    for (const char c : text.substr(negative ? 1 : 0, exponentAt - (negative ? 1 : 0)))
        if (c != '.')
            mantissa.push_back(c);
    int exponent = 0;
    // from_chars reads a minus sign but rejects a plus, so a plus is stepped over.
    std::from_chars(text.data() + exponentAt + 1 + (text[exponentAt + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exponent);
    // The first digit stands at 10^exponent; the kept ones run down to 10^-digits.
    digits = std::clamp<qint64>(digits, -2000, 2000);
    // How many leading digits survive. For 1.005 at 2 decimals that is 0 + 1 + 2 = 3 of four:
    // "100" is kept, the cut 5 raises it to "101", and 101e-2 reads back as 1.01.
    const qint64 kept = exponent + 1 + digits;
    if (kept >= static_cast<qint64>(mantissa.size()))
        return x;
    // With no digit kept the result starts empty and an increment can still create one: 0.05 at 1
    // decimal keeps 0 digits, the 5 inserts a "1", and the answer is 0.1.
    std::string result = kept > 0 ? mantissa.substr(0, static_cast<std::size_t>(kept)) : std::string();
    bool increment = false;
    if (mode == Rounding::nearest)
        increment = kept >= 0 && mantissa[static_cast<std::size_t>(kept)] >= '5';
    else if (mode == Rounding::up)
        increment = mantissa.find_first_not_of('0', static_cast<std::size_t>(std::max<qint64>(kept, 0))) != std::string::npos;
    if (increment) {
        // Carries through trailing nines: 9.99 at 1 decimal keeps "99", which becomes "00" and
        // then "100" with the new leading digit, read as 100e-1 = 10.
        std::size_t i = result.size();
        while (i > 0 && result[i - 1] == '9')
            result[--i] = '0';
        if (i == 0)
            result.insert(result.begin(), '1');
        else
            ++result[i - 1];
    }
    // Everything was cut away. Returning a plain 0 also avoids a negative zero for something like
    // -0.04 at 1 decimal.
    if (result.empty() || result.find_first_not_of('0') == std::string::npos)
        return 0;
    // The digits form a whole number scaled by 10^-digits, so the only binary rounding happens
    // once, in from_chars.
    const std::string decimal = (negative ? "-" : "") + result + "e" + std::to_string(-digits);
    double y = 0;
    const auto read = std::from_chars(decimal.data(), decimal.data() + decimal.size(), y);
    // from_chars leaves y untouched on overflow, so the infinity is set by hand. Rounding 1 up at
    // -400 digits gets here, as 1e400 fits no double.
    if (read.ec == std::errc::result_out_of_range)
        return negative ? -HUGE_VAL : HUGE_VAL;
    return y;
}

// The count is checked before a[0] is read. Any name other than ROUND and ROUNDUP rounds down, so
// callers must pass just the three rounding names.
FormulaValue roundNumber(const QString& name, const Arguments& a)
{
    requireCount(a, 1, 2);
    const double x = argumentNumber(a[0]);
    const qint64 d = optionalInteger(a, 1, 0);
    const Rounding mode = name == u"ROUND" ? Rounding::nearest : (name == u"ROUNDUP" ? Rounding::up : Rounding::down);
    return FormulaValue::number(roundDecimal(x, d, mode));
}

// Gathers the truth values first and combines them afterwards, so an error in a later cell still
// ends the formula when an earlier value has settled the answer. Text and empty cells inside a
// range are skipped, while a direct argument must convert through asBool().
FormulaValue truthList(bool all, const Arguments& a)
{
    std::vector<bool> collected;
    for (const auto& argument : a) {
        if (argument.isRange()) {
            for (const auto& row : argument.range().values) {
                for (const auto& v : row) {
                    if (v.isNumber())
                        collected.push_back(v.numberValue() != 0 || std::isnan(v.numberValue()));
                    else if (v.isBool())
                        collected.push_back(v.boolValue());
                    else if (v.isError())
                        throw v.errorValue();
                }
            }
        } else {
            collected.push_back(argument.value().asBool());
        }
    }
    // With nothing to judge, such as a range of text only, there is no answer to give.
    if (collected.empty())
        fail(FormulaError::value);
    // Starts from the value that changes nothing: true when all must hold, false when one is
    // enough.
    bool result = all;
    for (const bool b : collected)
        result = all ? (result && b) : (result || b);
    return FormulaValue::boolean(result);
}

// Picks the function by name. The aggregates that go through numbers() share its rules for text,
// booleans and errors; COUNT, COUNTA and COUNTBLANK look at the values themselves, so an error
// inside a range doesn't end them.
FormulaValue numeric(const QString& name, const Arguments& a)
{
    if (name == u"SUM") {
        double total = 0;
        for (const double x : numbers(a))
            total += x;
        return FormulaValue::number(total);
    }
    if (name == u"PRODUCT") {
        const auto xs = numbers(a);
        // Without numbers the product is 0, not the 1 that the loop starts from.
        if (xs.empty())
            return FormulaValue::number(0);
        double product = 1;
        for (const double x : xs)
            product *= x;
        return FormulaValue::number(product);
    }
    if (name == u"AVERAGE") {
        const auto xs = numbers(a);
        // Caught here because 0 / 0 would give a not-a-number value instead of an error.
        if (xs.empty())
            fail(FormulaError::divisionByZero);
        double total = 0;
        for (const double x : xs)
            total += x;
        return FormulaValue::number(total / static_cast<double>(xs.size()));
    }
    if (name == u"MIN" || name == u"MAX") {
        const auto xs = numbers(a);
        // An empty list has no front(), so the answer is fixed at 0.
        if (xs.empty())
            return FormulaValue::number(0);
        double best = xs.front();
        for (const double x : xs) {
            // A not-a-number never wins over a number, whatever its place.
            if (std::isnan(best) || (name == u"MIN" ? x < best : x > best))
                best = x;
        }
        return FormulaValue::number(best);
    }
    // Text that reads as a number counts only when given directly: "5" as an argument adds one, a
    // cell holding the text 5 in a range adds none.
    if (name == u"COUNT") {
        qint64 count = 0;
        for (const auto& argument : a) {
            if (argument.isRange()) {
                for (const auto& row : argument.range().values)
                    for (const auto& v : row)
                        count += v.isNumber() ? 1 : 0;
            } else {
                const auto& v = argument.value();
                if (v.isNumber() || (v.isText() && FormulaNumber::parse(v.textValue())))
                    ++count;
            }
        }
        return FormulaValue::number(static_cast<double>(count));
    }
    // Anything not empty counts, including errors and empty text. COUNTBLANK below also accepts
    // empty text, so such a cell is counted by both.
    if (name == u"COUNTA") {
        qint64 count = 0;
        for (const auto& argument : a)
            for (const auto& v : argument.values())
                count += v.isEmpty() ? 0 : 1;
        return FormulaValue::number(static_cast<double>(count));
    }
    if (name == u"COUNTBLANK") {
        requireCount(a, 1, 1);
        qint64 count = 0;
        for (const auto& v : a[0].values())
            count += v.isEmpty() || (v.isText() && v.textValue().isEmpty()) ? 1 : 0;
        return FormulaValue::number(static_cast<double>(count));
    }
    if (name == u"ROUND" || name == u"ROUNDUP" || name == u"ROUNDDOWN")
        return roundNumber(name, a);
    if (name == u"INT") {
        requireCount(a, 1, 1);
        // Rounds towards minus infinity, so -1.5 gives -2, where ROUNDDOWN gives -1.
        return FormulaValue::number(std::floor(argumentNumber(a[0])));
    }
    if (name == u"ABS") {
        requireCount(a, 1, 1);
        return FormulaValue::number(std::fabs(argumentNumber(a[0])));
    }
    if (name == u"MOD") {
        requireCount(a, 2, 2);
        const double x = argumentNumber(a[0]);
        const double y = argumentNumber(a[1]);
        if (y == 0)
            fail(FormulaError::divisionByZero);
        // Flooring the quotient gives the result the sign of the divisor: -7 and 3 give -7 - 3 *
        // -3 = 2, and 7 and -3 give 7 - 9 = -2.
        return FormulaValue::number(x - y * std::floor(x / y));
    }
    if (name == u"POWER") {
        requireCount(a, 2, 2);
        const double p = std::pow(argumentNumber(a[0]), argumentNumber(a[1]));
        // Covers overflow, zero to a negative power, and the not-a-number that a negative base
        // gives with a fractional exponent.
        if (!std::isfinite(p))
            fail(FormulaError::number);
        return FormulaValue::number(p);
    }
    if (name == u"SQRT") {
        requireCount(a, 1, 1);
        const double x = argumentNumber(a[0]);
        // Written as a negation so that not-a-number, which fails every comparison, is rejected
        // along with negatives.
        if (!(x >= 0))
            fail(FormulaError::number);
        return FormulaValue::number(std::sqrt(x));
    }
    if (name == u"AND")
        return truthList(true, a);
    if (name == u"OR")
        return truthList(false, a);
    if (name == u"NOT") {
        requireCount(a, 1, 1);
        return FormulaValue::boolean(!argumentBool(a[0]));
    }
    fail(FormulaError::name);
}

bool conditionHolds(const FormulaExpression& condition, FormulaBook& book)
{
    return book.evaluateScalar(condition).asBool();
}

} // namespace

// The names callSpecialForm() lets through to evaluation. A new function needs its name here and
// also in the group that call() hands it to; with only one of the two, a formula using it ends in
// #NAME?.
const QStringList& knownNames()
{
    static const QStringList names = {
        "ABS", "AND", "AVERAGE", "AVERAGEIF", "AVERAGEIFS", "CONCAT", "CONCATENATE", "COUNT", "COUNTA",
        "COUNTBLANK", "COUNTIF", "COUNTIFS", "FILTER", "FIND", "FV", "HLOOKUP", "IF", "IFERROR", "IFNA", "IFS",
        "INDEX", "INT", "IRR", "LEFT", "LEN", "LOWER", "MATCH", "MAX", "MID", "MIN", "MOD", "NOT", "NPV", "OR",
        "PMT", "POWER", "PRODUCT", "PROPER", "PV", "RATE", "RIGHT", "ROUND", "ROUNDDOWN", "ROUNDUP", "SEARCH",
        "SORT", "SORTBY", "SQRT", "SUBSTITUTE", "SUM", "SUMIF", "SUMIFS", "TEXT", "TEXTJOIN", "TRIM", "UNIQUE",
        "UPPER", "VALUE", "VLOOKUP", "XLOOKUP",
    };
    return names;
}

// The match is exact, so names must arrive in upper case.
bool isKnownName(const QString& name)
{
    static const QSet<QString> set(knownNames().begin(), knownNames().end());
    return set.contains(name);
}

bool isSpillingName(const QString& name)
{
    static const QSet<QString> set = nameSet({"FILTER", "SORT", "SORTBY", "UNIQUE"});
    return set.contains(name);
}

// For these names callSpecialForm() puts the book's style back after the call, so neither the
// arguments nor the function leave a style behind.
bool isUnstyledResultName(const QString& name)
{
    static const QSet<QString> set = nameSet(
        {"COUNT", "COUNTA", "COUNTBLANK", "COUNTIF", "COUNTIFS", "LEN", "FIND", "SEARCH", "MATCH", "RATE", "IRR"});
    return set.contains(name);
}

// For these names the style is put back between evaluating the arguments and making the call, so
// the arguments leave none behind but a style set during the call remains.
bool isPickedStyleName(const QString& name)
{
    static const QSet<QString> set =
        nameSet({"SUMIF", "AVERAGEIF", "SUMIFS", "AVERAGEIFS", "VLOOKUP", "HLOOKUP", "INDEX", "XLOOKUP"});
    return set.contains(name);
}

double argumentNumber(const FormulaArgument& argument)
{
    return argument.scalar().asNumber();
}

// Drops the fraction towards zero, so -2.7 becomes -2.
qint64 argumentInteger(const FormulaArgument& argument)
{
    const double x = argumentNumber(argument);
    // The constant is 2^63, the first double past the largest qint64. Casting a value outside the
    // type's range is undefined, so the test must precede the cast.
    if (!std::isfinite(x) || std::fabs(x) >= 9223372036854775808.0)
        fail(FormulaError::number);
    return static_cast<qint64>(std::trunc(x));
}

QString argumentText(const FormulaArgument& argument)
{
    return argument.scalar().asText();
}

bool argumentBool(const FormulaArgument& argument)
{
    return argument.scalar().asBool();
}

// An argument that is missing or is empty text gives the fallback, so ROUND(A1, "") rounds to 0
// decimals. The number and boolean readers below follow the same rule.
qint64 optionalInteger(const Arguments& a, std::size_t position, qint64 fallback)
{
    if (position >= a.size() || isEmptyTextValue(a[position]))
        return fallback;
    return argumentInteger(a[position]);
}

double optionalNumber(const Arguments& a, std::size_t position, double fallback)
{
    if (position >= a.size() || isEmptyTextValue(a[position]))
        return fallback;
    return argumentNumber(a[position]);
}

bool optionalBool(const Arguments& a, std::size_t position, bool fallback)
{
    if (position >= a.size() || isEmptyTextValue(a[position]))
        return fallback;
    return argumentBool(a[position]);
}

// Returns nothing instead of a fallback, which lets the caller tell an omitted argument from any
// real value.
std::optional<FormulaValue> valueArgument(const Arguments& a, std::size_t position)
{
    if (position >= a.size() || isEmptyTextValue(a[position]))
        return std::nullopt;
    return a[position].scalar();
}

// Flattens the arguments, in order, to the numbers an aggregate works on. Ranges are lenient:
// text, booleans and empty cells are skipped. Direct arguments are strict: a boolean counts as 1
// or 0, and text must parse or the formula ends with #VALUE!. The first error met is thrown in
// both cases.
std::vector<double> numbers(const Arguments& a)
{
    std::vector<double> out;
    for (const auto& argument : a) {
        if (argument.isRange()) {
            for (const auto& row : argument.range().values) {
                for (const auto& v : row) {
                    if (v.isNumber())
                        out.push_back(v.numberValue());
                    else if (v.isError())
                        throw v.errorValue();
                }
            }
            continue;
        }
        const auto& v = argument.value();
        switch (v.kind()) {
        case FormulaValue::Kind::number: out.push_back(v.numberValue()); break;
        case FormulaValue::Kind::text:
            if (const auto n = FormulaNumber::parse(v.textValue()))
                out.push_back(*n);
            else
                fail(FormulaError::value);
            break;
        case FormulaValue::Kind::boolean: out.push_back(v.boolValue() ? 1 : 0); break;
        case FormulaValue::Kind::error: throw v.errorValue();
        // An empty value adds nothing, not a zero, so it doesn't pull an average down.
        case FormulaValue::Kind::empty: break;
        }
    }
    return out;
}

// Differs from optionalInteger() in three ways: an empty value gives the fallback, empty text
// doesn't, and anything from 1e9 up in magnitude is #VALUE! instead of #NUM!.
qint64 numberArgument(const Arguments& a, std::size_t position, qint64 fallback)
{
    if (position >= a.size())
        return fallback;
    const FormulaValue v = a[position].scalar();
    if (v.isEmpty())
        return fallback;
    const double x = v.asNumber();
    if (!std::isfinite(x) || std::fabs(x) >= 1e9)
        fail(FormulaError::value);
    return static_cast<qint64>(std::trunc(x));
}

// Takes unevaluated expressions because IF, IFS, IFERROR and IFNA must choose what gets evaluated.
// For other functions it evaluates all arguments in order, manages the book's style around them,
// and passes the values to call().
FormulaValue callSpecialForm(const QString& name, const std::vector<FormulaExpression>& arguments, FormulaBook& book)
{
    if (name == u"IF") {
        if (arguments.size() < 2 || arguments.size() > 3)
            fail(FormulaError::value);
        // Only the chosen branch is evaluated, so an error in the other one can't surface. A false
        // condition without a third argument gives FALSE.
        if (conditionHolds(arguments[0], book))
            return book.evaluateScalar(arguments[1]);
        return arguments.size() == 3 ? book.evaluateScalar(arguments[2]) : FormulaValue::boolean(false);
    }
    if (name == u"IFS") {
        // Arguments come in pairs of condition and value, so an odd count is refused before
        // anything is evaluated.
        if (arguments.size() < 2 || arguments.size() % 2 != 0)
            fail(FormulaError::value);
        for (std::size_t i = 0; i < arguments.size(); i += 2) {
            if (conditionHolds(arguments[i], book))
                return book.evaluateScalar(arguments[i + 1]);
        }
        // No condition held; a final pair with TRUE as its condition serves as a default.
        fail(FormulaError::notAvailable);
    }
    if (name == u"IFERROR" || name == u"IFNA") {
        if (arguments.size() != 2)
            fail(FormulaError::value);
        try {
            return book.evaluateScalar(arguments[0]);
        } catch (const FormulaError& error) {
            // IFNA handles just #N/A and passes other errors on, while IFERROR swallows each
            // FormulaError.
            if (name == u"IFNA" && error != FormulaError::notAvailable)
                throw;
        }
        // Evaluated outside the try block, so an error in the replacement itself ends the formula.
        return book.evaluateScalar(arguments[1]);
    }
    // Checked before the arguments are evaluated, so an unknown function reports #NAME? even when
    // an argument would fail too.
    if (!isKnownName(name))
        fail(FormulaError::name);
    // Taken before the first argument is evaluated, since both restores below need the style from
    // that moment.
    const auto saved = book.style;
    Arguments evaluated;
    evaluated.reserve(arguments.size());
    for (const auto& argument : arguments)
        evaluated.push_back(book.evaluate(argument));
    if (isPickedStyleName(name))
        book.style = saved;
    FormulaValue result = call(name, evaluated, book);
    if (isUnstyledResultName(name))
        book.style = saved;
    return result;
}

// Asks the groups in a fixed order: text, lookup, then numeric. Only the lookup group receives the
// book; the others work from the argument values alone.
FormulaValue call(const QString& name, const Arguments& arguments, FormulaBook& book)
{
    if (isTextFunction(name))
        return callText(name, arguments);
    if (isLookupFunction(name))
        return callLookup(name, arguments, book);
    // Must match the branches of numeric(): a name missing here never reaches its branch, and one
    // without a branch falls through to #NAME? there.
    static const QSet<QString> numericNames =
        nameSet({"SUM", "PRODUCT", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "COUNTBLANK", "ROUND", "ROUNDUP",
                 "ROUNDDOWN", "INT", "ABS", "MOD", "POWER", "SQRT", "AND", "OR", "NOT"});
    if (numericNames.contains(name))
        return numeric(name, arguments);
    fail(FormulaError::name);
}

} // namespace zav::FormulaFunctions
