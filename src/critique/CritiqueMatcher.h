#pragma once

#include "critique/CritiqueFlag.h"
#include "critique/CritiqueRule.h"
#include "platform/TextRange.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace zav {

class LexicalTagger;

// Finds the phrases of compiled critique rules in prose: a word trie keyed by 64-bit word
// hashes, walked once per word. Immutable once built; one per language, kept by the checker.
class CritiqueMatcher {
public:
    struct Token {
        TextRange range;
        std::uint64_t word = 0;
        bool joinsPrevious = false;
        friend bool operator==(const Token&, const Token&) = default;
    };

    struct Node {
        std::unordered_map<std::uint64_t, std::int32_t> children; // key 0: the slot child
        std::vector<std::int32_t> rules;
    };

    // FNV-1a 64 over the UTF-16 units of the lower-cased word, typographic apostrophes as U+0027.
    static std::uint64_t wordHash(QStringView word);
    // The words inside `ranges` of `text`, in text order.
    static std::vector<Token> tokens(QStringView text, const std::vector<TextRange>& ranges);
    // A phrase's word hashes; a "*" word is a slot (0).
    static std::vector<std::uint64_t> phraseWords(QStringView phrase);
    // The word hashes of every phrase of a list entry, as one set (absent list: none).
    static std::set<std::uint64_t> phraseWordSet(const std::optional<QStringList>& phrases);
    // Whether the stretch between two words keeps them one phrase: at most 16 units of spaces,
    // tabs, emphasis and hyphen marks with at most one line feed.
    static bool gapJoins(QStringView gap);
    // Quoted stretches of a text, in order and not overlapping.
    static std::vector<TextRange> dialogueRanges(QStringView text);
    // The categories left unflagged inside dialogue when the setup spares dialogue.
    static const std::set<CritiqueCategory>& sparedInDialogue();

    static CritiqueMatcher build(const std::vector<CritiqueRule>& rules, const QStringList& ignored, const std::set<CritiqueCategory>& spared);

    // Flags of one paragraph over the given ranges (relative to it), in text order. The tagger
    // answers `tagged` and `before` conditions (always as English); without one they fail.
    std::vector<CritiqueFlag> flags(QStringView text, const std::vector<TextRange>& ranges, const LexicalTagger* tagger = nullptr) const;

    const std::vector<CritiqueRule>& rules() const { return rules_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::set<CritiqueCategory>& spared() const { return spared_; }
    bool hasSlots() const { return hasSlots_; }

private:
    std::vector<CritiqueRule> rules_;
    std::vector<Node> nodes_{Node{}};
    std::set<CritiqueCategory> spared_;
    bool hasSlots_ = false;
};

} // namespace zav
