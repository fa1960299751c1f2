#pragma once

#include "platform/language/NaturalLanguage.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>

namespace zav::fakes {

// Tags every word from a fixed table (unlisted words get no class), splitting at anything that is
// not a letter, digit or apostrophe; counts its calls.
class TableTagger final : public LexicalTagger {
public:
    explicit TableTagger(QHash<QString, LexicalClass> classes) : classes_(std::move(classes)) {}
    std::vector<LexicalToken> tag(QStringView text, const QString&) const override
    {
        ++calls;
        std::vector<LexicalToken> tokens;
        qsizetype i = 0;
        while (i < text.size()) {
            if (!text[i].isLetterOrNumber()) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'\''))
                ++i;
            const auto found = classes_.constFind(text.mid(start, i - start).toString().toLower());
            if (found != classes_.constEnd())
                tokens.push_back({{start, i - start}, *found});
        }
        return tokens;
    }
    mutable std::atomic<int> calls = 0;

private:
    QHash<QString, LexicalClass> classes_;
};

// Sentences end after ". ", "! " and "? " (and at the end of the text); counts its calls.
class PeriodSentences final : public SentenceTokenizer {
public:
    std::vector<TextRange> sentences(QStringView text, const QString&) const override
    {
        ++calls;
        std::vector<TextRange> result;
        qsizetype start = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if ((text[i] == u'.' || text[i] == u'!' || text[i] == u'?') && text[i + 1] == u' ') {
                result.push_back({start, i + 2 - start});
                start = i + 2;
            }
        }
        if (start < text.size())
            result.push_back({start, text.size() - start});
        return result;
    }
    mutable std::atomic<int> calls = 0;
};

// Always the same answer.
class FixedRecognizer final : public LanguageRecognizer {
public:
    explicit FixedRecognizer(std::optional<LanguageHypothesis> answer) : answer_(std::move(answer)) {}
    std::optional<LanguageHypothesis> dominantHypothesis(QStringView) const override
    {
        ++calls;
        return answer_;
    }
    mutable std::atomic<int> calls = 0;

private:
    std::optional<LanguageHypothesis> answer_;
};

} // namespace zav::fakes
