#pragma once

#include "critique/CritiqueCategory.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>

namespace zav {

// The user's critique settings. Sets and maps are ordered containers, so everything compiled
// from a setup comes out in the same order on every run.
struct CritiqueSetup {
    std::set<CritiqueCategory> categories;
    QStringList ignored;
    std::map<QString, CritiqueCategory> extra;
    int longSentenceWords = 0;
    bool sparesDialogue = false;

    friend bool operator==(const CritiqueSetup&, const CritiqueSetup&) = default;
};

// Per-category counts of flags; filled by whoever shows the critique.
struct CritiqueTally {
    std::map<CritiqueCategory, int> counts;
    friend bool operator==(const CritiqueTally&, const CritiqueTally&) = default;
};

} // namespace zav
