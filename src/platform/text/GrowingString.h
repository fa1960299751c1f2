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

} // namespace zav
