/*
 * Builds the default service bundle; the tagger's constructor supplies its own default lexicon,
 * which all bundles made here share.
 */
#include "platform/language/NaturalLanguage.h"

#include "platform/language/Cld2LanguageRecognizer.h"
#include "platform/language/EnglishLexicalTagger.h"
#include "platform/language/IcuSentenceTokenizer.h"

namespace zav {

NaturalLanguage NaturalLanguage::standard()
{
    return {std::make_shared<Cld2LanguageRecognizer>(), std::make_shared<IcuSentenceTokenizer>(), std::make_shared<EnglishLexicalTagger>()};
}

} // namespace zav
