#include "platform/language/IcuSentenceTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

namespace zav {

struct IcuSentenceTokenizer::Iterators {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<icu::BreakIterator>> byLanguage;
};

IcuSentenceTokenizer::IcuSentenceTokenizer()
    : iterators_(std::make_unique<Iterators>())
{
}

IcuSentenceTokenizer::~IcuSentenceTokenizer() = default;

std::vector<TextRange> IcuSentenceTokenizer::sentences(QStringView text, const QString& language) const
{
    std::vector<TextRange> result;
    if (text.isEmpty())
        return result;
    const std::lock_guard lock(iterators_->mutex);
    auto& iterator = iterators_->byLanguage[language];
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        // "ss=standard" keeps common abbreviations ("Mr.", "e.g.") from ending a sentence.
        const icu::Locale locale((language.toStdString() + "@ss=standard").c_str());
        iterator.reset(icu::BreakIterator::createSentenceInstance(locale, status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    if (!iterator) {
        // Without ICU's data the whole text is one sentence rather than none.
        result.push_back({0, text.size()});
        return result;
    }
    // A read-only alias: no copy of the text, offsets are the text's own. The iterator keeps a
    // reference only until the next setText, which happens under the same lock.
    const icu::UnicodeString alias(false, reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
    iterator->setText(alias);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (end > start)
            result.push_back({start, end - start});
        start = end;
    }
    iterator->setText(icu::UnicodeString());
    return result;
}

} // namespace zav
