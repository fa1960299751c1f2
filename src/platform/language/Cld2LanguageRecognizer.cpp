/*
 * Asks CLD2 for the main language of a text and turns its answer into a language code with a
 * probability.
 */
#include "platform/language/Cld2LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

namespace zav {

std::optional<LanguageHypothesis> Cld2LanguageRecognizer::dominantHypothesis(QStringView text) const
{
    // toUtf8 replaces lone surrogates, so CLD2 always gets the valid UTF-8 it requires.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language best = CLD2::DetectLanguageSummary(utf8.constData(), static_cast<int>(utf8.size()), true,
                                                            languages, percents, &textBytes, &reliable);
    if (best == CLD2::UNKNOWN_LANGUAGE || best == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    // The percentage counts only if the top-ranked language is also CLD2's answer; otherwise the
    // share is 0. With 80 percent the result is 0.8, or 0.4 when unreliable.
    const double share = languages[0] == best ? percents[0] / 100.0 : 0.0;
    return LanguageHypothesis{QString::fromLatin1(CLD2::LanguageCode(best)), reliable ? share : share / 2};
}

} // namespace zav
