// The critique's tokenizer, matcher, dialogue ranges and English tagger on arbitrary text: every
// range lies inside the text and in order, every word hash is the hash of its word, and flags
// never overlap.
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueMatcher.h"
#include "platform/language/EnglishLexicalTagger.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

// Calls abort itself rather than assert, so a failed condition stops the run even in builds that
// define NDEBUG.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

const CritiqueMatcher& matcher()
{
    // Built on the first call and shared by later inputs. The rules are fixed, so a run's flags
    // depend on its input alone.
    static const CritiqueMatcher built = [] {
        std::vector<CritiqueRule> rules;
        // "a b" is the start of "a b c", so the text "a b c" fits two rules at the same place and
        // puts the no-overlap check on flags to work. The accented phrase is why these go through
        // fromUtf8.
        for (const char* phrase : {"in order to", "* of", "a b c", "a b", "very", "don't", "été"})
            rules.push_back({QString::fromUtf8(phrase), CritiqueMatcher::phraseWords(QString::fromUtf8(phrase)), CritiqueCategory::clutter, std::nullopt});
        rules.push_back({QStringLiteral("as you know"), CritiqueMatcher::phraseWords(u"as you know"), CritiqueCategory::dialogue, std::nullopt});
        // This rule carries a word-class condition, which is why the flags call below is handed
        // the tagger.
        CritiqueRule::Condition tagged;
        tagged.tagged = {LexicalClasses::adverb};
        tagged.before = {LexicalClasses::adjective};
        rules.push_back({QStringLiteral("just"), CritiqueMatcher::phraseWords(u"just"), CritiqueCategory::filler, tagged});
        return CritiqueMatcher::build(rules, {}, CritiqueMatcher::sparedInDialogue());
    }();
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks a range inside the text; the rest is the text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // The cut runs from 0 to the text's length, so either range may be empty. With 4 units and a
    // first byte of 7, 7 % 5 gives 2 and the ranges {0, 2} and {2, 2}.
    const qsizetype cut = text.isEmpty() ? 0 : data[0] % (text.size() + 1);
    const std::vector<TextRange> ranges{{0, cut}, {cut, text.size() - cut}};

    qsizetype previousEnd = 0;
    for (const auto& token : CritiqueMatcher::tokens(text, ranges)) {
        // previousEnd carries over from the first range to the second, so order must hold across
        // the cut too. Tokens may touch but not overlap.
        check(token.range.location >= previousEnd && token.range.length > 0 && token.range.end() <= text.size());
        // The bounds check above must come first, since this slices the text by the token's range.
        check(token.word == CritiqueMatcher::wordHash(QStringView(text).mid(token.range.location, token.range.length)));
        previousEnd = token.range.end();
    }
    static const EnglishLexicalTagger tagger;
    previousEnd = 0;
    for (const auto& token : tagger.tag(text, QStringLiteral("en"))) {
        check(token.range.location >= previousEnd && token.range.length > 0 && token.range.end() <= text.size());
        previousEnd = token.range.end();
    }
    previousEnd = 0;
    for (const auto& flag : matcher().flags(text, ranges, &tagger)) {
        check(flag.range.location >= previousEnd && flag.range.length > 0 && flag.range.end() <= text.size());
        previousEnd = flag.range.end();
    }
    previousEnd = 0;
    // Unlike the loops above, this one does not demand a positive length, so an empty range
    // passes.
    for (const auto& range : CritiqueMatcher::dialogueRanges(text)) {
        check(range.location >= previousEnd && range.end() <= text.size());
        previousEnd = range.end();
    }
    // front() relies on each group holding at least one range.
    for (const auto& group : CritiqueChecker::proseGroups(ranges, text))
        check(group.paragraph.location >= 0 && group.paragraph.end() <= text.size() && group.paragraph.location <= group.ranges.front().location);
    return 0;
}
