/*
 * Decides whether a value meets a condition, and finds wildcard patterns in text. Parsing splits a
 * leading operator from its operand and stores either a comparison or a pattern; matching then
 * takes the branch that was stored. Patterns are compiled to tokens and run over the text once,
 * tracking all partial matches side by side instead of backtracking. The same search serves
 * conditions, which must cover the whole text, and unanchored searches, which may match anywhere
 * from the start offset.
 */
#include "formula/FormulaCriteria.h"

#include "formula/FormulaNumber.h"

#include <limits>
#include <vector>

namespace zav {

namespace {

// Marks a state that no partial match has reached. Being the largest value, it loses every
// std::min against a real offset.
constexpr qsizetype none = std::numeric_limits<qsizetype>::max();

struct PatternToken {
    enum class Kind { literal, any, star } kind;
    char32_t folded = 0;
};

// Reads a surrogate pair as one character and reports 2 units, so that ? takes the whole pair. A
// lone surrogate comes back as itself with 1 unit.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype* units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r';
}

std::vector<PatternToken> compile(const QString& pattern)
{
    std::vector<PatternToken> tokens;
    for (qsizetype i = 0; i < pattern.size();) {
        qsizetype units = 1;
        char32_t c = codePointAt(pattern, i, &units);
        i += units;
        if (c == U'~') {
            // A tilde at the very end has nothing to escape and is dropped, so a~ matches like a.
            if (i >= pattern.size())
                break;
            c = codePointAt(pattern, i, &units);
            i += units;
            tokens.push_back({PatternToken::Kind::literal, QChar::toCaseFolded(c)});
        } else if (c == U'*') {
            // Runs of stars match what one star matches.
            if (tokens.empty() || tokens.back().kind != PatternToken::Kind::star)
                tokens.push_back({PatternToken::Kind::star, 0});
        } else if (c == U'?') {
            tokens.push_back({PatternToken::Kind::any, 0});
        } else {
            tokens.push_back({PatternToken::Kind::literal, QChar::toCaseFolded(c)});
        }
    }
    return tokens;
}

// The text a pattern is tried on. Kinds other than text, number and boolean become empty text,
// which * accepts and a* doesn't.
FormulaValue criteriaText(const FormulaValue& value)
{
    switch (value.kind()) {
    case FormulaValue::Kind::text: return value;
    case FormulaValue::Kind::number: return FormulaValue::text(FormulaNumber::generalText(value.numberValue()));
    case FormulaValue::Kind::boolean: return FormulaValue::text(value.boolValue() ? "TRUE" : "FALSE");
    default: return FormulaValue::text(QString());
    }
}

} // namespace

std::optional<TextRange> FormulaCriteria::wildcardPattern(const QString& pattern, const QString& text, qsizetype start,
                                                          bool anchored)
{
    if (start < 0 || start > text.size())
        return std::nullopt;
    const auto tokens = compile(pattern);
    // One state per count of tokens read, so state m is a complete match. For b* in abc, the b
    // sets state 1 to offset 1, the star carries it to state 2, and the c extends the end to 3:
    // the result starts at 1 with length 2.
    const std::size_t m = tokens.size();
    // best[i]: the earliest start of a partial match that has read the first i tokens.
    std::vector<qsizetype> best(m + 1, none);
    std::vector<qsizetype> next(m + 1, none);
    qsizetype matchStart = none;
    qsizetype matchEnd = none;
    qsizetype pos = start;
    for (;;) {
        // Unanchored, a new attempt may begin at each character. The min keeps an earlier start
        // that a leading star is still carrying.
        if (!anchored || pos == start)
            best[0] = std::min(best[0], pos);
        // Lets a star match nothing by passing its start on to the next state without reading a
        // character.
        for (std::size_t i = 0; i < m; ++i) {
            if (tokens[i].kind == PatternToken::Kind::star && best[i] != none)
                best[i + 1] = std::min(best[i + 1], best[i]);
        }
        if (best[m] != none && (!anchored || pos == text.size())) {
            // An earlier start wins; for the same start, the later end replaces the shorter one.
            if (best[m] < matchStart) {
                matchStart = best[m];
                matchEnd = pos;
            } else if (best[m] == matchStart) {
                matchEnd = pos;
            }
        }
        if (pos >= text.size())
            break;
        // Nothing can start earlier than a match already found.
        if (matchStart != none && best[0] > matchStart) {
            // The scan goes on while a partial match starts no later than the one found, since it
            // could still give an earlier start or a longer match.
            bool earlierAlive = false;
            for (std::size_t i = 0; i <= m && !earlierAlive; ++i)
                earlierAlive = best[i] <= matchStart;
            if (!earlierAlive)
                break;
        }
        qsizetype units = 1;
        const char32_t c = codePointAt(text, pos, &units);
        const char32_t folded = QChar::toCaseFolded(c);
        std::fill(next.begin(), next.end(), none);
        for (std::size_t i = 0; i < m; ++i) {
            if (best[i] == none)
                continue;
            switch (tokens[i].kind) {
            case PatternToken::Kind::star:
                // A star stays in its own state as it reads on. Neither it nor ? crosses a line
                // break, so a* doesn't cover a text of two lines when anchored.
                if (!isLineBreak(c))
                    next[i] = std::min(next[i], best[i]);
                break;
            case PatternToken::Kind::any:
                if (!isLineBreak(c))
                    next[i + 1] = std::min(next[i + 1], best[i]);
                break;
            case PatternToken::Kind::literal:
                if (folded == tokens[i].folded)
                    next[i + 1] = std::min(next[i + 1], best[i]);
                break;
            }
        }
        std::swap(best, next);
        pos += units;
    }
    if (matchStart == none)
        return std::nullopt;
    return TextRange{matchStart, matchEnd - matchStart};
}

FormulaCriteria FormulaCriteria::parse(const FormulaValue& value)
{
    if (!value.isText())
        return {Compare{FormulaOperator::equal, value}};
    const QString& text = value.textValue();
    // Two-character operators come first. Otherwise >=5 would be taken as > with the operand =5.
    static const std::pair<const char16_t*, FormulaOperator> prefixes[] = {
        {u"<=", FormulaOperator::lessOrEqual}, {u">=", FormulaOperator::greaterOrEqual},
        {u"<>", FormulaOperator::notEqual},    {u"<", FormulaOperator::less},
        {u">", FormulaOperator::greater},      {u"=", FormulaOperator::equal},
    };
    FormulaOperator op = FormulaOperator::equal;
    QStringView rest = text;
    for (const auto& [prefix, candidate] : prefixes) {
        const QStringView p(prefix);
        if (rest.startsWith(p)) {
            op = candidate;
            rest = rest.mid(p.size());
            break;
        }
    }
    const FormulaValue operand = FormulaValue::literal(rest);
    const bool equality = op == FormulaOperator::equal || op == FormulaOperator::notEqual;
    // An operator alone, = or <>, asks for blank or not blank. Empty text as the operand is the
    // sign for that in matches.
    if (operand.isEmpty() && equality)
        return {Compare{op, FormulaValue::text(QString())}};
    // Only equality works with wildcards. With <, > and their kin, a * in the operand is an
    // ordinary character.
    if (operand.isText() && equality)
        return {Pattern{operand.textValue(), op == FormulaOperator::notEqual}};
    return {Compare{op, operand}};
}

bool FormulaCriteria::matches(const FormulaValue& value) const
{
    if (const auto* pattern = std::get_if<Pattern>(&test)) {
        const QString text = criteriaText(value).textValue();
        const bool found = wildcardPattern(pattern->text, text, 0, true).has_value();
        return found != pattern->negate;
    }
    const auto& compare = std::get<Compare>(test);
    // Both an empty value and a text of length 0 count as blank.
    if (compare.value.isText() && compare.value.textValue().isEmpty()) {
        const bool blank = value.isEmpty() || (value.isText() && value.textValue().isEmpty());
        return compare.op == FormulaOperator::equal ? blank : !blank;
    }
    // A number never equals or orders against another kind: for a text, <5 is false and <>5 is
    // true.
    if (compare.value.isNumber() && !value.isNumber())
        return compare.op == FormulaOperator::notEqual;
    // The tests below look for exactly -1, 0 and 1, so compare has to return those and not just
    // any negative or positive number.
    const int r = FormulaValue::compare(value, compare.value);
    switch (compare.op) {
    case FormulaOperator::equal: return r == 0;
    case FormulaOperator::notEqual: return r != 0;
    case FormulaOperator::less: return r == -1;
    case FormulaOperator::lessOrEqual: return r != 1;
    case FormulaOperator::greater: return r == 1;
    case FormulaOperator::greaterOrEqual: return r != -1;
    default: return false;
    }
}

} // namespace zav
