#pragma once

#include "critique/CritiqueFlag.h"
#include "critique/CritiqueList.h"
#include "critique/CritiqueMatcher.h"
#include "platform/language/NaturalLanguage.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zav {

// The critique's sentence checks: passive voice (an auxiliary, at most one adverb, a past
// participle) and sentences over a word limit. Fixed once made; one per language engine.
struct SentenceCritique {
    bool passive = false;
    std::optional<int> longSentenceWords;
    QString language;
    std::set<std::uint64_t> auxiliaries;
    std::set<std::uint64_t> participles;
    std::vector<std::vector<std::uint64_t>> notPassive;
    NaturalLanguage services;

    // None when neither check is on (passive needs auxiliaries and participles in the list).
    static std::optional<SentenceCritique> make(bool passiveEnabled, std::optional<int> wordLimit, const CritiqueList& list, NaturalLanguage services);

    // Flags of one paragraph over its prose ranges (relative to it), sorted by location.
    std::vector<CritiqueFlag> flags(QStringView text, const std::vector<TextRange>& ranges) const;
    std::vector<CritiqueFlag> passiveFlags(const std::vector<CritiqueMatcher::Token>& tokens, QStringView text) const;
    std::vector<CritiqueFlag> longSentences(const std::vector<CritiqueMatcher::Token>& tokens, QStringView text) const;
    bool isException(const std::vector<CritiqueMatcher::Token>& tokens, std::size_t auxiliary, std::size_t participle) const;
};

} // namespace zav
