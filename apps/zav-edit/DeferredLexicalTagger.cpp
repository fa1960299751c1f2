/*
 * Parses the lexicon in the background and builds one tagger from it on first use.
 */
#include "DeferredLexicalTagger.h"

namespace zav {

DeferredLexicalTagger::DeferredLexicalTagger()
    : lexicon_(std::async(std::launch::async, [] { return TaggerLexicon::shipped(); }).share())
{
}

std::vector<LexicalToken> DeferredLexicalTagger::tag(QStringView text, const QString& language) const
{
    // Threads tagging at once wait here until one has built the tagger.
    std::call_once(made_, [this] { tagger_ = std::make_unique<EnglishLexicalTagger>(lexicon_.get()); });
    return tagger_->tag(text, language);
}

} // namespace zav
