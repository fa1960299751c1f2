// Inline wrapping (bold, italic, code, ...) and the link under the caret.

#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/TextLines.h"

#include <algorithm>

namespace zav::MarkdownFormatting {

bool hasMarkers(QStringView text, QStringView prefix, QStringView suffix)
{
    return text.size() >= prefix.size() + suffix.size() && text.startsWith(prefix) && text.endsWith(suffix);
}

std::vector<TextRange> wrappableRanges(const QString& text, TextRange range)
{
    std::vector<TextRange> pieces;
    const qsizetype end = std::clamp<qsizetype>(range.end(), 0, text.size());
    qsizetype pieceStart = -1, pieceEnd = -1;
    for (qsizetype lineStart = std::clamp<qsizetype>(range.location, 0, end); lineStart < end;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0 || lineEnd > end)
            lineEnd = end;
        qsizetype first = lineStart;
        while (first < lineEnd && text[first].isSpace())
            ++first;
        if (first == lineEnd) {
            // A blank line ends a paragraph, and emphasis never reaches across it.
            if (pieceStart >= 0)
                pieces.push_back({pieceStart, pieceEnd - pieceStart});
            pieceStart = -1;
        } else {
            qsizetype last = lineEnd;
            while (text[last - 1].isSpace())
                --last;
            if (pieceStart < 0)
                pieceStart = first;
            pieceEnd = last;
        }
        lineStart = lineEnd + 1;
    }
    if (pieceStart >= 0)
        pieces.push_back({pieceStart, pieceEnd - pieceStart});
    return pieces;
}

namespace {

bool eachHasMarkers(const QString& text, const std::vector<TextRange>& pieces, const QString& prefix, const QString& suffix)
{
    return std::all_of(pieces.begin(), pieces.end(), [&](TextRange piece) {
        return hasMarkers(QStringView(text).sliced(piece.location, piece.length), prefix, suffix);
    });
}

// One edit over the pieces and what lies between them: each piece rewritten by `rewrite`.
template <typename Rewrite>
Edit rewritePieces(const QString& text, const std::vector<TextRange>& pieces, Rewrite rewrite)
{
    const TextRange range{pieces.front().location, pieces.back().end() - pieces.front().location};
    QString replacement;
    qsizetype at = range.location;
    for (const TextRange piece : pieces) {
        replacement += QStringView(text).sliced(at, piece.location - at);
        replacement += rewrite(QStringView(text).sliced(piece.location, piece.length));
        at = piece.end();
    }
    return {replacement, range, {range.location, replacement.size()}};
}

// Markers are stripped by their UTF-16 length, the unit the lengths here are measured in.
Edit unwrapPieces(const QString& text, const std::vector<TextRange>& pieces, qsizetype p, qsizetype s)
{
    return rewritePieces(text, pieces, [&](QStringView piece) { return piece.sliced(p, piece.size() - p - s).toString(); });
}

} // namespace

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
        && QStringView(text).sliced(L + N, s) == suffix) {
        // What wrapping paragraph by paragraph selected: every paragraph loses its own pair.
        const TextRange widened{L - p, p + N + s};
        const std::vector<TextRange> pieces = wrappableRanges(text, widened);
        if (pieces.size() > 1 && eachHasMarkers(text, pieces, prefix, suffix))
            return unwrapPieces(text, pieces, p, s);
        return {selected.toString(), widened, {L - p, N}};
    }
    // Markers that touch a space or a line break on their inner side format nothing, and no pair
    // reaches across a blank line: white space at the edges stays outside, each paragraph gets
    // its own pair.
    const std::vector<TextRange> pieces = wrappableRanges(text, selection);
    if (pieces.empty())
        return {selected.toString(), selection, selection};
    if (eachHasMarkers(text, pieces, prefix, suffix))
        return unwrapPieces(text, pieces, p, s);
    return wrapEach(text, pieces, prefix, suffix);
}

Edit wrapEach(const QString& text, const std::vector<TextRange>& pieces, const QString& prefix, const QString& suffix)
{
    Edit wrapped = rewritePieces(text, pieces, [&](QStringView piece) { return prefix + piece.toString() + suffix; });
    wrapped.selection = {wrapped.range.location + prefix.size(), wrapped.replacement.size() - prefix.size() - suffix.size()};
    return wrapped;
}

bool isWrapped(const QString& text, TextRange selection, const QString& marker)
{
    const qsizetype L = selection.location, N = selection.length, m = marker.size();
    if (N < 1 || L < 0 || L > text.size() || N > text.size() - L)
        return false;
    if (L - m >= 0 && L + N + m <= text.size() && QStringView(text).sliced(L - m, m) == marker
        && QStringView(text).sliced(L + N, m) == marker)
        return true;
    // What the toggle would take off: each paragraph's part, white space at its edges left out.
    // The first part opens and the last closes where the trimmed selection does: checked first,
    // so that a long selection without markers is not split into paragraphs.
    qsizetype first = L, last = L + N;
    while (first < last && text[first].isSpace())
        ++first;
    while (last > first && text[last - 1].isSpace())
        --last;
    if (!hasMarkers(QStringView(text).sliced(first, last - first), marker, marker))
        return false;
    const std::vector<TextRange> pieces = wrappableRanges(text, selection);
    return !pieces.empty() && eachHasMarkers(text, pieces, marker, marker);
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
