/*
 * Tests the matcher from its word hashes up to whole rules. The helper rule turns a phrase into
 * hashed words, build compiles such rules with the phrases to ignore and the categories to spare
 * in dialogue, and matcherMarks runs the result over a whole text as one prose range. The expected
 * strings carry the category as well as the text, so they also show which rule won when several
 * fit the same words.
 */
#include "critique/CritiqueMatcher.h"

#include "CritiqueFakes.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A separate FNV-1a to compare with: each byte is XORed in before the multiplication. The cast
// matters because a signed char above 127 would be sign-extended and change the upper bits of the
// hash.
std::uint64_t fnv1a64(const QByteArray& bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The words are hashed by the matcher's own phraseWords, so rules and text go through the same
// folding of case and apostrophes.
CritiqueRule rule(const QString& phrase, CritiqueCategory category = CritiqueCategory::clutter, std::optional<CritiqueRule::Condition> condition = {})
{
    return {phrase, CritiqueMatcher::phraseWords(phrase), category, std::move(condition)};
}

// The marked texts, "category:text", in order.
QStringList matcherMarks(const CritiqueMatcher& matcher, const QString& text, const LexicalTagger* tagger = nullptr)
{
    // Without a tagger no word has a class, which is enough for rules that do not test one.
    QStringList result;
    for (const auto& flag : matcher.flags(text, {{0, text.size()}}, tagger))
        result.append(CritiqueCategoryValues::rawValue(flag.category) + u':' + text.mid(flag.range.location, flag.range.length));
    return result;
}

} // namespace

TEST(CritiqueMatcher, HashesWordsAsFnv1aOverLowerCaseUnits)
{
    // For ASCII a UTF-16 unit and a byte have the same value, so the plain byte hash applies. The
    // accented words below can only be compared with each other.
    EXPECT_EQ(CritiqueMatcher::wordHash(u"Order"), fnv1a64("order"));
    EXPECT_EQ(CritiqueMatcher::wordHash(u"ÉTÉ"), CritiqueMatcher::wordHash(u"été"));
    EXPECT_EQ(CritiqueMatcher::wordHash(u"don\u2019t"), CritiqueMatcher::wordHash(u"don't"));
    EXPECT_EQ(CritiqueMatcher::wordHash(u"don\u02BCt"), CritiqueMatcher::wordHash(u"don't"));
    // The tokenizer's running hash and the string hash agree, ASCII or not.
    const QString text = u"Don\u2019t ÉTÉ well-known 'tis"_qs;
    const auto tokens = CritiqueMatcher::tokens(text, {{0, text.size()}});
    QStringList words;
    for (const auto& token : tokens) {
        words.append(text.mid(token.range.location, token.range.length));
        EXPECT_EQ(token.word, CritiqueMatcher::wordHash(words.last())) << words.last().toStdString();
    }
    // The apostrophe inside "Don’t" belongs to the word, but the one in front of "tis" does not.
    // The hyphen splits "well-known" into two tokens.
    EXPECT_EQ(words, (QStringList{u"Don\u2019t"_qs, u"ÉTÉ"_qs, u"well"_qs, u"known"_qs, u"tis"_qs}));
    EXPECT_EQ(tokens[0].word, fnv1a64("don't"));
    EXPECT_TRUE(tokens[3].joinsPrevious) << "a hyphen joins";
    // The star is stored as 0, which marks a slot that any one word can fill.
    EXPECT_EQ(CritiqueMatcher::phraseWords(u"* of"), (std::vector<std::uint64_t>{0, fnv1a64("of")}));
}

TEST(CritiqueMatcher, JoinsWordsAcrossMarkupButNotPunctuationOrBlankLines)
{
    const CritiqueMatcher matcher = CritiqueMatcher::build({rule(u"in order to"_qs), rule(u"well known"_qs)}, {}, {});
    struct Case {
        QString text;
        QStringList expected;
    };
    // Apart from punctuation, a blank line, a CRLF and a long run of spaces also keep two words
    // apart, while a lone line feed does not.
    const Case cases[] = {
        {u"We left In order to eat."_qs, {u"clutter:In order to"_qs}},
        {u"in order. to"_qs, {}},
        {u"in *order* to"_qs, {u"clutter:in *order* to"_qs}},
        {u"in **order**\nto"_qs, {u"clutter:in **order**\nto"_qs}},
        {u"in order\n\nto"_qs, {}},
        {u"in order\r\nto"_qs, {}},
        {u"in order                 to"_qs, {}},
        {u"a well-known fact"_qs, {u"clutter:well-known"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matcherMarks(matcher, c.text), c.expected) << c.text.toStdString();
}

TEST(CritiqueMatcher, SlotsLongestMatchAndRuleOrder)
{
    // The last two rules have the same words on purpose: they differ only in category, so the mark
    // tells which of them was kept.
    const CritiqueMatcher matcher = CritiqueMatcher::build(
        {rule(u"* of"_qs, CritiqueCategory::cliche), rule(u"a b"_qs), rule(u"a b c"_qs), rule(u"x y"_qs, CritiqueCategory::hedge), rule(u"x y"_qs, CritiqueCategory::filler)},
        {}, {});
    EXPECT_TRUE(matcher.hasSlots());
    EXPECT_EQ(matcherMarks(matcher, u"most of them, all of"_qs), (QStringList{u"cliche:most of"_qs, u"cliche:all of"_qs}));
    EXPECT_EQ(matcherMarks(matcher, u"a b c"_qs), (QStringList{u"clutter:a b c"_qs}));
    // The comma stops "a b c" after two words, and the match falls back to the shorter rule.
    EXPECT_EQ(matcherMarks(matcher, u"a b, c"_qs), (QStringList{u"clutter:a b"_qs}));
    EXPECT_EQ(matcherMarks(matcher, u"x y"_qs), (QStringList{u"hedge:x y"_qs})) << "the earlier of two rules with the same words";
}

TEST(CritiqueMatcher, ConditionsTestTheNeighbouringWords)
{
    // Starts from a default condition and lets the caller set a single field, so each case tests
    // that field alone.
    auto with = [](auto fill) {
        CritiqueRule::Condition condition;
        fill(condition);
        return condition;
    };
    const auto hash = [](const char16_t* word) { return CritiqueMatcher::wordHash(word); };
    const fakes::TableTagger tagger({{u"just"_qs, LexicalClasses::adverb}, {u"quick"_qs, LexicalClasses::adjective}, {u"fair"_qs, LexicalClasses::adjective}});
    struct Case {
        CritiqueRule::Condition condition;
        QString text;
        QStringList expected;
    };
    // Neighbours count only if they are joined to the match: after a comma, "not" no longer blocks
    // "just" and "fair" no longer supports it. At the start of a text there is no previous word,
    // so after fails. The fields after and notAfter hold word hashes, whereas tagged and before
    // hold classes, of the match itself and of the word that follows.
    const Case cases[] = {
        {with([&](auto& c) { c.notAfter = {hash(u"not")}; }), u"not just"_qs, {}},
        {with([&](auto& c) { c.notAfter = {hash(u"not")}; }), u"not, just"_qs, {u"filler:just"_qs}},
        {with([&](auto& c) { c.after = {hash(u"is")}; }), u"is just"_qs, {u"filler:just"_qs}},
        {with([&](auto& c) { c.after = {hash(u"is")}; }), u"just"_qs, {}},
        {with([&](auto& c) { c.alone = true; }), u"just"_qs, {u"filler:just"_qs}},
        {with([&](auto& c) { c.alone = true; }), u"it just"_qs, {}},
        {with([&](auto& c) { c.alone = true; }), u"just it"_qs, {}},
        {with([&](auto& c) { c.tagged = {LexicalClasses::adverb}; }), u"just"_qs, {u"filler:just"_qs}},
        {with([&](auto& c) { c.tagged = {LexicalClasses::noun}; }), u"just"_qs, {}},
        {with([&](auto& c) { c.before = {LexicalClasses::adjective}; }), u"just fair"_qs, {u"filler:just"_qs}},
        {with([&](auto& c) { c.before = {LexicalClasses::adjective}; }), u"just, fair"_qs, {}},
        {with([&](auto& c) { c.before = {LexicalClasses::adjective}; }), u"just then"_qs, {}},
    };
    for (const Case& c : cases) {
        const CritiqueMatcher matcher = CritiqueMatcher::build({rule(u"just"_qs, CritiqueCategory::filler, c.condition)}, {}, {});
        EXPECT_EQ(matcherMarks(matcher, c.text, &tagger), c.expected) << c.text.toStdString();
    }
    // Case 7 is the adverb condition, which held above with the tagger. The index follows the
    // order of the table, so a case added before it must shift this number.
    const CritiqueMatcher needsTags = CritiqueMatcher::build({rule(u"just"_qs, CritiqueCategory::filler, cases[7].condition)}, {}, {});
    EXPECT_TRUE(matcherMarks(needsTags, u"just"_qs, nullptr).isEmpty()) << "no tagger, no class: the test fails";
}

TEST(CritiqueMatcher, DialogueSparingAndDialogueRules)
{
    const CritiqueMatcher matcher = CritiqueMatcher::build(
        {rule(u"really"_qs, CritiqueCategory::filler), rule(u"as you know"_qs, CritiqueCategory::dialogue), rule(u"in order to"_qs)},
        {}, CritiqueMatcher::sparedInDialogue());
    // Inside the quotes the filler "really" is spared but the clutter phrase is not. The dialogue
    // rule works the other way round: it marks "as you know" within the quotes and leaves the one
    // after them alone.
    EXPECT_EQ(matcherMarks(matcher, u"It was really late. \"I really think, as you know, in order to\" she said as you know."_qs),
              (QStringList{u"filler:really"_qs, u"dialogue:as you know"_qs, u"clutter:in order to"_qs}));
    const CritiqueMatcher unspared = CritiqueMatcher::build({rule(u"really"_qs, CritiqueCategory::filler)}, {}, {});
    EXPECT_EQ(matcherMarks(unspared, u"\u201CReally?\u201D"_qs), (QStringList{u"filler:Really"_qs}));

    struct Case {
        QString text;
        std::vector<TextRange> ranges;
    };
    // Ranges include the quote marks. A quote opened by the low mark runs on past the second mark
    // to the third, hence {0, 7}. An unclosed quote stops at a blank line or at the end of the
    // text, and a closing mark with nothing open starts a range of its own, as {5, 1} and {5, 2}
    // show.
    const Case cases[] = {
        {u"a \"b\" c"_qs, {{2, 3}}},
        {u"\u201Eb\u201C c \u201D d"_qs, {{0, 7}}},
        {u"\u201Cb\n\nc\u201D"_qs, {{0, 2}, {5, 1}}},
        {u"\u00ABb \u00BB \u00BBc"_qs, {{0, 4}, {5, 2}}},
        {u"\"open"_qs, {{0, 5}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CritiqueMatcher::dialogueRanges(c.text), c.ranges) << c.text.toStdString();
}

TEST(CritiqueMatcher, IgnoredPhrasesAndBadRanges)
{
    // The ignored phrase is compared by its words, so the double space and the capitals make no
    // difference and both "in order to" rules go.
    const CritiqueMatcher matcher = CritiqueMatcher::build(
        {rule(u"in order to"_qs), rule(u"In Order To"_qs, CritiqueCategory::hedge), rule(u"very"_qs, CritiqueCategory::filler), rule(u"…"_qs)},
        {u"in  order to"_qs}, {});
    ASSERT_EQ(matcher.rules().size(), 1u) << "ignored words go whatever their category; a rule without words is dropped";
    EXPECT_EQ(matcher.rules()[0].phrase, u"very"_qs);

    const QString text = u"very very"_qs;
    // The second "very" at 5 would lie within the text, but the range {5, 10} runs to 15 in a text
    // of 9 units.
    EXPECT_TRUE(matcher.flags(text, {{5, 10}}).empty()) << "a range past the end is skipped whole";
    // The second range begins inside the first word, so the tokens are "very", "ry" and "very".
    const auto overlapping = CritiqueMatcher::tokens(text, {{0, 4}, {2, 7}});
    ASSERT_EQ(overlapping.size(), 3u);
    EXPECT_FALSE(overlapping[1].joinsPrevious) << "a word starting inside the previous one is not joined";
    EXPECT_TRUE(CritiqueMatcher::tokens(text, {}).empty());
}
