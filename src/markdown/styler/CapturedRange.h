#pragma once

#include "platform/TextRange.h"

#include <QRegularExpressionMatch>

namespace zav {

// A regular expression group's range in the note, for a match run over text starting at `base`.
inline TextRange capturedRange(const QRegularExpressionMatch& match, int group, qsizetype base)
{
    return {base + match.capturedStart(group), match.capturedLength(group)};
}

} // namespace zav
