#pragma once

#include "platform/language/LexicalTagger.h"
#include "platform/language/TaggerLexicon.h"

#include <memory>

namespace zav {

// A contextual English tagger: a bigram hidden Markov model over the tagger lexicon, decoded per
// text with the Viterbi search, so a word's class depends on its neighbours ("the run" is a noun,
// "they run" a verb). Treebank tags are reported as lexical classes. Other languages get no tags.
class EnglishLexicalTagger final : public LexicalTagger {
public:
    // With no lexicon, the shipped one.
    explicit EnglishLexicalTagger(std::shared_ptr<const TaggerLexicon> lexicon = TaggerLexicon::shipped());

    std::vector<LexicalToken> tag(QStringView text, const QString& language) const override;

    // The treebank tags of each token, for diagnostics and tests of the model itself.
    std::vector<std::pair<TextRange, std::string>> treebankTags(QStringView text) const;

    static LexicalClass lexicalClass(const std::string& treebankTag);
    bool isReady() const { return lexicon_ != nullptr; }

private:
    std::shared_ptr<const TaggerLexicon> lexicon_;
    int sentenceStartTag_ = 0;
    int symbolTag_ = 0;
};

} // namespace zav
