#pragma once

#include "platform/language/EnglishLexicalTagger.h"

#include <future>
#include <memory>
#include <mutex>

namespace zav {

// The English tagger, whose lexicon (several megabytes of text to parse) is read on a worker
// thread from the moment the tagger is made, so opening a note never waits for it; the first
// text tagged waits for the lexicon if it has not come yet.
class DeferredLexicalTagger final : public LexicalTagger {
public:
    DeferredLexicalTagger();

    std::vector<LexicalToken> tag(QStringView text, const QString& language) const override;

private:
    std::shared_future<std::shared_ptr<const TaggerLexicon>> lexicon_;
    mutable std::once_flag made_;
    mutable std::unique_ptr<EnglishLexicalTagger> tagger_;
};

} // namespace zav
