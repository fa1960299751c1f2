/*
 * Checks how SentenceCritique flags passive voice and overlong sentences, using a table-driven
 * tagger and a fake sentence splitter in place of real language services. The fixture decodes a
 * small JSON word list and builds a critique from it. Helpers then turn flags into comparable
 * strings or generate sentences of a known word count. The last test covers when construction
 * yields nothing, when only one check stays on, and when tagging is skipped.
 */
#include "critique/SentenceCritique.h"

#include "CritiqueFakes.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

struct SentenceFixture {
    // "fed" is tagged as a verb so that its rejection can't be blamed on the tag, while "sacred"
    // is an adjective so that its "ed" ending alone must not count.
    std::shared_ptr<fakes::TableTagger> tagger = std::make_shared<fakes::TableTagger>(QHash<QString, LexicalClass>{
        {u"written"_qs, LexicalClasses::verb}, {u"used"_qs, LexicalClasses::verb}, {u"quickly"_qs, LexicalClasses::adverb},
        {u"fed"_qs, LexicalClasses::verb}, {u"painted"_qs, LexicalClasses::verb}, {u"red"_qs, LexicalClasses::adjective},
        {u"sacred"_qs, LexicalClasses::adjective}});
    std::shared_ptr<fakes::PeriodSentences> sentences = std::make_shared<fakes::PeriodSentences>();

    // `extra` is spliced in before the closing brace, so it must be empty or start with a comma
    // followed by further members.
    std::optional<SentenceCritique> make(bool passive, std::optional<int> limit, const char* extra = "") const
    {
        const QByteArray json = QByteArray(R"({"language": "en", "categories": {}, "auxiliaries": ["was", "is"], "participles": ["written"], "notPassive": ["used to", ""])") + extra + "}";
        // std::get throws if decoding gave the other alternative, so a malformed list fails the
        // test here.
        const auto list = std::get<CritiqueList>(CritiqueList::decode(json));
        return SentenceCritique::make(passive, limit, list, {nullptr, sentences, tagger});
    }
};

// Passes the whole text as one span and renders each flag as "matched text|phrase". The left half
// is cut from the original and keeps its case, while the phrase is lower-cased: "Was quickly
// Written|was quickly written".
QStringList sentenceMarks(const SentenceCritique& critique, const QString& text)
{
    QStringList result;
    for (const auto& flag : critique.flags(text, {{0, text.size()}}))
        result.append(text.mid(flag.range.location, flag.range.length) + u'|' + flag.phrase);
    return result;
}

// Words are numbered from w0 and no full stop is added, so callers end the sentence themselves.
QString sentenceWords(int count, const QString& separator = u" "_qs)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(u"w%1"_qs.arg(i));
    return list.join(separator);
}

} // namespace

TEST(SentenceCritique, FindsPassiveVoice)
{
    const SentenceFixture fixture;
    const auto critique = fixture.make(true, std::nullopt);
    ASSERT_TRUE(critique);
    struct Case {
        QString text;
        QStringList expected;
    };
    // "painted" is not in the participle list and passes as a verb ending in "ed". An adverb may
    // stand between auxiliary and participle, but a comma breaks the pair.
    const Case cases[] = {
        {u"The letter was written."_qs, {u"was written|was written"_qs}},
        {u"It Was quickly Written."_qs, {u"Was quickly Written|was quickly written"_qs}},
        {u"It was, written."_qs, {}},
        {u"It was used to."_qs, {}},
        {u"It was fed."_qs, {}},
        {u"The door was painted red."_qs, {u"was painted|was painted"_qs}},
        {u"The grove is sacred."_qs, {}},
        {u"It was **written**."_qs, {u"was **written|was **written"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sentenceMarks(*critique, c.text), c.expected) << c.text.toStdString();

    const auto withFed = fixture.make(true, std::nullopt, R"(, "participles": ["written", "fed"])");
    // The later "participles" key wins in JSON objects read by Qt; either way "fed" is listed here.
    EXPECT_EQ(sentenceMarks(*withFed, u"It was fed."_qs), (QStringList{u"was fed|was fed"_qs})) << "a 3-unit word ending in ed counts only when listed";
    // This exception phrase starts at the auxiliary, whereas the fixture's "used to" starts after
    // it.
    const auto notPassiveAtAuxiliary = fixture.make(true, std::nullopt, R"(, "notPassive": ["was used to"])");
    EXPECT_TRUE(sentenceMarks(*notPassiveAtAuxiliary, u"It was used to."_qs).isEmpty());
}

TEST(SentenceCritique, FlagsSentencesOverTheLimit)
{
    SentenceFixture fixture;
    const auto critique = fixture.make(false, 20);
    ASSERT_TRUE(critique);
    const QString twenty = sentenceWords(20) + u". "_qs;
    const QString twentyOne = sentenceWords(21) + u"."_qs;
    const QString text = twenty + twentyOne;
    const auto flags = critique->flags(text, {{0, text.size()}});
    ASSERT_EQ(flags.size(), 1u);
    // The first sentence with its full stop and space takes 71 units, so the flag starts at 71.
    // Its length is 73, leaving out the final full stop. Exactly 20 words is still within the
    // limit.
    EXPECT_EQ(flags[0].range, (TextRange{twenty.size(), twentyOne.size() - 1}));
    EXPECT_EQ(flags[0].words, 21);
    EXPECT_EQ(flags[0].category, CritiqueCategory::longSentence);
    EXPECT_TRUE(flags[0].phrase.isEmpty());

    // Line breaks inside the span are spaces to the sentence splitter; a CR LF pair keeps its length.
    const QString wrapped = sentenceWords(10) + u"\r\n"_qs + sentenceWords(11) + u".\nNext."_qs;
    const auto wrappedFlags = critique->flags(wrapped, {{0, wrapped.size()}});
    ASSERT_EQ(wrappedFlags.size(), 1u);
    EXPECT_EQ(wrappedFlags[0].range.location, 0);
    // 29 units, 2 for the line break and 33 more put the end at 64, where the full stop stands.
    EXPECT_EQ(wrappedFlags[0].range.end(), wrapped.indexOf(u".\n"_qs));
    EXPECT_EQ(wrappedFlags[0].words, 21);
}

TEST(SentenceCritique, SwitchesOffWithoutItsInputs)
{
    const SentenceFixture fixture;
    EXPECT_FALSE(fixture.make(false, std::nullopt));
    const auto list = std::get<CritiqueList>(CritiqueList::decode(R"({"language": "en", "categories": {}, "auxiliaries": ["was"]})"));
    EXPECT_FALSE(SentenceCritique::make(true, std::nullopt, list, {}));
    // The list names auxiliaries but no participles, so the passive check stays off even with a
    // tagger, and the limit alone keeps the critique alive.
    const auto limitOnly = SentenceCritique::make(true, 3, list, {nullptr, fixture.sentences, fixture.tagger});
    ASSERT_TRUE(limitOnly);
    EXPECT_FALSE(limitOnly->passive);

    const auto critique = fixture.make(true, std::nullopt);
    // The critique shares the fixture's tagger, so its calls show up in this counter.
    const int before = fixture.tagger->calls;
    EXPECT_TRUE(sentenceMarks(*critique, u"Nothing passive here at all."_qs).isEmpty());
    EXPECT_EQ(fixture.tagger->calls, before) << "no auxiliary, no tagging";
}
