/*
 * Checks how a phrase list in JSON becomes the rules the checker matches with. Decoding yields
 * either a whole list or an error; each entry then compiles to one or more rules, multiplied by
 * verb forms and lead words, with an optional condition attached. Rules hold hashed words rather
 * than text, so expectations are built through the same phraseWords() and wordHash() functions.
 * The last test runs these steps on the shipped English list.
 */
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueList.h"
#include "critique/CritiqueMatcher.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

CritiqueList::Entry phrase(const QString& text)
{
    CritiqueList::Entry entry;
    entry.phrase = text;
    return entry;
}

std::vector<std::uint64_t> words(const QString& text)
{
    return CritiqueMatcher::phraseWords(text);
}

CritiqueList decoded(const char* json)
{
    auto result = CritiqueList::decode(QByteArray(json));
    if (auto* error = std::get_if<CritiqueList::DecodingError>(&result))
        ADD_FAILURE() << error->message.toStdString();
    // ADD_FAILURE only records the failure. After a failed decode this std::get throws
    // std::bad_variant_access, so the calling test does not go on with a list that was never made.
    return std::get<CritiqueList>(result);
}

} // namespace

TEST(CritiqueVocabulary, InflectsVerbsByTheEnglishRules)
{
    struct Case {
        QString verb;
        QStringList irregular;
        QStringList forms;
    };
    // The expected forms are sorted, lower-cased ("WENT" becomes "went") and free of duplicates.
    // inflect() applies its spelling patterns side by side instead of choosing one: "hop" gives
    // both "hoped" and "hopped", and "make" gives "maked" beside the irregular "made". An empty
    // verb gives nothing, even with irregular forms.
    const Case cases[] = {
        {u"make"_qs, {u"made"_qs}, {u"made"_qs, u"make"_qs, u"maked"_qs, u"makeed"_qs, u"makees"_qs, u"makeing"_qs, u"makes"_qs, u"making"_qs}},
        {u"hop"_qs, {}, {u"hop"_qs, u"hoped"_qs, u"hopes"_qs, u"hoping"_qs, u"hopped"_qs, u"hopping"_qs, u"hops"_qs}},
        {u"carry"_qs, {}, {u"carried"_qs, u"carries"_qs, u"carry"_qs, u"carryed"_qs, u"carryes"_qs, u"carrying"_qs, u"carrys"_qs}},
        {u"die"_qs, {}, {u"die"_qs, u"died"_qs, u"dieed"_qs, u"diees"_qs, u"dieing"_qs, u"dies"_qs, u"diing"_qs, u"dying"_qs}},
        {u"go"_qs, {u"WENT"_qs, u"gone"_qs}, {u"go"_qs, u"goed"_qs, u"goes"_qs, u"going"_qs, u"gone"_qs, u"gos"_qs, u"went"_qs}},
        {QString(), {u"x"_qs}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CritiqueChecker::inflect(c.verb, c.irregular), c.forms) << c.verb.toStdString();
}

TEST(CritiqueVocabulary, CompilesAVerbEntryToTheExactRuleList)
{
    CritiqueList::Entry entry = phrase(u"Make a decision"_qs);
    entry.verb = true;
    const auto rules = CritiqueChecker::compileEntry(entry, CritiqueCategory::clutter, {{u"make"_qs, {u"made"_qs}}});
    // The phrase as written comes first, then the sorted forms. inflect() gives eight forms for
    // "make", but "make a decision" has the same word hashes as "Make a decision" and is dropped:
    // 1 + 8 - 1 = 8 rules. Each keeps the entry's own phrase, so a match on "making a decision"
    // still names "Make a decision".
    const QStringList expected{u"Make a decision"_qs, u"made a decision"_qs, u"maked a decision"_qs, u"makeed a decision"_qs,
                               u"makees a decision"_qs, u"makeing a decision"_qs, u"makes a decision"_qs, u"making a decision"_qs};
    ASSERT_EQ(rules.size(), static_cast<std::size_t>(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rules[static_cast<std::size_t>(i)].words, words(expected[i])) << i;
        EXPECT_EQ(rules[static_cast<std::size_t>(i)].phrase, u"Make a decision"_qs);
        EXPECT_EQ(rules[static_cast<std::size_t>(i)].category, CritiqueCategory::clutter);
        EXPECT_FALSE(rules[static_cast<std::size_t>(i)].condition);
    }
}

TEST(CritiqueVocabulary, CompilesLeadsConditionsAndDuplicates)
{
    CritiqueList::Entry led = phrase(u"of relief"_qs);
    led.lead = QStringList{u"sigh"_qs, u"breath"_qs};
    auto rules = CritiqueChecker::compileEntry(led, CritiqueCategory::cliche, {});
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].words, words(u"of relief"_qs));
    EXPECT_EQ(rules[1].words, words(u"sigh of relief"_qs));
    EXPECT_EQ(rules[2].words, words(u"breath of relief"_qs));

    // Hashes ignore case, so both leads give the same words: the bare phrase plus one led rule
    // make 2.
    led.lead = QStringList{u"Sigh"_qs, u"sigh"_qs};
    EXPECT_EQ(CritiqueChecker::compileEntry(led, CritiqueCategory::cliche, {}).size(), 2u) << "leads with equal words make one rule";

    CritiqueList::Entry aloneFalse = phrase(u"just"_qs);
    aloneFalse.alone = false;
    const auto condition = CritiqueChecker::condition(aloneFalse);
    ASSERT_TRUE(condition);
    // A condition with default contents is not the same as none: alone = false has to yield one
    // even though no tag or word list is set.
    EXPECT_EQ(*condition, CritiqueRule::Condition{});

    CritiqueList::Entry onlyVerb = phrase(u"make"_qs);
    onlyVerb.verb = true;
    onlyVerb.lead = QStringList{};
    EXPECT_FALSE(CritiqueChecker::condition(onlyVerb));

    CritiqueList::Entry tagged = phrase(u"just"_qs);
    tagged.tagged = QStringList{u"adverb"_qs, u"Noun"_qs};
    tagged.notAfter = QStringList{u"not only"_qs};
    const auto taggedCondition = CritiqueChecker::condition(tagged);
    ASSERT_TRUE(taggedCondition);
    // Tags get a capital first letter, "adverb" becoming "Adverb", while "Noun" stays as it is.
    // The two-word entry "not only" is split, and each word is hashed into the set on its own.
    EXPECT_EQ(taggedCondition->tagged, (std::set<LexicalClass>{u"Adverb"_qs, u"Noun"_qs}));
    EXPECT_EQ(taggedCondition->notAfter, (std::set<std::uint64_t>{CritiqueMatcher::wordHash(u"not"), CritiqueMatcher::wordHash(u"only")}));
}

TEST(CritiqueVocabulary, CompilesOnlyEnabledKnownCategoriesPlusEveryExtraPhrase)
{
    const CritiqueList list = decoded(R"({"language": "en", "categories": {
        "filler": ["very", {"phrase": "really"}],
        "passive": ["was seen"],
        "nonsense": ["whatever"]}})");
    const std::map<QString, CritiqueCategory> extra{{u"my pet phrase"_qs, CritiqueCategory::hedge}};

    // "nonsense" is no known category and is skipped without an error. That leaves two filler
    // rules, one passive rule and the extra phrase, which comes last: 4.
    auto rules = CritiqueChecker::rules({CritiqueCategory::filler, CritiqueCategory::passive}, extra, list);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].phrase, u"very"_qs);
    EXPECT_EQ(rules[1], (CritiqueRule{u"really"_qs, words(u"really"_qs), CritiqueCategory::filler, std::nullopt})) << "a bare string compiles like an object with only a phrase";
    EXPECT_EQ(rules[2].category, CritiqueCategory::passive);
    EXPECT_EQ(rules[3], (CritiqueRule{u"my pet phrase"_qs, words(u"my pet phrase"_qs), CritiqueCategory::hedge, std::nullopt}));

    rules = CritiqueChecker::rules({}, extra, list);
    ASSERT_EQ(rules.size(), 1u) << "no enabled category: only the extra phrases, whose category is disabled too";
    EXPECT_EQ(rules[0].phrase, u"my pet phrase"_qs);
}

TEST(CritiqueVocabulary, DecodingFailsAsAWhole)
{
    // Most cases break a single thing: a missing key, a wrong type, or one bad element such as the
    // 7 or the 1 in an array. One bad element rejects the whole list instead of being skipped.
    const char* failures[] = {
        "not json",
        "[]",
        R"({"categories": {}})",
        R"({"language": 3, "categories": {}})",
        R"({"language": "en"})",
        R"({"language": "en", "categories": []})",
        R"({"language": "en", "categories": {"filler": "very"}})",
        R"({"language": "en", "categories": {"filler": [{"tagged": ["adverb"]}]}})",
        R"({"language": "en", "categories": {"filler": [{"phrase": "just", "alone": "yes"}]}})",
        R"({"language": "en", "categories": {"filler": [{"phrase": "just", "lead": "so"}]}})",
        R"({"language": "en", "categories": {"filler": [7]}})",
        R"({"language": "en", "categories": {}, "auxiliaries": ["was", 1]})",
        R"({"language": "en", "categories": {}, "verbs": {"make": "made"}})",
        R"({"language": "en", "categories": {}, "verbs": []})",
    };
    for (const char* json : failures) {
        const auto result = CritiqueList::decode(QByteArray(json));
        ASSERT_TRUE(std::holds_alternative<CritiqueList::DecodingError>(result)) << json;
        EXPECT_FALSE(std::get<CritiqueList::DecodingError>(result).message.isEmpty()) << json;
    }
    const CritiqueList minimal = decoded(R"({"language": "en", "categories": {}, "extra key": 1})");
    EXPECT_FALSE(minimal.auxiliaries);
    EXPECT_FALSE(minimal.verbs);
}

TEST(CritiqueVocabulary, TheShippedEnglishListDecodesAndCompiles)
{
    const auto list = CritiqueList::shipped(u"en"_qs);
    ASSERT_TRUE(list) << "resources/critique/en.json is missing or does not decode";
    EXPECT_EQ(list->language, u"en"_qs);
    std::size_t entries = 0;
    for (const auto& [name, items] : list->categories) {
        // rules() passes over unknown categories silently, so a misspelt name in the shipped file
        // would lose its entries unnoticed without this check.
        EXPECT_TRUE(CritiqueCategoryValues::fromRawValue(name)) << name.toStdString();
        entries += items.size();
    }
    EXPECT_GE(entries, 300u);
    std::set<CritiqueCategory> all(CritiqueCategoryValues::allCases.begin(), CritiqueCategoryValues::allCases.end());
    for (const auto& rule : CritiqueChecker::rules(all, {}, *list))
        EXPECT_FALSE(rule.words.empty()) << rule.phrase.toStdString();
    // Joined to the resource folder, this code would lead back to the existing en.json, so a plain
    // path lookup would succeed. The empty result shows that the code itself is refused, not that
    // a file is absent.
    EXPECT_FALSE(CritiqueList::shipped(u"../critique/en"_qs)) << "a language code never walks the file system";
    EXPECT_FALSE(CritiqueList::shipped(u"xx"_qs));
}
