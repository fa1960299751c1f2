#pragma once

#include "platform/language/LanguageRecognizer.h"
#include "platform/language/LexicalTagger.h"
#include "platform/language/SentenceTokenizer.h"

#include <memory>

namespace zav {

// The natural-language services the writing critique uses, handed over as one bundle so that
// tests can replace any of them with a deterministic fake.
struct NaturalLanguage {
    std::shared_ptr<const LanguageRecognizer> recognizer;
    std::shared_ptr<const SentenceTokenizer> sentences;
    std::shared_ptr<const LexicalTagger> tagger;

    // CLD2, ICU sentence breaks and the English tagger over the shipped lexicon.
    static NaturalLanguage standard();
};

} // namespace zav
