#pragma once

#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

namespace zav {

// Replaces a stretch of a long text the way typing does, a unit at a time. QString::replace
// grows a string to its exact new size, so each typed character would copy the whole text
// again; a text shared with a reader is copied anyway. Both copy once here, into room to grow,
// so the next keystrokes edit in place.
inline void replaceGrowing(QString& text, TextRange range, QStringView with)
{
    const qsizetype newSize = text.size() - range.length + with.size();
    if (text.isDetached() && newSize <= text.capacity()) {
        text.replace(range.location, range.length, with.data(), with.size());
        return;
    }
    QString grown;
    grown.reserve(newSize + newSize / 8 + 64);
    grown.append(QStringView(text).first(range.location));
    grown.append(with);
    grown.append(QStringView(text).sliced(range.end()));
    text = std::move(grown);
}

// Brings `kept`, a copy of an earlier text that shares nothing with `text`, up to `text` after
// one edit: [start, oldEnd) of the earlier text became [start, newEnd) of `text`. When the edit
// does not fit the two texts, `kept` becomes a whole copy; either way it stays its own.
inline void followEditGrowing(QString& kept, const QString& text, qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    const bool fits = 0 <= start && start <= oldEnd && oldEnd <= kept.size() && start <= newEnd
        && newEnd <= text.size() && kept.size() - (oldEnd - start) + (newEnd - start) == text.size();
    if (fits) {
        replaceGrowing(kept, {start, oldEnd - start}, QStringView(text).sliced(start, newEnd - start));
        return;
    }
    kept = QString(); // never a share of `text`
    replaceGrowing(kept, {0, 0}, text);
}

} // namespace zav
