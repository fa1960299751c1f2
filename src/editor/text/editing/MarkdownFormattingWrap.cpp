// Inline wrapping (bold, italic, code, ...) and the link under the caret.

#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/TextLines.h"

#include <algorithm>

namespace zav::MarkdownFormatting {

bool hasMarkers(QStringView text, QStringView prefix, QStringView suffix)
{
    return text.size() >= prefix.size() + suffix.size() && text.startsWith(prefix) && text.endsWith(suffix);
}

Edit toggleWrap(const QString& text, TextRange selection, const QString& prefix, const QString& suffix)
{
    const qsizetype p = prefix.size(), s = suffix.size();
    const qsizetype L = selection.location, N = selection.length;
    // A selection reaching beyond the text (a stale caller) gets the caret behaviour at the
    // nearest position inside the text, never an edit outside it.
    if (N < 1 || L < 0 || L > text.size() || N > text.size() - L) {
        const qsizetype at = std::clamp<qsizetype>(L, 0, text.size());
        return {prefix + suffix, {at, 0}, {at + p, 0}};
    }
    const QStringView selected = QStringView(text).sliced(L, N);
    if (L - p >= 0 && L + N + s <= text.size() && QStringView(text).sliced(L - p, p) == prefix
        && QStringView(text).sliced(L + N, s) == suffix)
        return {selected.toString(), {L - p, p + N + s}, {L - p, N}};
    // Markers are stripped by their UTF-16 length, the unit the lengths above are measured in.
    if (hasMarkers(selected, prefix, suffix))
        return {selected.sliced(p, N - p - s).toString(), {L, N}, {L, N - p - s}};
    return {prefix + selected.toString() + suffix, {L, N}, {L + p, N}};
}

bool isWrapped(const QString& text, TextRange selection, const QString& marker)
{
    const qsizetype L = selection.location, N = selection.length, m = marker.size();
    if (N < 1 || L < 0 || L > text.size() || N > text.size() - L)
        return false;
    if (L - m >= 0 && L + N + m <= text.size() && QStringView(text).sliced(L - m, m) == marker
        && QStringView(text).sliced(L + N, m) == marker)
        return true;
    return hasMarkers(QStringView(text).sliced(L, N), marker, marker);
}

bool looksLikeURL(QStringView text)
{
    if (text.contains(u' '))
        return false;
    return text.contains(u"://") || text.startsWith(u"mailto:");
}

TextRange linkDestination(QStringView line, qsizetype start, qsizetype count)
{
    start = std::clamp<qsizetype>(start, 0, line.size());
    const qsizetype end = std::clamp<qsizetype>(start + count, start, line.size());
    qsizetype b = start;
    while (b < end && line[b] == u' ')
        ++b;
    qsizetype e = b;
    while (e < end && line[e] != u' ')
        ++e;
    if (e - b > 1 && line[b] == u'<' && line[e - 1] == u'>')
        return {b + 1, e - b - 2};
    return {b, e - b};
}

namespace {

// The index of the unit that closes the bracket opened at `open`, or -1 before the end.
qsizetype matchingClose(QStringView line, qsizetype open, QChar opener, QChar closer)
{
    qsizetype depth = 0;
    for (qsizetype i = open; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\') {
            ++i;
        } else if (c == opener) {
            ++depth;
        } else if (c == closer) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

} // namespace

std::optional<Link> link(const QString& text, qsizetype location)
{
    if (text.isEmpty() || location < 0 || location > text.size())
        return std::nullopt;
    const TextRange lineRange = TextLines::lineRange(text, std::min(location, text.size() - 1));
    const QStringView line = QStringView(text).sliced(lineRange.location, lineRange.length);
    const qsizetype col = location - lineRange.location;
    const auto toDocument = [&](TextRange r) { return TextRange{r.location + lineRange.location, r.length}; };
    const auto make = [&](Link::Kind kind, qsizetype start, qsizetype last, TextRange textRange, TextRange urlRange) {
        return Link{kind,
                    toDocument({start, last - start + 1}),
                    toDocument(textRange),
                    toDocument(urlRange),
                    line.sliced(textRange.location, textRange.length).toString(),
                    line.sliced(urlRange.location, urlRange.length).toString()};
    };

    qsizetype c = 0;
    while (c < line.size()) {
        const QChar unit = line[c];
        if (unit == u'\\') {
            c += 2;
        } else if (unit == u'<') {
            const qsizetype k = line.indexOf(u'>', c + 1);
            if (k < 0 || !looksLikeURL(line.sliced(c + 1, k - c - 1))) {
                c += 1;
                continue;
            }
            if (col >= c && col <= k + 1) {
                const TextRange inner{c + 1, k - c - 1};
                return make(Link::Kind::autolink, c, k, inner, inner);
            }
            c = k + 1;
        } else if (unit == u'[') {
            const qsizetype i = matchingClose(line, c, u'[', u']');
            if (i < 0) {
                c += 1;
                continue;
            }
            if (i + 1 >= line.size() || line[i + 1] != u'(') {
                c = i + 1;
                continue;
            }
            const qsizetype j = matchingClose(line, i + 1, u'(', u')');
            if (j < 0) {
                c = i + 1;
                continue;
            }
            const bool image = c > 0 && line[c - 1] == u'!';
            const qsizetype start = image ? c - 1 : c;
            if (col >= start && col <= j + 1)
                return make(image ? Link::Kind::image : Link::Kind::inlineLink, start, j, {c + 1, i - c - 1},
                            linkDestination(line, i + 2, j - i - 2));
            c = j + 1;
        } else {
            c += 1;
        }
    }
    return std::nullopt;
}

} // namespace zav::MarkdownFormatting
