#pragma once

#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace zav {

// Splits a text into sentences for a language; each range covers a sentence with its trailing
// spaces, and together they cover the whole text in order. Tests substitute their own splitting.
class SentenceTokenizer {
public:
    virtual ~SentenceTokenizer() = default;
    virtual std::vector<TextRange> sentences(QStringView text, const QString& language) const = 0;
};

} // namespace zav
