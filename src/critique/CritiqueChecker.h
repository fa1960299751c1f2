#pragma once

#include "critique/CritiqueFlag.h"
#include "critique/CritiqueList.h"
#include "critique/CritiqueMatcher.h"
#include "critique/CritiqueRule.h"
#include "critique/CritiqueSetup.h"
#include "critique/SentenceCritique.h"
#include "platform/language/NaturalLanguage.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace zav {

// The live editor's writing-critique engine: given the text, its prose ranges and its
// paragraph ranges it returns the flags to paint. One engine per language, built lazily from
// the supplied word lists; results cached per paragraph by content, so an edit re-examines only
// what it touched. Owned by the editor's coordinator; main thread only.
class CritiqueChecker {
public:
    using ListSupplier = std::function<std::optional<CritiqueList>(const QString& language)>;

    struct Engine {
        CritiqueMatcher matcher;
        std::optional<SentenceCritique> sentences;
    };

    struct Key {
        std::uint64_t hash = 0;
        qsizetype length = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(key.hash ^ (static_cast<std::uint64_t>(key.length) * 0x9E3779B97F4A7C15ULL)); }
    };

    struct Overrule {
        Key paragraph;
        qsizetype offset = 0;
        QString phrase;
        friend bool operator==(const Overrule&, const Overrule&) = default;
    };
    struct OverruleHash {
        std::size_t operator()(const Overrule& overrule) const { return KeyHash{}(overrule.paragraph) ^ qHashMulti(0, overrule.offset, overrule.phrase); }
    };

    struct ProseGroup {
        std::vector<TextRange> ranges;
        TextRange paragraph;
        friend bool operator==(const ProseGroup&, const ProseGroup&) = default;
    };

    CritiqueChecker(CritiqueSetup setup, ListSupplier lists, double quietDelay, std::function<void()> onSettle,
                    NaturalLanguage language = NaturalLanguage::standard());

    std::vector<CritiqueFlag> check(const QString& text, const std::vector<TextRange>& prose, const std::vector<TextRange>& paragraphs);
    void setSetup(const CritiqueSetup& setup);
    void noteTyping(TextRange selection, const QString& text);
    void caretMoved(TextRange selection, const QString& text);
    void overrule(const Overrule& overrule);
    // The overrule that dismissing `flag` records; none when the flag no longer fits the text.
    static std::optional<Overrule> overruleFor(const CritiqueFlag& flag, const QString& text);

    const CritiqueSetup& setup() const { return setup_; }
    std::optional<TextRange> typedWord() const { return typedWord_; }
    bool isSettling() const { return settle_ && settle_->isActive(); }
    const std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash>& cache() const { return cache_; }
    const std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash>& sentenceCache() const { return sentenceCache_; }
    const std::map<QString, std::optional<Engine>>& engines() const { return engines_; }

    const Engine* engine(const QString& language);
    std::vector<CritiqueFlag> phraseFlags(const QString& text, const std::vector<TextRange>& prose);
    std::vector<CritiqueFlag> sentenceFlags(const QString& text, const std::vector<TextRange>& prose, const std::vector<TextRange>& paragraphs);
    QString language(const QString& text, TextRange range) const;
    // The language of a paragraph of `text`, recognised at most once per check.
    QString paragraphLanguage(const QString& text, TextRange paragraph);

    static Key paragraphKey(TextRange paragraph, const std::vector<TextRange>& ranges, const QString& text);
    static std::vector<ProseGroup> proseGroups(const std::vector<TextRange>& prose, const QString& text);
    static std::optional<TextRange> wordRange(qsizetype location, const QString& text);
    // The line around `location`, with its line break: a stretch up to and including the next
    // LF, CR, CR LF, U+0085 or U+2029.
    static TextRange paragraphRange(const QString& text, qsizetype location);

    // Word-list compilation (pure).
    static std::vector<CritiqueRule> rules(const std::set<CritiqueCategory>& enabled, const std::map<QString, CritiqueCategory>& extra, const CritiqueList& list);
    static std::vector<CritiqueRule> compileEntry(const CritiqueList::Entry& entry, CritiqueCategory category, const std::map<QString, QStringList>& verbs);
    static std::optional<CritiqueRule::Condition> condition(const CritiqueList::Entry& entry);
    static QStringList inflect(const QString& verb, const QStringList& irregular);

private:
    CritiqueSetup setup_;
    ListSupplier lists_;
    std::map<QString, std::optional<Engine>> engines_;
    double quietDelay_;
    std::function<void()> onSettle_;
    std::optional<TextRange> typedWord_;
    std::unique_ptr<QTimer> settle_;
    std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash> cache_;
    std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash> sentenceCache_;
    std::size_t cachedFlagCount_ = 0;
    std::unordered_set<Overrule, OverruleHash> overruled_;
    // Languages recognised during one check, by paragraph range: each is recognised once per call.
    std::map<std::pair<qsizetype, qsizetype>, QString> callLanguages_;
    NaturalLanguage language_;
};

} // namespace zav
