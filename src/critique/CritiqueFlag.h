#pragma once

#include "critique/CritiqueCategory.h"
#include "platform/TextRange.h"

#include <QString>

namespace zav {

// One critique mark: the marked text, why it is marked, the rule's phrase (the marked text in
// lower case for passive voice, empty for long sentences) and the word count of a long sentence.
struct CritiqueFlag {
    TextRange range;
    CritiqueCategory category = CritiqueCategory::filler;
    QString phrase;
    int words = 0;

    friend bool operator==(const CritiqueFlag&, const CritiqueFlag&) = default;
};

inline size_t qHash(const CritiqueFlag& flag, size_t seed = 0)
{
    return qHashMulti(seed, flag.range.location, flag.range.length, flag.category, flag.phrase, flag.words);
}

} // namespace zav
