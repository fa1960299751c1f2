#pragma once

#include "critique/CritiqueCategory.h"
#include "platform/language/LexicalClass.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zav {

// One compiled phrase rule: the word hashes to look for (0 is a slot matching any one word),
// the category of its flags and optional tests on the words around a match.
struct CritiqueRule {
    struct Condition {
        std::set<LexicalClass> tagged;
        std::set<LexicalClass> before;
        std::set<std::uint64_t> notAfter;
        std::set<std::uint64_t> after;
        bool alone = false;

        friend bool operator==(const Condition&, const Condition&) = default;
    };

    QString phrase;
    std::vector<std::uint64_t> words;
    CritiqueCategory category = CritiqueCategory::filler;
    std::optional<Condition> condition;

    friend bool operator==(const CritiqueRule&, const CritiqueRule&) = default;
};

} // namespace zav
