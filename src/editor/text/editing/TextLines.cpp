/*
 * Finds line boundaries in UTF-16 text and trims the ends of strings. A line range is built by
 * walking back to the line's start, forward to its terminator and then over it, with CR LF taken
 * as one; the version for a range joins the lines of its first and last units. No state is kept,
 * and trimming returns views into the caller's text, which must outlive them.
 */
#include "editor/text/editing/TextLines.h"

#include <algorithm>

namespace zav::TextLines {

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// VT and FF count here but do not end a line, so trimming can remove more than a terminator.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isWhitespace(QChar c)
{
    // Tab is a control character, so the category test alone would miss it.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

static qsizetype lineStart(QStringView text, qsizetype position)
{
    qsizetype start = std::clamp<qsizetype>(position, 0, text.size());
    // Inside a CR LF pair: the CR belongs to the terminator of this same line.
    if (start > 0 && start < text.size() && text[start - 1] == u'\r' && text[start] == u'\n')
        --start;
    // A position right after a terminator is already a start, so the end of a text that closes
    // with LF is an empty line of its own.
    while (start > 0 && !isLineTerminator(text[start - 1]))
        --start;
    return start;
}

// `contentEnd` must be at a terminator or at the end of the text, since the unit there is skipped
// unchecked.
static qsizetype terminatorEnd(QStringView text, qsizetype contentEnd)
{
    if (contentEnd >= text.size())
        return text.size();
    if (text[contentEnd] == u'\r' && contentEnd + 1 < text.size() && text[contentEnd + 1] == u'\n')
        return contentEnd + 2;
    return contentEnd + 1;
}

qsizetype contentsEnd(QStringView text, qsizetype position)
{
    qsizetype i = lineStart(text, position);
    while (i < text.size() && !isLineTerminator(text[i]))
        ++i;
    return i;
}

TextRange lineRange(QStringView text, qsizetype position)
{
    const qsizetype start = lineStart(text, position);
    const qsizetype end = terminatorEnd(text, contentsEnd(text, start));
    return {start, end - start};
}

TextRange lineRange(QStringView text, TextRange range)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype last = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), location, text.size());
    const TextRange first = lineRange(text, location);
    if (last <= location)
        return first;
    // Looking up the last unit inside the range keeps out a line that is only reached: {0, 2} in
    // "a\nb" covers just the first line.
    const TextRange final = lineRange(text, last - 1);
    return {first.location, std::max(final.end(), first.end()) - first.location};
}

template <typename Pred>
static QStringView trimmed(QStringView s, Pred pred)
{
    qsizetype b = 0, e = s.size();
    while (b < e && pred(s[b]))
        ++b;
    while (e > b && pred(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QStringView trimNewlines(QStringView s)
{
    return trimmed(s, isNewline);
}

QStringView trimSpacesAndTabs(QStringView s)
{
    return trimmed(s, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QStringView trimWhitespace(QStringView s)
{
    return trimmed(s, isWhitespace);
}

QStringView trimWhitespaceAndNewlines(QStringView s)
{
    return trimmed(s, [](QChar c) { return isWhitespace(c) || isNewline(c); });
}

QStringView leadingSpacesAndTabs(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size() && (s[n] == u' ' || s[n] == u'\t'))
        ++n;
    return s.first(n);
}

} // namespace zav::TextLines
