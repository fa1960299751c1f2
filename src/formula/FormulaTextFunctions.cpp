// The text functions: joining, measuring, case, cutting, searching, replacing and TEXT/VALUE.
// Lengths and positions count user-perceived characters (grapheme clusters).
#include "formula/FormulaCriteria.h"
#include "formula/FormulaFunctionTables.h"
#include "formula/TextScan.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/ustring.h>

#include <algorithm>

namespace zav::FormulaFunctions {

namespace {

// Full Unicode lower-casing in the root locale: unlike QString::toLower it maps a capital sigma
// at the end of a word to the final form.
QString lowerCased(const QString& text)
{
    // The casts between QString's UTF-16 storage and ICU's UChar rely on both units having the
    // same size.
    static_assert(sizeof(UChar) == sizeof(char16_t));
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    QString out(text.size(), Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t needed = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), source,
                                            length, "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(needed);
            continue;
        }
        if (U_FAILURE(status))
            return text.toLower();
        // The result can also be shorter than the buffer, so the size is set to what ICU wrote.
        out.resize(needed);
        return out;
    }
    return text.toLower();
}

// The grapheme index (0-based) of the character holding UTF-16 offset `offset`.
qint64 characterIndex(const std::vector<qsizetype>& starts, qsizetype offset)
{
    // Finds the first start beyond the offset and steps back one. With starts 0, 1, 3 and offset
    // 2, that start is entry 2, so the character is 1. An offset at the end of the text gives the
    // character count.
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<qint64>(it - starts.begin()) - 1;
}

// The list from graphemeStarts ends with the text's length, so it has one entry more than there
// are characters. For empty text it is just 0, which counts as none.
qint64 characterCount(const std::vector<qsizetype>& starts)
{
    return static_cast<qint64>(starts.size()) - 1;
}

// Text of characters [from, from + count), clamped to the text.
QString characters(const QString& text, const std::vector<qsizetype>& starts, qint64 from, qint64 count)
{
    const qint64 total = characterCount(starts);
    from = std::clamp<qint64>(from, 0, total);
    // Comparing with what is left, instead of adding first, keeps a huge count from overflowing.
    // With 5 characters, from 3 and the largest possible count, to is 5. Callers pass a count of
    // zero or more.
    const qint64 to = count >= total - from ? total : from + count;
    return text.mid(starts[static_cast<std::size_t>(from)],
                    starts[static_cast<std::size_t>(to)] - starts[static_cast<std::size_t>(from)]);
}

// Joins the values of all arguments from index first on. An error value among them is thrown by
// asText. Empty texts still take part unless ignoreEmpty is set: a, empty, b joined with "-" gives
// "a--b", or "a-b" when they are ignored.
QString joinedText(const Arguments& arguments, std::size_t first, const QString* delimiter, bool ignoreEmpty)
{
    QStringList parts;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        for (const auto& v : arguments[i].values()) {
            const QString t = v.asText();
            if (ignoreEmpty && t.isEmpty())
                continue;
            parts << t;
        }
    }
    return delimiter != nullptr ? parts.join(*delimiter) : parts.join(QString());
}

// Upper-cases a character that does not follow a letter and lower-cases the others. Apostrophes
// and digits therefore start a new word: "it's 2nd" becomes "It'S 2Nd".
QString proper(const QString& text)
{
    const auto starts = graphemeStarts(text);
    QString out;
    bool previousIsLetter = false;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const QString character = text.mid(starts[i], starts[i + 1] - starts[i]);
        out += previousIsLetter ? character.toLower() : character.toUpper();
        // The letter test looks at the first code point of the cluster, joined from its surrogate
        // pair if needed, so a trailing combining mark does not end the word.
        const char32_t first = character.size() >= 2 && character[0].isHighSurrogate()
            ? QChar::surrogateToUcs4(character[0], character[1])
            : character[0].unicode();
        previousIsLetter = QChar::isLetter(first);
    }
    return out;
}

// Shared by FIND, which matches exactly and by case, and SEARCH, which hands the pattern to
// FormulaCriteria. Positions are 1-based characters outside and UTF-16 offsets inside. Finding "b"
// after one emoji stored as two units gives offset 2, starts 0, 2, 3 and the result 2.
FormulaValue search(bool wildcard, const Arguments& a)
{
    requireCount(a, 2, 3);
    const QString find = argumentText(a[0]);
    const QString within = argumentText(a[1]);
    const qint64 start = optionalInteger(a, 2, 1);
    const auto starts = graphemeStarts(within);
    // A start one past the last character is accepted, so empty text can still be found at the
    // end; it also maps to the closing entry of starts.
    if (start < 1 || start > characterCount(starts) + 1)
        fail(FormulaError::value);
    const qsizetype offset = starts[static_cast<std::size_t>(start - 1)];
    qsizetype found = -1;
    if (wildcard) {
        if (const auto range = FormulaCriteria::wildcardPattern(find, within, offset, false))
            found = range->location;
    } else {
        found = within.indexOf(find, offset, Qt::CaseSensitive);
    }
    if (found < 0 || found > within.size())
        fail(FormulaError::value);
    return FormulaValue::number(static_cast<double>(characterIndex(starts, found) + 1));
}

FormulaValue substitute(const Arguments& a)
{
    requireCount(a, 3, 4);
    const QString text = argumentText(a[0]);
    const QString old = argumentText(a[1]);
    const QString replacement = argumentText(a[2]);
    // Empty text would match everywhere without moving the search forward, so the loop below
    // depends on this early return.
    if (old.isEmpty())
        return FormulaValue::text(text);
    if (a.size() == 3) {
        QString out = text;
        out.replace(old, replacement, Qt::CaseSensitive);
        return FormulaValue::text(out);
    }
    const qint64 instance = argumentInteger(a[3]);
    if (instance < 1)
        fail(FormulaError::value);
    // Occurrences are counted without overlap, as the search resumes after each match. Replacing
    // the second "aa" in "aaaa" with "b" finds matches at 0 and 2 and gives "aab". With fewer
    // matches than instance, the text comes back unchanged.
    qsizetype from = 0;
    for (qint64 n = 1;; ++n) {
        const qsizetype at = text.indexOf(old, from, Qt::CaseSensitive);
        if (at < 0)
            return FormulaValue::text(text);
        if (n == instance)
            return FormulaValue::text(text.left(at) + replacement + text.mid(at + old.size()));
        from = at + old.size();
    }
}

// Numbers pass through untouched and other kinds are parsed from their text form. An error value
// leaves as its own error, thrown by asText, and not as the value error below.
FormulaValue value(const Arguments& a)
{
    requireCount(a, 1, 1);
    const FormulaValue v = a[0].scalar();
    if (v.isNumber())
        return v;
    if (const auto n = FormulaNumber::parse(v.asText()))
        return FormulaValue::number(*n);
    fail(FormulaError::value);
}

} // namespace

// Returns the UTF-16 offset of each character plus the text's length as a closing entry, so
// character i spans starts[i] to starts[i + 1]. An e with a combining accent followed by x gives
// 0, 2, 3.
std::vector<qsizetype> graphemeStarts(const QString& text)
{
    std::vector<qsizetype> starts{0};
    if (text.isEmpty())
        return starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 once no boundary is left, which ends the loop.
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        starts.push_back(p);
    if (starts.back() != text.size())
        starts.push_back(text.size());
    return starts;
}

// Reads a pattern from the outside in: currency sign, percent sign, then digits. "$#,##0.00" gives
// the prefix "$", grouping and 2 decimals, since the point is at 5 of 8 remaining characters. A
// pattern with any other character gives the default style, dropping a prefix or percent already
// read.
FormulaNumber::Style textFormat(const QString& format)
{
    FormulaNumber::Style style;
    QStringView rest = format;
    qsizetype currency = 0;
    if (TextScan::currencyAt(rest, 0, &currency)) {
        style.prefix = rest.left(currency).toString();
        rest = rest.mid(currency);
    }
    if (rest.endsWith(u'%')) {
        style.percent = true;
        rest.chop(1);
    }
    if (rest.isEmpty())
        return {};
    for (QChar c : rest) {
        if (c != u'0' && c != u'#' && c != u',' && c != u'.')
            return {};
    }
    style.grouping = rest.contains(u',');
    const qsizetype point = rest.indexOf(u'.');
    style.decimals = point < 0 ? 0 : static_cast<int>(std::min<qsizetype>(rest.size() - point - 1, 300));
    return style;
}

// The lookup is case-sensitive, so names must arrive in upper case. The set has to match the
// branches of callText, where a name without a branch ends in the name error.
bool isTextFunction(const QString& name)
{
    static const QSet<QString> names = {"CONCAT", "CONCATENATE", "TEXTJOIN", "LEN",  "UPPER",     "LOWER",
                                        "PROPER", "TRIM",        "LEFT",     "RIGHT", "MID",      "FIND",
                                        "SEARCH", "SUBSTITUTE",  "TEXT",     "VALUE"};
    return names.contains(name);
}

FormulaValue callText(const QString& name, const Arguments& a)
{
    if (name == u"CONCAT" || name == u"CONCATENATE")
        return FormulaValue::text(joinedText(a, 0, nullptr, false));
    if (name == u"TEXTJOIN") {
        if (a.size() < 3)
            fail(FormulaError::value);
        const QString delimiter = argumentText(a[0]);
        const bool ignoreEmpty = argumentBool(a[1]);
        return FormulaValue::text(joinedText(a, 2, &delimiter, ignoreEmpty));
    }
    if (name == u"LEN") {
        requireCount(a, 1, 1);
        return FormulaValue::number(static_cast<double>(characterCount(graphemeStarts(argumentText(a[0])))));
    }
    if (name == u"UPPER") {
        requireCount(a, 1, 1);
        return FormulaValue::text(argumentText(a[0]).toUpper());
    }
    if (name == u"LOWER") {
        requireCount(a, 1, 1);
        return FormulaValue::text(lowerCased(argumentText(a[0])));
    }
    if (name == u"PROPER") {
        requireCount(a, 1, 1);
        return FormulaValue::text(proper(argumentText(a[0])));
    }
    if (name == u"TRIM") {
        requireCount(a, 1, 1);
        // Splits at the plain space only, so tabs and no-break spaces stay. Outer spaces vanish
        // and inner runs shrink to one: "  a   b " becomes "a b".
        return FormulaValue::text(argumentText(a[0]).split(u' ', Qt::SkipEmptyParts).join(u' '));
    }
    if (name == u"LEFT" || name == u"RIGHT") {
        requireCount(a, 1, 2);
        const QString text = argumentText(a[0]);
        const qint64 count = optionalInteger(a, 1, 1);
        if (count < 0)
            fail(FormulaError::value);
        const auto starts = graphemeStarts(text);
        const qint64 total = characterCount(starts);
        if (name == u"LEFT")
            return FormulaValue::text(characters(text, starts, 0, count));
        // Starts count characters before the end: for "hello" and 2 it takes from 3, giving "lo".
        // A count at or beyond the length takes the whole text.
        return FormulaValue::text(characters(text, starts, count >= total ? 0 : total - count, count));
    }
    if (name == u"MID") {
        requireCount(a, 3, 3);
        const QString text = argumentText(a[0]);
        const qint64 start = argumentInteger(a[1]);
        const qint64 count = argumentInteger(a[2]);
        if (start < 1 || count < 0)
            fail(FormulaError::value);
        const auto starts = graphemeStarts(text);
        // A start past the end is not an error but gives empty text, while a start below 1 fails
        // above.
        if (start - 1 >= characterCount(starts))
            return FormulaValue::text(QString());
        return FormulaValue::text(characters(text, starts, start - 1, count));
    }
    if (name == u"FIND")
        return search(false, a);
    if (name == u"SEARCH")
        return search(true, a);
    if (name == u"SUBSTITUTE")
        return substitute(a);
    if (name == u"TEXT") {
        requireCount(a, 2, 2);
        const double x = argumentNumber(a[0]);
        return FormulaValue::text(FormulaNumber::format(x, textFormat(argumentText(a[1]))));
    }
    if (name == u"VALUE")
        return value(a);
    fail(FormulaError::name);
}

} // namespace zav::FormulaFunctions
