// Stylesheet, declaration and selector reading.
#include "themes/ObsidianTheme.h"

#include <algorithm>

namespace zav::ObsidianTheme {

namespace {

// The text scanners use this to step over strings, so a brace, semicolon or comma inside quotes is
// not taken for structure.
bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

// Index just past the quoted string that starts at `open`; a backslash escapes the next
// character. An unterminated string runs to the end.
qsizetype skipQuoted(const QString& text, qsizetype open)
{
    const QChar quote = text.at(open);
    qsizetype i = open + 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        // The jump of two may pass the end after a trailing backslash; the loop then stops and the
        // text size is returned, so the result never exceeds it.
        if (c == u'\\')
            i += 2;
        else if (c == quote)
            return i + 1;
        else
            ++i;
    }
    return text.size();
}

// Index of the "}" that balances the "{" at `open`, or the end of the text.
qsizetype matchingBrace(const QString& text, qsizetype open)
{
    // Starts at zero because the scan begins on the opening brace itself, which raises it to one.
    // For "{a{b}c}" the depth goes 1, 2, 1, 0 and the result is index 6.
    int depth = 0;
    qsizetype i = open;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            i = skipQuoted(text, i);
            continue;
        }
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0)
                return i;
        }
        ++i;
    }
    return text.size();
}

QString withoutComments(const QString& css)
{
    if (!css.contains(QLatin1String("/*")))
        return css;
    QString out;
    out.reserve(css.size());
    qsizetype i = 0;
    while (i < css.size()) {
        if (css.at(i) == u'/' && i + 1 < css.size() && css.at(i + 1) == u'*') {
            const qsizetype close = css.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                break;
            i = close + 2;
        } else {
            out.append(css.at(i++));
        }
    }
    return out;
}

// The block's own declarations: each nested rule, selector included, becomes one ";".
QString blockWithoutNestedRules(const QString& text, qsizetype begin, qsizetype end)
{
    QString out;
    qsizetype i = begin;
    while (i < end) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            const qsizetype close = std::min(skipQuoted(text, i), end);
            out.append(QStringView(text).mid(i, close - i));
            i = close;
        } else if (c == u'{') {
            // The nested selector has already been copied character by character, so it is cut
            // back to just after the last ";" or "}". With neither present, lastIndexOf gives -1
            // and the buffer is emptied. "color: red; &:hover { x: y } top: 0" comes out as
            // "color: red;; top: 0".
            out.truncate(std::max(out.lastIndexOf(u';'), out.lastIndexOf(u'}')) + 1);
            i = matchingBrace(text, i) + 1;
            // Keeps the text before and after the nested rule apart. The empty piece this can
            // create has no colon, so parseDeclaration drops it.
            out.append(u';');
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

bool startsSimpleSelector(QChar c) { return c == u'.' || c == u'#' || c == u'[' || c == u':'; }

} // namespace

// "a,b(c,d)," split at commas gives "a", "b(c,d)" and an empty piece, and empty text gives one
// empty piece, so callers filter out what they cannot use. Quotes and brackets stay in the pieces.
QStringList splitTopLevel(QStringView text, QChar separator)
{
    QStringList pieces;
    QString current;
    // Null while outside a string; otherwise the quote character that has to close it.
    QChar quote;
    int depth = 0;
    for (QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u']') {
            // Clamped at zero, since a stray closing bracket would otherwise make the depth
            // negative and hide the separators that follow.
            depth = std::max(0, depth - 1);
        } else if (c == separator && depth == 0) {
            pieces.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    pieces.append(current);
    return pieces;
}

std::vector<Rule> parseStylesheet(const QString& input)
{
    const QString css = withoutComments(input);
    std::vector<Rule> rules;
    qsizetype preludeStart = 0;
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (isQuote(c)) {
            i = skipQuoted(css, i);
            continue;
        }
        // Outside a block, a ";" ends a statement such as "@import" and a "}" is a stray; either
        // way the text before it must not become part of the next rule's selector.
        if (c == u';' || c == u'}') {
            preludeStart = ++i;
            continue;
        }
        if (c != u'{') {
            ++i;
            continue;
        }
        const QString prelude = css.mid(preludeStart, i - preludeStart).trimmed();
        // Found before the at-rule test because skipped blocks also need it: scanning resumes past
        // the balancing brace, so rules inside "@media" are never seen.
        const qsizetype end = matchingBrace(css, i);
        if (!prelude.startsWith(u'@')) {
            Rule rule;
            // Splitting only at top level keeps ":is(h1, h2)" in one piece; expandedSelectors can
            // take it apart later.
            for (const QString& piece : splitTopLevel(prelude, u',')) {
                const QString selector = piece.trimmed();
                if (!selector.isEmpty())
                    rule.selectors.append(selector);
            }
            rule.declarations = declarations(blockWithoutNestedRules(css, i + 1, end));
            rules.push_back(std::move(rule));
        }
        i = end + 1;
        preludeStart = i;
    }
    return rules;
}

// The top-level split keeps a value such as "url(data:image/png;base64,AA)" whole. Pieces that
// parseDeclaration rejects are left out, and duplicates stay in source order.
std::vector<Declaration> declarations(const QString& block)
{
    std::vector<Declaration> result;
    for (const QString& piece : splitTopLevel(block, u';'))
        if (auto declaration = parseDeclaration(piece))
            result.push_back(std::move(*declaration));
    return result;
}

std::optional<Declaration> parseDeclaration(const QString& text)
{
    // Only the first colon separates, so "a: b:c" has the name "a" and the value "b:c".
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString name = text.left(colon).trimmed();
    QString value = text.mid(colon + 1).trimmed();
    const qsizetype important = value.lastIndexOf(QLatin1String("!important"), -1, Qt::CaseInsensitive);
    if (important >= 0)
        value = value.left(important).trimmed();
    // Only a missing name rejects the text; "--x:" is kept with an empty value.
    if (name.isEmpty())
        return std::nullopt;
    // Custom property names are case-sensitive in CSS, while ordinary property names are not.
    if (!name.startsWith(QLatin1String("--")))
        name = name.toLower();
    return Declaration{name, value};
}

// Combinators separate compounds but are not recorded: "a > b c" gives "a", "b", "c". Those inside
// parentheses or brackets do not split, so ":not(a > b)" stays whole.
QStringList compounds(const QString& selector)
{
    QStringList pieces;
    QString current;
    int depth = 0;
    const auto flush = [&] {
        // Adjacent separators, such as the spaces around ">", would otherwise produce empty
        // compounds.
        if (!current.isEmpty())
            pieces.append(current);
        current.clear();
    };
    for (QChar c : selector) {
        if (c == u'(' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u']') {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && (c.isSpace() || c == u'>' || c == u'+' || c == u'~')) {
            flush();
            continue;
        }
        current.append(c);
    }
    flush();
    return pieces;
}

namespace {

// A selector list that a theme writes inside ":is(" stays small; past this many the rest is
// dropped rather than multiplied out.
constexpr qsizetype maxExpandedSelectors = 64;

bool isCompoundBoundary(QChar c) { return c.isSpace() || c == u'>' || c == u'+' || c == u'~'; }

// Where the first top-level ":is(" or ":where(" starts, and the length of that opening.
std::pair<qsizetype, qsizetype> firstMatchesAny(const QString& selector)
{
    int depth = 0;
    for (qsizetype i = 0; i < selector.size(); ++i) {
        const QChar c = selector.at(i);
        // Tracking depth leaves an ":is(" inside another function, as in ":not(:is(a))",
        // unexpanded.
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            depth = std::max(0, depth - 1);
        else if (c == u':' && depth == 0) {
            for (const QLatin1String opening : {QLatin1String(":is("), QLatin1String(":where(")}) {
                if (QStringView(selector).mid(i).startsWith(opening, Qt::CaseInsensitive))
                    return {i, opening.size()};
            }
        }
    }
    return {-1, 0};
}

} // namespace

// Expands the first opening, then calls itself on each rebuilt selector to handle later and nested
// ones. ".a:is(h1, .b) c" gives "h1.a c" and ".a.b c". An opening that is never closed returns the
// selector unchanged, and one with only empty arguments returns an empty list.
QStringList expandedSelectors(const QString& selector)
{
    const auto [at, openingLength] = firstMatchesAny(selector);
    if (at < 0)
        return {selector};
    // The ")" that closes the opening.
    int depth = 1;
    // Ends one past the closing parenthesis. In "a:is(b)" the opening is at 1 with length 4, so
    // this runs from 5 to 7 and the inner text is the single character at 5.
    qsizetype close = at + openingLength;
    for (; close < selector.size() && depth > 0; ++close) {
        if (selector.at(close) == u'(')
            ++depth;
        else if (selector.at(close) == u')')
            --depth;
    }
    if (depth > 0)
        return {selector};
    const QString inner = selector.mid(at + openingLength, close - 1 - (at + openingLength));
    // Walks back to the start of the compound holding the opening, so that a type name from the
    // argument can be placed before its classes.
    qsizetype compoundStart = at;
    while (compoundStart > 0 && !isCompoundBoundary(selector.at(compoundStart - 1)))
        --compoundStart;
    const QString head = selector.left(compoundStart);
    const QString sameCompound = selector.mid(compoundStart, at - compoundStart);
    const QString tail = selector.mid(close);
    QStringList result;
    for (const QString& piece : splitTopLevel(inner, u',')) {
        const QString choice = piece.trimmed();
        if (choice.isEmpty())
            continue;
        // A type selector leads its compound: ".x:is(h1)" is "h1.x".
        qsizetype typeLength = 0;
        while (typeLength < choice.size() && (choice.at(typeLength).isLetterOrNumber() || choice.at(typeLength) == u'-'
                                              || choice.at(typeLength) == u'*'))
            ++typeLength;
        const QString compound = choice.left(typeLength) + sameCompound + choice.mid(typeLength);
        for (const QString& expanded : expandedSelectors(head + compound + tail)) {
            // Recursive calls have the same limit, so it holds at each level of nesting.
            if (result.size() >= maxExpandedSelectors)
                return result;
            result.append(expanded);
        }
    }
    return result;
}

// Cuts before each ".", "#", "[" or ":" outside brackets; the second colon of a pseudo-element
// does not cut. "a.b:not(.c)::before" gives "a", ".b", ":not(.c)", "::before".
QStringList simpleSelectors(const QString& compound)
{
    QStringList pieces;
    QString current;
    int depth = 0;
    QChar previous;
    for (QChar c : compound) {
        if (depth == 0 && startsSimpleSelector(c) && !(c == u':' && previous == u':')) {
            if (!current.isEmpty())
                pieces.append(current);
            current.clear();
        }
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            depth = std::max(0, depth - 1);
        current.append(c);
        previous = c;
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

std::optional<Scope> scope(const QString& selector)
{
    Scope result = Scope::base;
    for (const QString& compound : compounds(selector)) {
        // Looked up before the loop because the negation may come ahead of the theme class.
        // Without a theme class in the same compound, as in ":root:not(.theme-dark)", the negation
        // leaves the selector with no scope.
        const QStringList simples = simpleSelectors(compound);
        // ".theme-dark:not(.x)" is still the dark scope: the negation only narrows which pages use it.
        const bool hasThemeClass = simples.contains(QStringLiteral(".theme-light")) || simples.contains(QStringLiteral(".theme-dark"));
        for (const QString& simple : simples) {
            if (simple == u"body" || simple == u"html" || simple == u":root" || simple == u".css-settings-manager"
                || simple == u"*")
                continue;
            if (hasThemeClass && simple.startsWith(QLatin1String(":not(")))
                continue;
            if (simple == u".theme-light")
                result = Scope::light;
            else if (simple == u".theme-dark")
                result = Scope::dark;
            else
                return std::nullopt;
        }
    }
    return result;
}

std::pair<bool, bool> addCustomProperties(const QStringList& selectors, const std::vector<Declaration>& declarations,
                                          VariableSet& base, VariableSet& light, VariableSet& dark)
{
    // Points into the caller's declarations, which outlive the call, and so avoids copying them.
    std::vector<const Declaration*> custom;
    for (const Declaration& d : declarations)
        if (d.name.startsWith(QLatin1String("--")))
            custom.push_back(&d);
    bool lightFlag = false;
    bool darkFlag = false;
    // Returning here keeps a theme-scoped rule with only ordinary properties from being reported
    // as contributing.
    if (custom.empty())
        return {lightFlag, darkFlag};
    for (const QString& selector : selectors) {
        // Selectors are judged one by one: ".theme-dark, .x" still fills the dark set although
        // ".x" has no scope.
        const auto s = scope(selector);
        if (!s)
            continue;
        VariableSet& set = *s == Scope::light ? light : *s == Scope::dark ? dark : base;
        // Inserting replaces an earlier value of the same name, so rules must be passed in source
        // order for the last declaration to win.
        for (const Declaration* d : custom)
            set.insert(d->name, d->value);
        lightFlag = lightFlag || *s == Scope::light;
        darkFlag = darkFlag || *s == Scope::dark;
    }
    return {lightFlag, darkFlag};
}

} // namespace zav::ObsidianTheme
