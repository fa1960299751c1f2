#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zav {

// The English tagger's statistics: tag names, tag-to-tag transition probabilities and per-word
// tag counts, read from the converted lexicon resource. Immutable once loaded; the shipped one is
// loaded once per process and shared by every tagger.
class TaggerLexicon {
public:
    struct Reading {
        std::uint8_t tag = 0;
        float weight = 0; // P(tag | word) / P(tag): the emission score, up to a per-word constant
    };

    // Parses the resource text; a clear message in `error` and none on malformed input.
    static std::shared_ptr<const TaggerLexicon> parse(const QByteArray& data, QString* error = nullptr);
    // The resource "language/en-tagger.lexicon", loaded on first use; none when it is missing.
    static std::shared_ptr<const TaggerLexicon> shipped();

    int tagCount() const { return static_cast<int>(tagNames_.size()); }
    const std::string& tagName(int tag) const { return tagNames_[static_cast<std::size_t>(tag)]; }
    std::optional<int> tagIndex(const std::string& name) const;
    float transition(int previous, int next) const { return transitions_[static_cast<std::size_t>(previous * tagCount() + next)]; }
    // The readings of a word exactly as written (lexicon keys are case-sensitive); null when unknown.
    const std::vector<Reading>* readings(const std::string& word) const;

private:
    std::vector<std::string> tagNames_;
    std::vector<float> transitions_;
    std::unordered_map<std::string, std::vector<Reading>> words_;
};

} // namespace zav
