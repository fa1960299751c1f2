#pragma once

#include <QString>

namespace zav {

// A lexical-class tag, held by its raw value ("Noun", "Verb", ...): word lists name classes as
// strings, and a tagger may produce a class no list mentions.
using LexicalClass = QString;

namespace LexicalClasses {
inline const LexicalClass noun = QStringLiteral("Noun");
inline const LexicalClass verb = QStringLiteral("Verb");
inline const LexicalClass adjective = QStringLiteral("Adjective");
inline const LexicalClass adverb = QStringLiteral("Adverb");
inline const LexicalClass pronoun = QStringLiteral("Pronoun");
inline const LexicalClass determiner = QStringLiteral("Determiner");
inline const LexicalClass particle = QStringLiteral("Particle");
inline const LexicalClass preposition = QStringLiteral("Preposition");
inline const LexicalClass number = QStringLiteral("Number");
inline const LexicalClass conjunction = QStringLiteral("Conjunction");
inline const LexicalClass interjection = QStringLiteral("Interjection");
inline const LexicalClass otherWord = QStringLiteral("OtherWord");
inline const LexicalClass sentenceTerminator = QStringLiteral("SentenceTerminator");
inline const LexicalClass openQuote = QStringLiteral("OpenQuote");
inline const LexicalClass closeQuote = QStringLiteral("CloseQuote");
inline const LexicalClass openParenthesis = QStringLiteral("OpenParenthesis");
inline const LexicalClass closeParenthesis = QStringLiteral("CloseParenthesis");
inline const LexicalClass punctuation = QStringLiteral("Punctuation");
} // namespace LexicalClasses

} // namespace zav
