#pragma once

#include "platform/language/SentenceTokenizer.h"

#include <memory>

namespace zav {

// Sentence boundaries from ICU's break iterator for the language's locale; UTF-16 offsets pass
// through unchanged because ICU works on UTF-16 too. Making an iterator loads its rules, so one
// is kept per language and reused (calls are serialised).
class IcuSentenceTokenizer final : public SentenceTokenizer {
public:
    IcuSentenceTokenizer();
    ~IcuSentenceTokenizer() override;
    std::vector<TextRange> sentences(QStringView text, const QString& language) const override;

private:
    struct Iterators;
    std::unique_ptr<Iterators> iterators_;
};

} // namespace zav
