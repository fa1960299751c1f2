#pragma once

// The automatic substitutions of typing: straight quotes become typographic ones by their context
// (opening after a space, a line start or an opening bracket, closing otherwise, so an apostrophe
// inside a word is a closing single quote), and a run of two or three hyphens between words
// becomes an en dash or an em dash once the next character is typed. Hyphens at a line start or
// after other punctuation ("---", "|---|", "<!--") stay as they are. Stateless.

#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zav::SmartPunctuation {

struct Substitution {
    TextRange range;     // what to replace
    QString replacement;
    qsizetype caret = 0; // where the caret goes after it
    friend bool operator==(const Substitution&, const Substitution&) = default;
};

// The substitution due after `typed` was typed and the text grew by `inserted` units, the caret
// now at `caret` (a typed quote followed by its automatic partner grew it by two); none when
// nothing changes.
std::optional<Substitution> afterTyping(QStringView text, qsizetype caret, const QString& typed, qsizetype inserted,
    bool quotes, bool dashes);

} // namespace zav::SmartPunctuation
