#pragma once

#include "platform/language/SentenceTokenizer.h"

namespace zav {

// Sentence boundaries from ICU's break iterator for the language's locale; UTF-16 offsets pass
// through unchanged because ICU works on UTF-16 too.
class IcuSentenceTokenizer final : public SentenceTokenizer {
public:
    std::vector<TextRange> sentences(QStringView text, const QString& language) const override;
};

} // namespace zav
