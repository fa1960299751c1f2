#pragma once

#include "platform/TextRange.h"
#include "platform/language/LexicalClass.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace zav {

// One tagged unit of a text: a word, number or punctuation mark and its lexical class.
struct LexicalToken {
    TextRange range;
    LexicalClass lexicalClass;
    friend bool operator==(const LexicalToken&, const LexicalToken&) = default;
};

// Tags the words of a text with lexical classes for a language. Tests substitute a table.
class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    // Tokens in text order, not overlapping; empty when the language is not supported.
    virtual std::vector<LexicalToken> tag(QStringView text, const QString& language) const = 0;

    // The class of the token that holds `location` (tokens as tag() returns them), if any.
    static std::optional<LexicalClass> classAt(const std::vector<LexicalToken>& tokens, qsizetype location);
};

} // namespace zav
