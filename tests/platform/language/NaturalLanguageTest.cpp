/*
 * Checks the language tools against short real sentences: recognising the language, splitting
 * sentences, tagging word classes and loading the tagger's lexicon. Results are ranges in UTF-16
 * units, so the tests cut the pieces out of the original QString and compare those. The tagger
 * depends on a converted lexicon in the resources, and its tests stop early when that is not
 * ready. The lexicon parser is tested separately with small texts written inline.
 */
#include "platform/language/Cld2LanguageRecognizer.h"
#include "platform/language/EnglishLexicalTagger.h"
#include "platform/language/IcuSentenceTokenizer.h"
#include "platform/language/TaggerLexicon.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;
using namespace Qt::StringLiterals;

namespace {

// Tags the whole text, because the class of a word depends on its neighbours, and then looks up
// the class at the word's position. The occurrence counts from 0.
QString classOf(const EnglishLexicalTagger& tagger, const QString& text, const QString& word, int occurrence = 0)
{
    // Starting at -1 makes the first search begin at 0; each later one begins one past the
    // previous hit.
    qsizetype at = -1;
    for (int i = 0; i <= occurrence; ++i)
        at = text.indexOf(word, at + 1);
    const auto found = LexicalTagger::classAt(tagger.tag(text, QStringLiteral("en")), at);
    // The placeholder makes a position without a token show up as a readable mismatch.
    return found.value_or(QStringLiteral("(none)"));
}

} // namespace

TEST(LanguageRecognizer, NamesTheLanguageWithAProbability)
{
    const Cld2LanguageRecognizer recognizer;
    struct Case {
        const char* text;
        const char* language;
        double atLeast;
    };
    const Case cases[] = {
        {"The committee met on Tuesday and agreed to publish the report before the end of the month.", "en", 0.8},
        {"Le comité s'est réuni mardi et a accepté de publier le rapport avant la fin du mois.", "fr", 0.8},
        {"Der Ausschuss trat am Dienstag zusammen und beschloss, den Bericht vor Monatsende zu veröffentlichen.", "de", 0.8},
    };
    for (const Case& c : cases) {
        const auto hypothesis = recognizer.dominantHypothesis(QString::fromUtf8(c.text));
        ASSERT_TRUE(hypothesis) << c.text;
        EXPECT_EQ(hypothesis->language, QString::fromLatin1(c.language)) << c.text;
        EXPECT_GE(hypothesis->probability, c.atLeast) << c.text;
        EXPECT_LE(hypothesis->probability, 1.0);
    }
    // An empty text gives no hypothesis at all, not one with probability 0.
    EXPECT_FALSE(recognizer.dominantHypothesis(u""));
    // Digits and symbols carry no language.
    const auto noise = recognizer.dominantHypothesis(u"1234 5678 !!! ### 42");
    // Either no answer or a weak one will do, as long as it stays under the 0.8 asked of real
    // sentences.
    EXPECT_TRUE(!noise || noise->probability < 0.8);
}

TEST(SentenceTokenizer, SplitsOnSentenceEndsInUtf16Offsets)
{
    const IcuSentenceTokenizer tokenizer;
    // The text holds traps: "Mr." must not end a sentence, and the emoji takes two UTF-16 units,
    // so counting characters would shift the last range.
    const QString text = QStringLiteral("Café opens at nine. Does it? Mr. Smith thinks so! 😀 Yes.");
    const auto sentences = tokenizer.sentences(text, QStringLiteral("en"));
    std::vector<QString> pieces;
    for (const auto& range : sentences)
        pieces.push_back(text.mid(range.location, range.length));
    // Each piece keeps the space after it, so the ranges cover the text without gaps.
    const std::vector<QString> expected{QStringLiteral("Café opens at nine. "), QStringLiteral("Does it? "),
                                        QStringLiteral("Mr. Smith thinks so! "), QStringLiteral("😀 Yes.")};
    EXPECT_EQ(pieces, expected);
    EXPECT_TRUE(tokenizer.sentences(u"", QStringLiteral("en")).empty());
}

TEST(LexicalTagger, ChoosesClassesFromContext)
{
    const EnglishLexicalTagger tagger;
    ASSERT_TRUE(tagger.isReady()) << "the converted tagger lexicon is missing from the resources";
    struct Case {
        const char* text;
        const char* word;
        int occurrence;
        const char* expected;
    };
    // "run" appears as verb and as noun, so the class must come from context. "glorbified" is an
    // invented word, which shows that a word need not be known to get a class. "n't" is found as a
    // token of its own.
    const Case cases[] = {
        {"They run every morning.", "run", 0, "Verb"},
        {"The run took an hour.", "run", 0, "Noun"},
        {"The letter was quickly written by hand.", "quickly", 0, "Adverb"},
        {"The letter was quickly written by hand.", "written", 0, "Verb"},
        {"The letter was written by hand.", "The", 0, "Determiner"},
        {"It was a quick walk.", "quick", 0, "Adjective"},
        {"The cake was eaten.", "eaten", 0, "Verb"},
        {"We don't know.", "n't", 0, "Adverb"},
        {"I saw her in the garden.", "in", 0, "Preposition"},
        {"Three dogs and a cat.", "and", 0, "Conjunction"},
        {"Three dogs and a cat.", "Three", 0, "Number"},
        {"The reports were glorbified yesterday.", "glorbified", 0, "Verb"},
        {"He wants to leave.", "to", 0, "Particle"},
        {"It is what it is.", "It", 0, "Pronoun"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classOf(tagger, QString::fromUtf8(c.text), QString::fromUtf8(c.word), c.occurrence), QString::fromUtf8(c.expected)) << c.text << " / " << c.word;
}

TEST(LexicalTagger, TokenRangesFollowTheText)
{
    const EnglishLexicalTagger tagger;
    ASSERT_TRUE(tagger.isReady());
    // Curly quotes and apostrophes must split like straight ones: "Don’t" gives "Do" and "n’t",
    // while "well-known" stays whole.
    const QString text = QStringLiteral("“Don’t,” said Zoë — well-known.");
    const auto tokens = tagger.tag(text, QStringLiteral("en"));
    std::vector<QString> pieces;
    for (const auto& token : tokens)
        pieces.push_back(text.mid(token.range.location, token.range.length));
    const QStringList expected{u"“"_s, u"Do"_s, u"n’t"_s, u","_s, u"”"_s, u"said"_s, u"Zoë"_s, u"—"_s, u"well-known"_s, u"."_s};
    const QStringList got(pieces.begin(), pieces.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(tagger.tag(text, QStringLiteral("fr")).empty()) << "only English is tagged";
    // Spaces belong to no token, so looking up the first one finds nothing.
    EXPECT_FALSE(LexicalTagger::classAt(tokens, text.indexOf(u' ')));
}

TEST(TaggerLexicon, RejectsMalformedResources)
{
    // In order: an empty text, a wrong header, two tags announced but one named, one row of
    // numbers missing, a value that is no number, a tag index of 7 with just two tags, and a space
    // where a tab must follow the word.
    const char* cases[] = {
        "",
        "something else\n",
        "zav-tagger-lexicon 1\ntags 2 a\n",
        "zav-tagger-lexicon 1\ntags 2 a b\n0.5 0.5\n",
        "zav-tagger-lexicon 1\ntags 2 a b\n0.5 0.5\n0.5 x\nwords 0\n",
        "zav-tagger-lexicon 1\ntags 2 a b\n0.5 0.5\n0.5 0.5\nwords 1\nword\t7:3\n",
        "zav-tagger-lexicon 1\ntags 2 a b\n0.5 0.5\n0.5 0.5\nwords 1\nword 0:3\n",
    };
    for (const char* data : cases) {
        QString error;
        EXPECT_EQ(TaggerLexicon::parse(QByteArray(data), &error), nullptr) << data;
        // A rejected lexicon must also say why.
        EXPECT_FALSE(error.isEmpty()) << data;
    }
    QString error;
    // The same layout with nothing wrong: "word" has two readings, one for tag 0 and one for tag
    // 1.
    const auto lexicon = TaggerLexicon::parse("zav-tagger-lexicon 1\ntags 2 a b\n0.5 0.5\n0.5 0.5\nwords 1\nword\t0:3 1:1\n", &error);
    ASSERT_NE(lexicon, nullptr) << error.toStdString();
    ASSERT_NE(lexicon->readings("word"), nullptr);
    EXPECT_EQ(lexicon->readings("word")->size(), 2u);
    // The lookup is case-sensitive, so a caller has to fold case itself if it wants that.
    EXPECT_EQ(lexicon->readings("Word"), nullptr);
}
