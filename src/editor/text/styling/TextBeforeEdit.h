#pragma once

#include "editor/text/styling/IncrementalStyling.h"
#include "platform/TextParagraphs.h"
#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>

namespace zav {

// An earlier text read as the text now with one edited stretch put back: [start, oldEnd) of the
// earlier text became [start, newEnd) of `now`, and `replaced` is what that stretch held. Reading
// it costs what is read: the earlier text of a long note is never copied or moved whole for it.
// The views must outlive the reader.
struct TextBeforeEdit {
    QStringView now;
    PendingEdit edit;
    QStringView replaced;

    // A text read as itself (nothing edited).
    static TextBeforeEdit unedited(QStringView text) { return {text, {text.size(), text.size(), text.size()}, {}}; }
    bool isUnedited() const { return edit.start == edit.oldEnd && edit.oldEnd == edit.newEnd; }

    qsizetype size() const { return now.size() - (edit.newEnd - edit.oldEnd); }
    QChar operator[](qsizetype index) const
    {
        if (index < edit.start)
            return now[index];
        if (index < edit.oldEnd)
            return replaced[index - edit.start];
        return now[index + edit.newEnd - edit.oldEnd];
    }
    // The earlier text's [from, from + length): a view of the piece holding it, or a copy made
    // into `scratch` when it crosses the edited stretch's edges.
    QStringView sliced(qsizetype from, qsizetype length, QString& scratch) const;
    // The line holding `position`, as TextParagraphs::lineRange finds it in the earlier text.
    TextRange lineRange(qsizetype position) const;
    QString toString() const;
    // Calls `piece` with the views of the earlier text's `range`, in order: before the stretch the
    // texts agree, inside it the earlier one is `replaced`, behind it the earlier text is the one
    // now, shifted.
    template <typename Piece>
    void forEachPiece(TextRange range, Piece piece) const
    {
        const qsizetype a = std::min(range.end(), edit.start);
        if (range.location < a)
            piece(now.sliced(range.location, a - range.location));
        const qsizetype b = std::max(range.location, edit.start);
        const qsizetype c = std::min(range.end(), edit.oldEnd);
        if (b < c)
            piece(replaced.sliced(b - edit.start, c - b));
        const qsizetype d = std::max(range.location, edit.oldEnd);
        if (d < range.end())
            piece(now.sliced(d + edit.newEnd - edit.oldEnd, range.end() - d));
    }

private:
    // The earlier text's stretches, each a view of where it is read from.
    struct Piece {
        qsizetype start;
        qsizetype end;
        QStringView text;
    };
    std::array<Piece, 3> pieces() const;
    qsizetype lastBreakBefore(qsizetype to) const; // -1 when none
    qsizetype firstBreakFrom(qsizetype from) const; // size() when none
};

// The same reads of a text held whole, for code written once for both.
inline TextRange lineRangeIn(QStringView text, qsizetype position) { return TextParagraphs::lineRange(text, position); }
inline TextRange lineRangeIn(const TextBeforeEdit& text, qsizetype position) { return text.lineRange(position); }
inline QStringView slicedIn(QStringView text, qsizetype from, qsizetype length, QString&)
{
    return text.sliced(from, length);
}
inline QStringView slicedIn(const TextBeforeEdit& text, qsizetype from, qsizetype length, QString& scratch)
{
    return text.sliced(from, length, scratch);
}

} // namespace zav
