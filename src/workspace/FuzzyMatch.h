#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zav {

// Ranks short names against typed text: the query's characters must appear in order; word
// starts and consecutive runs score higher, matches deep into the name a little lower.
// Characters are user-perceived characters; case is ignored.
struct FuzzyMatch {
    qsizetype index = 0; // position in the candidate list
    int score = 0;
    friend bool operator==(const FuzzyMatch&, const FuzzyMatch&) = default;
};

// Nothing when the candidate does not match; an empty query scores 0 against anything.
std::optional<int> fuzzyScore(const QString& query, const QString& candidate);

// The matching candidates, best first; equal scores keep list order.
std::vector<FuzzyMatch> fuzzyMatches(const QString& query, const QStringList& candidates);

} // namespace zav
