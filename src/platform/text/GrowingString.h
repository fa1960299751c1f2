#pragma once

#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

#include <cstring>

namespace zav {

// Replaces a stretch of a long text the way typing does, a unit at a time. QString::replace
// grows a string to its exact new size, so each typed character would copy the whole text
// again; a text shared with a reader is copied anyway. Both copy once here, into room to grow,
// so the next keystrokes edit in place.
// In place, an edit moves whichever side of it is shorter: QString keeps room before its text as
// well as after it, so typing near the start of a long note moves the few units before the caret,
// not the megabytes after it.
inline void replaceGrowing(QString& text, TextRange range, QStringView with)
{
    const qsizetype delta = with.size() - range.length;
    const qsizetype newSize = text.size() + delta;
    const qsizetype tailLength = text.size() - range.end();
    if (text.isDetached() && delta != 0 && range.location < tailLength) {
        // `with` may be a view of this very text, which the moves below would overwrite.
        const bool aliased = with.data() >= text.constData() && with.data() < text.constData() + text.size();
        const QString own = aliased ? with.toString() : QString();
        if (aliased)
            with = own;
        if (delta > 0) {
            text.prepend(with.data(), delta); // room only: these units are written over below
            QChar* data = text.data();
            std::memmove(data, data + delta, std::size_t(range.location) * sizeof(QChar));
            std::memcpy(data + range.location, with.data(), std::size_t(with.size()) * sizeof(QChar));
        } else {
            const qsizetype cut = -delta;
            QChar* data = text.data();
            std::memmove(data + cut, data, std::size_t(range.location) * sizeof(QChar));
            if (!with.isEmpty())
                std::memcpy(data + cut + range.location, with.data(), std::size_t(with.size()) * sizeof(QChar));
            text.remove(0, cut); // moves where the text starts, nothing else
        }
        return;
    }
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

} // namespace zav
