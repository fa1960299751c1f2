#include "editor/text/styling/TextBeforeEdit.h"

#include <algorithm>

namespace zav {

namespace {

// Calls `piece` with the pieces of the earlier text's `range`, in order: before the stretch the
// texts agree, inside it the earlier one is `replaced`, behind it the earlier text is the one
// now, shifted.
template <typename Piece>
void forEachPiece(const TextBeforeEdit& text, TextRange range, Piece piece)
{
    const PendingEdit& edit = text.edit;
    const qsizetype a = std::min(range.end(), edit.start);
    if (range.location < a)
        piece(text.now.sliced(range.location, a - range.location));
    const qsizetype b = std::max(range.location, edit.start);
    const qsizetype c = std::min(range.end(), edit.oldEnd);
    if (b < c)
        piece(text.replaced.sliced(b - edit.start, c - b));
    const qsizetype d = std::max(range.location, edit.oldEnd);
    if (d < range.end())
        piece(text.now.sliced(d + edit.newEnd - edit.oldEnd, range.end() - d));
}

} // namespace

QStringView TextBeforeEdit::sliced(qsizetype from, qsizetype length, QString& scratch) const
{
    const qsizetype to = from + length;
    if (to <= edit.start)
        return now.sliced(from, length);
    if (from >= edit.oldEnd)
        return now.sliced(from + edit.newEnd - edit.oldEnd, length);
    if (from >= edit.start && to <= edit.oldEnd)
        return replaced.sliced(from - edit.start, length);
    scratch.clear();
    scratch.reserve(length);
    forEachPiece(*this, {from, length}, [&](QStringView piece) { scratch.append(piece); });
    return scratch;
}

TextRange TextBeforeEdit::lineRange(qsizetype position) const
{
    if (isUnedited())
        return TextParagraphs::lineRange(now, position);
    // TextParagraphs' scan, reading through the pieces.
    const qsizetype length = size();
    const TextBeforeEdit& text = *this;
    position = std::clamp<qsizetype>(position, 0, length);
    qsizetype start = position;
    if (start > 0 && start < length && text[start] == u'\n' && text[start - 1] == u'\r')
        --start;
    while (start > 0 && !TextParagraphs::isLineTerminator(text[start - 1]))
        --start;
    qsizetype end = start;
    while (end < length && !TextParagraphs::isLineTerminator(text[end]))
        ++end;
    if (end < length) {
        if (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return {start, end - start};
}

QString TextBeforeEdit::toString() const
{
    QString whole;
    whole.reserve(size());
    forEachPiece(*this, {0, size()}, [&](QStringView piece) { whole.append(piece); });
    return whole;
}

} // namespace zav
