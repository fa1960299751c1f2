/*
 * Converts between cell text and doubles in both directions, and carries the way a number was
 * typed over to results computed from it. parse strips parentheses and hands the rest to
 * numericValue, which removes the percent, sign, currency and commas before strtod sees the
 * digits. parseStyled accepts a text only if parse does, then walks the same decorations again to
 * record them in a Style. format puts them back around digits from fixedDigits or generalText.
 * Digits are read and written under C-locale rules, so the user's locale cannot change the decimal
 * point.
 */
#include "formula/FormulaNumber.h"

#include "formula/TextScan.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace zav::FormulaNumber {

namespace {

// The locale object is created once, on first use, and shared by later calls; it is never freed,
// so callers must not free it either.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The whole text read by strtod in the C locale; nothing for partial reads or non-ASCII.
std::optional<double> readCNumber(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        // This check must come before the narrowing cast: U+0135 would lose its high byte and turn
        // into the digit "5".
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return std::nullopt;
        bytes.push_back(static_cast<char>(c.unicode()));
    }
    // strtod would skip leading whitespace, which the caller has already trimmed away; anything
    // left there is not part of a number.
    if (bytes.empty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.c_str(), &end, cLocale());
    // strtod stops at the first character it cannot use, so "12abc" ends early and is refused.
    // Words such as "inf" and overflowing numbers do get through; numericValue filters those.
    if (end != bytes.c_str() + bytes.size())
        return std::nullopt;
    return value;
}

QString cFormat(const char* format, double value)
{
    char buffer[64];
    // snprintf follows LC_NUMERIC, which the application may have set to the user's locale.
    locale_t previous = uselocale(cLocale());
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    // uselocale changes only the calling thread, and the previous locale must be restored before
    // returning or later formatting on this thread would use the C locale.
    uselocale(previous);
    // snprintf returns the length it wanted to write, which can exceed the buffer, hence the cap
    // at 63.
    return QString::fromLatin1(buffer, n < 0 ? 0 : std::min<int>(n, sizeof buffer - 1));
}

// Digits of a non-negative magnitude with fixed decimals, rounding half away from zero.
QString fixedDigits(double magnitude, int decimals, bool grouping)
{
    // An empty result tells format to fall back to generalText.
    if (!std::isfinite(magnitude) || decimals < 0 || decimals > 300)
        return {};
    // The shortest decimal text is what the user sees for the number, so ties are judged on it
    // (2.5 and 1.005 round up); then the digits are rounded as decimal text.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    std::string digits(buffer, end);
    const auto point = digits.find('.');
    std::string integer = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    if (static_cast<int>(fraction.size()) > decimals) {
        // The first dropped digit alone decides. For 1.005 with 2 decimals the fraction "005" has
        // "5" at index 2, so "100" becomes "101" and the result is 1.01.
        const bool roundUp = fraction[static_cast<std::size_t>(decimals)] >= '5';
        fraction.resize(static_cast<std::size_t>(decimals));
        if (roundUp) {
            std::string all = integer + fraction;
            int i = static_cast<int>(all.size()) - 1;
            for (; i >= 0; --i) {
                if (all[static_cast<std::size_t>(i)] == '9') {
                    all[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++all[static_cast<std::size_t>(i)];
                    break;
                }
            }
            // The carry ran off the front, as when 9.995 goes to 2 decimals: "999" becomes "000",
            // then "1000", which splits into "10" and "00".
            if (i < 0)
                all.insert(all.begin(), '1');
            integer = all.substr(0, all.size() - fraction.size());
            fraction = all.substr(all.size() - fraction.size());
        }
    } else {
        fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    }
    if (integer.empty())
        integer.assign(1, '0');
    if (grouping) {
        std::string grouped;
        const auto n = integer.size();
        for (std::size_t i = 0; i < n; ++i) {
            // A comma goes in wherever the digits still to come are a multiple of three: 1234567
            // gets one at i = 1 and i = 4.
            if (i > 0 && (n - i) % 3 == 0)
                grouped.push_back(',');
            grouped.push_back(integer[i]);
        }
        integer = grouped;
    }
    std::string result = integer;
    if (decimals > 0)
        result += "." + fraction;
    return QString::fromLatin1(result.data(), static_cast<qsizetype>(result.size()));
}

} // namespace

std::optional<double> numericValue(QStringView text)
{
    QStringView rest = TextScan::trimmedBlanks(text);
    double factor = 1;
    if (rest.endsWith(u'%')) {
        rest.chop(1);
        factor = 0.01;
    }
    bool negative = false;
    // U+2212 is the typographic minus, which strtod does not know, so the sign is taken off here
    // and applied at the end.
    if (rest.startsWith(u'-') || rest.startsWith(QChar(0x2212))) {
        rest = rest.mid(1);
        negative = true;
    }
    qsizetype currencyLength = 0;
    if (TextScan::currencyAt(rest, 0, &currencyLength))
        rest = rest.mid(currencyLength);
    QString plain = rest.toString();
    plain.remove(u',');
    // core points into plain, so plain must stay alive and unchanged until the number is read.
    // Commas are dropped wherever they stand, so "1,2,3" reads as 123.
    const QStringView core = TextScan::trimmedBlanks(plain);
    if (core.isEmpty())
        return std::nullopt;
    const auto value = readCNumber(core);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return (negative ? -*value : *value) * factor;
}

std::optional<double> parse(QStringView text)
{
    const QStringView trimmed = TextScan::trimmedBlanks(text);
    // The inside goes to numericValue, not back to parse, so "((5))" is refused, while "(-5)"
    // negates twice and gives 5.
    if (trimmed.size() > 2 && trimmed.startsWith(u'(') && trimmed.endsWith(u')')) {
        const auto inner = numericValue(trimmed.mid(1, trimmed.size() - 2));
        if (!inner)
            return std::nullopt;
        return -*inner;
    }
    return numericValue(trimmed);
}

std::optional<Style> parseStyled(QStringView text)
{
    if (!parse(text))
        return std::nullopt;
    QStringView rest = TextScan::trimmedBlanks(text);
    // parse has already succeeded, so an opening parenthesis here guarantees a closing one to cut
    // off.
    if (rest.startsWith(u'('))
        rest = rest.mid(1, rest.size() - 2);
    if (rest.startsWith(u'-') || rest.startsWith(QChar(0x2212)))
        rest = rest.mid(1);
    Style style;
    qsizetype currencyLength = 0;
    if (TextScan::currencyAt(rest, 0, &currencyLength)) {
        style.prefix = rest.left(currencyLength).toString();
        rest = rest.mid(currencyLength);
    }
    if (rest.endsWith(u'%')) {
        style.percent = true;
        rest.chop(1);
    }
    style.grouping = rest.contains(u',');
    const qsizetype point = rest.indexOf(u'.');
    // "1.50" gives 2 decimals. The cap keeps the cast to int in range; above 300, fixedDigits
    // declines and the general form is shown.
    if (point >= 0)
        style.decimals = static_cast<int>(std::min<qsizetype>(rest.size() - point - 1, 1000));
    else if (!style.prefix.isEmpty() || style.grouping || style.percent)
        style.decimals = 0;
    return style;
}

QString generalText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    // Below 1e15 a whole double is exact and fits qint64, so it prints in full; larger ones take
    // the "%.10g" path and may show an exponent.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        if (value == 0)
            return QStringLiteral("0");
        return QString::number(static_cast<qint64>(value));
    }
    QString text = cFormat("%.10g", value);
    if (!text.contains(u'e') && text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString format(double value, const Style& style)
{
    if (style.prefix.isEmpty() && !style.decimals && !style.grouping && !style.percent)
        return generalText(value);
    const double d = style.percent ? value * 100 : value;
    const double magnitude = std::fabs(d);
    QString digits;
    // This tests whether decimals is present, not whether it is nonzero: zero decimals still goes
    // through fixedDigits.
    if (style.decimals)
        digits = fixedDigits(magnitude, *style.decimals, style.grouping);
    if (digits.isEmpty())
        digits = generalText(magnitude);
    // The minus depends on the rounded digits, so -0.004 with 2 decimals shows "0.00" and not
    // "-0.00".
    bool significant = false;
    for (QChar c : digits) {
        if (c != u'0' && c != u'.' && c != u',') {
            significant = true;
            break;
        }
    }
    QString text;
    if (d < 0 && significant)
        text += u'-';
    text += style.prefix;
    text += digits;
    if (style.percent)
        text += u'%';
    return text;
}

QString shortestText(double value)
{
    // to_chars may write a sign in front of nan, so that case gets one fixed spelling.
    if (std::isnan(value))
        return QStringLiteral("nan");
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return QStringLiteral("0");
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

} // namespace zav::FormulaNumber
