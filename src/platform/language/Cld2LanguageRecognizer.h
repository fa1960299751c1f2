#pragma once

#include "platform/language/LanguageRecognizer.h"

namespace zav {

// Language recognition by Compact Language Detector 2. Its best language's share of the text is
// the probability; an answer CLD2 itself calls unreliable is halved, so it never reaches the
// confidence callers ask for before trusting it.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<LanguageHypothesis> dominantHypothesis(QStringView text) const override;
};

} // namespace zav
