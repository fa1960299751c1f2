/*
 * Reads an earlier text by mapping its positions onto the text as it is now and onto the stretch
 * an edit replaced. Positions taken and returned are the earlier text's. Line searches scan the
 * parts before, inside and behind the edit, and characters are copied only when a slice crosses
 * the edit's edges or the whole string is asked for.
 */
#include "editor/text/styling/TextBeforeEdit.h"

#include <algorithm>

namespace zav {

namespace {

// The line breaks TextParagraphs finds, inline for the scans.
inline bool breaksLine(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2029 || u == 0x2028;
}

} // namespace

QStringView TextBeforeEdit::sliced(qsizetype from, qsizetype length, QString& scratch) const
{
    const qsizetype to = from + length;
    if (to <= edit.start)
        return now.sliced(from, length);
    // Behind the edit the positions differ by its growth: with the edit {2, 3, 5}, earlier
    // position 3 is read at 3 + 5 - 3 = 5 of `now`.
    if (from >= edit.oldEnd)
        return now.sliced(from + edit.newEnd - edit.oldEnd, length);
    if (from >= edit.start && to <= edit.oldEnd)
        return replaced.sliced(from - edit.start, length);
    // The view returned from here on points into `scratch`, so it lasts only until the caller
    // changes or reuses that string.
    scratch.clear();
    scratch.reserve(length);
    forEachPiece({from, length}, [&](QStringView piece) { scratch.append(piece); });
    return scratch;
}

TextRange TextBeforeEdit::lineRange(qsizetype position) const
{
    if (isUnedited())
        return TextParagraphs::lineRange(now, position);
    // TextParagraphs' scan, a piece at a time (a line may be as long as the note).
    const qsizetype length = size();
    const TextBeforeEdit& text = *this;
    position = std::clamp<qsizetype>(position, 0, length);
    qsizetype start = position;
    // A position on the line feed of a CR LF pair steps back to the CR; otherwise the CR would
    // count as the previous line's end. In "a\r\nb", position 2 thus gives {0, 3}.
    if (start > 0 && start < length && text[start] == u'\n' && text[start - 1] == u'\r')
        --start;
    start = lastBreakBefore(start) + 1;
    qsizetype end = firstBreakFrom(start);
    if (end < length) {
        if (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return {start, end - start};
}

std::array<TextBeforeEdit::Piece, 3> TextBeforeEdit::pieces() const
{
    const qsizetype shift = edit.newEnd - edit.oldEnd;
    return {Piece{0, edit.start, now.first(edit.start)}, Piece{edit.start, edit.oldEnd, replaced},
        Piece{edit.oldEnd, size(), now.sliced(edit.oldEnd + shift)}};
}

qsizetype TextBeforeEdit::lastBreakBefore(qsizetype to) const
{
    const auto all = pieces();
    for (auto piece = all.rbegin(); piece != all.rend(); ++piece) {
        // A piece that starts at or after `to` gives an empty loop, so the search passes on to the
        // piece before it.
        for (qsizetype i = std::min(piece->end, to) - 1; i >= piece->start; --i) {
            if (breaksLine(piece->text[i - piece->start].unicode()))
                return i;
        }
    }
    return -1;
}

qsizetype TextBeforeEdit::firstBreakFrom(qsizetype from) const
{
    for (const Piece& piece : pieces()) {
        for (qsizetype i = std::max(piece.start, from); i < piece.end; ++i) {
            if (breaksLine(piece.text[i - piece.start].unicode()))
                return i;
        }
    }
    return size();
}

QString TextBeforeEdit::toString() const
{
    QString whole;
    whole.reserve(size());
    forEachPiece({0, size()}, [&](QStringView piece) { whole.append(piece); });
    return whole;
}

} // namespace zav
