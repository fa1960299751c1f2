#include "platform/language/IcuSentenceTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace zav {

std::vector<TextRange> IcuSentenceTokenizer::sentences(QStringView text, const QString& language) const
{
    std::vector<TextRange> result;
    if (text.isEmpty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    // "ss=standard" keeps common abbreviations ("Mr.", "e.g.") from ending a sentence.
    const icu::Locale locale((language.toStdString() + "@ss=standard").c_str());
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's data the whole text is one sentence rather than none.
        result.push_back({0, text.size()});
        return result;
    }
    // A read-only alias: no copy of the text, offsets are the text's own.
    const icu::UnicodeString alias(false, reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
    iterator->setText(alias);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (end > start)
            result.push_back({start, end - start});
        start = end;
    }
    return result;
}

} // namespace zav
