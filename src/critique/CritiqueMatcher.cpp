/*
 * Finds the phrases of a rule set in text by comparing word hashes instead of strings. build turns
 * each rule's words into a path through a tree of nodes; flags splits the text with tokens,
 * follows those paths from each word and keeps the longest match whose conditions hold. Rule
 * phrases and text pass through the same tokenizer, so a change to how words are cut or hashed
 * affects both sides at once. Quoted stretches and word classes are worked out only when a rule
 * first asks for them.
 */
#include "critique/CritiqueMatcher.h"

#include "platform/TextParagraphs.h"
#include "platform/language/LexicalTagger.h"

#include <QChar>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace zav {

namespace {

// Start value and multiplier of 64-bit FNV-1a, applied here to UTF-16 units rather than bytes. The
// fast path in tokens and hashUnits must share them, because words are compared by hash alone.
constexpr std::uint64_t fnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t fnvPrime = 1099511628211ULL;
// Counted in UTF-16 units; a longer gap separates two words whatever it holds.
constexpr qsizetype longestJoiningGap = 16;

bool isInnerApostrophe(char16_t unit)
{
    return unit == u'\'' || unit == u'\u2018' || unit == u'\u2019';
}

// Folds typographic apostrophes to the straight one, so "don’t" in the text meets "don't" in a
// list. U+02BC is itself a letter to Unicode, so the tokenizer takes it as a word character and it
// is folded only here.
char16_t hashedUnit(char16_t unit)
{
    return (unit == u'\u2018' || unit == u'\u2019' || unit == u'\u02BC') ? u'\'' : unit;
}

// Marks count so that a letter written as base plus combining accent doesn't split its word.
bool isWordScalar(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

// The number of units of the word character at i (1 or 2), or 0 when it is none.
int wordCharacterAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    // Setting bit 0x20 maps A to Z onto a to z, so one range test covers both cases without a
    // Unicode lookup.
    if (unit < 0x80)
        return ((unit | 0x20) >= u'a' && (unit | 0x20) <= u'z') || (unit >= u'0' && unit <= u'9') ? 1 : 0;
    if (QChar::isHighSurrogate(unit)) {
        // A pair is judged as one character; half a pair on its own is no word character.
        if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            return isWordScalar(QChar::surrogateToUcs4(unit, text[i + 1].unicode())) ? 2 : 0;
        return 0;
    }
    if (QChar::isLowSurrogate(unit))
        return 0;
    return isWordScalar(unit) ? 1 : 0;
}

// Expects text already in lower case; only apostrophes are folded here.
std::uint64_t hashUnits(QStringView lowered)
{
    std::uint64_t hash = fnvOffset;
    for (const QChar c : lowered) {
        hash ^= hashedUnit(c.unicode());
        hash *= fnvPrime;
    }
    return hash;
}

// Tags of one paragraph, made on first need and reused for every word inside it.
class ParagraphClasses {
public:
    // Keeps a view of the text and a bare tagger pointer, so both must outlive this object. A null
    // tagger is allowed and makes every lookup return nothing.
    ParagraphClasses(QStringView text, const LexicalTagger* tagger) : text_(text), tagger_(tagger) {}

    std::optional<LexicalClass> at(qsizetype location)
    {
        if (!tagger_)
            return std::nullopt;
        // Only the latest paragraph is kept, which suits lookups that move forward through the
        // text. Token positions count from the paragraph's start, hence the subtraction below.
        if (!paragraph_.contains(location) || tokens_.empty()) {
            paragraph_ = TextParagraphs::withoutBreak(text_, TextParagraphs::paragraphRange(text_, location));
            tokens_ = tagger_->tag(text_.mid(paragraph_.location, paragraph_.length), QStringLiteral("en"));
        }
        return LexicalTagger::classAt(tokens_, location - paragraph_.location);
    }

private:
    QStringView text_;
    const LexicalTagger* tagger_;
    // The negative length marks that no paragraph has been tagged yet.
    TextRange paragraph_{0, -1};
    std::vector<LexicalToken> tokens_;
};

} // namespace

// Must give the same value as tokens does for the same word, or sets filled with these hashes
// would never match the text.
std::uint64_t CritiqueMatcher::wordHash(QStringView word)
{
    return hashUnits(word.toString().toLower());
}

// Decides whether two neighbouring words may belong to one phrase. Blanks, hyphens, markup signs
// and a single line feed join, so "in\nfact" and "in **fact**" still read as "in fact"; a comma or
// a blank line separates. An empty gap joins too.
bool CritiqueMatcher::gapJoins(QStringView gap)
{
    if (gap.size() > longestJoiningGap)
        return false;
    int lineFeeds = 0;
    for (const QChar c : gap) {
        switch (c.unicode()) {
        case u'\t': case u' ': case u'*': case u'-': case u'=': case u'_': case u'~':
        case u'\u00A0': case u'\u2010': case u'\u2011':
            break;
        case u'\n':
            if (++lineFeeds > 1)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// Cuts the ranges into words in text order, each with its hash and whether it joins the word
// before. Empty ranges and ranges that reach outside the text are skipped, and a word never runs
// past the end of its range.
std::vector<CritiqueMatcher::Token> CritiqueMatcher::tokens(QStringView text, const std::vector<TextRange>& ranges)
{
    std::vector<Token> result;
    qsizetype total = 0;
    for (const TextRange& range : ranges)
        total += std::max<qsizetype>(range.length, 0);
    // Only a guess at the word count, to save reallocations.
    result.reserve(static_cast<std::size_t>(total / 6));
    std::vector<TextRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });

    std::optional<qsizetype> previousEnd;
    QString lowered;
    for (const TextRange& range : sorted) {
        if (range.length <= 0 || range.location < 0 || range.end() > text.size())
            continue;
        const qsizetype end = range.end();
        qsizetype i = range.location;
        while (i < end) {
            int width = wordCharacterAt(text, i);
            // The second test drops a surrogate pair that the range's end would cut in two.
            if (width == 0 || i + width > end) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            bool ascii = true;
            std::uint64_t hash = fnvOffset;
            while (i < end) {
                width = wordCharacterAt(text, i);
                if (width > 0 && i + width <= end) {
                    const char16_t unit = text[i].unicode();
                    // ASCII words are lowered and hashed in this one pass without making a string.
                    // The first other character clears `ascii`, and the hash built so far is
                    // thrown away below.
                    if (width == 1 && unit < 0x80) {
                        hash ^= (unit >= u'A' && unit <= u'Z') ? char16_t(unit | 0x20) : unit;
                        hash *= fnvPrime;
                    } else {
                        ascii = false;
                    }
                    i += width;
                    continue;
                }
                const char16_t unit = text[i].unicode();
                // An apostrophe belongs to the word only if another word character follows within
                // the range: "don't" is one word, while "dogs' " ends at the s. Its hash step uses
                // the straight form, as hashedUnit does.
                if (isInnerApostrophe(unit) && i + 1 < end && wordCharacterAt(text, i + 1) > 0 && i + 1 + wordCharacterAt(text, i + 1) <= end) {
                    hash ^= u'\'';
                    hash *= fnvPrime;
                    ++i;
                    continue;
                }
                break;
            }
            const QStringView word = text.mid(start, i - start);
            // Lowering beyond ASCII can change the length of a word, so it is done on the whole
            // string and hashed afresh.
            if (!ascii)
                hash = hashUnits(word.toString().toLower());
            bool joins = false;
            // The gap is read from the full text, even where it lies between two ranges, so words
            // can join across markup left out of the prose. With overlapping ranges a word may
            // start before the previous end; it then counts as not joined.
            if (previousEnd && start >= *previousEnd)
                joins = gapJoins(text.mid(*previousEnd, start - *previousEnd));
            result.push_back({{start, i - start}, hash, joins});
            previousEnd = i;
        }
    }
    return result;
}

// Puts the words of all phrases into one flat set: "must have" adds two separate words, not a
// pair. An unset list gives an empty set.
std::set<std::uint64_t> CritiqueMatcher::phraseWordSet(const std::optional<QStringList>& phrases)
{
    std::set<std::uint64_t> words;
    for (const QString& text : phrases.value_or(QStringList{})) {
        for (const std::uint64_t word : phraseWords(text))
            words.insert(word);
    }
    return words;
}

// Hashes a phrase into the form rules are matched by, where 0 stands for a slot that takes any one
// word: "not * but" becomes the hash of "not", 0 and the hash of "but".
std::vector<std::uint64_t> CritiqueMatcher::phraseWords(QStringView phrase)
{
    auto plain = [](QStringView piece) {
        std::vector<std::uint64_t> words;
        for (const Token& token : tokens(piece, {{0, piece.size()}}))
            words.push_back(token.word);
        return words;
    };
    // Without an asterisk there can be no slot, so the phrase is cut in one go.
    if (!phrase.contains(u'*'))
        return plain(phrase);
    std::vector<std::uint64_t> words;
    for (const QStringView piece : phrase.split(u' ', Qt::SkipEmptyParts)) {
        if (piece == u"*") {
            words.push_back(0);
            continue;
        }
        // An asterisk glued to a word is markup, not a slot: the piece's own words count.
        const auto pieceWords = plain(piece);
        words.insert(words.end(), pieceWords.begin(), pieceWords.end());
    }
    return words;
}

// Scans once for quoted stretches, quote marks included. A straight quote, » or ” closes an open
// stretch and otherwise opens one; «, “ and „ can only open. The ranges come out sorted and
// without overlap, which the binary search in flags depends on.
std::vector<TextRange> CritiqueMatcher::dialogueRanges(QStringView text)
{
    std::vector<TextRange> ranges;
    std::optional<qsizetype> open;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
        case u'"': case u'\u00BB': case u'\u201D':
            if (open) {
                ranges.push_back({*open, i + 1 - *open});
                open.reset();
            } else {
                open = i;
            }
            break;
        case u'\u00AB': case u'\u201C': case u'\u201E':
            if (!open)
                open = i;
            break;
        case u'\n':
            // A blank line ends a stretch that was never closed, so a stray quote mark can't turn
            // the rest of the text into dialogue.
            if (open && i + 1 < n && text[i + 1] == u'\n') {
                ranges.push_back({*open, i - *open});
                open.reset();
            }
            break;
        default:
            break;
        }
    }
    // A quote still open at the end counts, as when its closing mark hasn't been typed yet.
    if (open)
        ranges.push_back({*open, n - *open});
    return ranges;
}

const std::set<CritiqueCategory>& CritiqueMatcher::sparedInDialogue()
{
    static const std::set<CritiqueCategory> spared{CritiqueCategory::filler, CritiqueCategory::hedge};
    return spared;
}

// Adds the rules to a tree in which phrases with the same opening words share nodes. A rule is
// dropped if it has no words, or if its words or its display phrase equal an ignored phrase once
// hashed, so case and spacing don't matter there. Rules with identical words end at the same node
// in the order given, and the first whose conditions hold wins.
CritiqueMatcher CritiqueMatcher::build(const std::vector<CritiqueRule>& rules, const QStringList& ignored, const std::set<CritiqueCategory>& spared)
{
    CritiqueMatcher matcher;
    matcher.spared_ = spared;
    std::set<std::vector<std::uint64_t>> ignoredWords;
    for (const QString& phrase : ignored)
        ignoredWords.insert(phraseWords(phrase));
    for (const CritiqueRule& rule : rules) {
        if (rule.words.empty() || ignoredWords.contains(rule.words) || ignoredWords.contains(phraseWords(rule.phrase)))
            continue;
        const auto index = static_cast<std::int32_t>(matcher.rules_.size());
        matcher.rules_.push_back(rule);
        if (std::find(rule.words.begin(), rule.words.end(), 0) != rule.words.end())
            matcher.hasSlots_ = true;
        // Node 0 is the root, where each phrase starts.
        std::int32_t node = 0;
        for (const std::uint64_t word : rule.words) {
            auto& children = matcher.nodes_[static_cast<std::size_t>(node)].children;
            const auto found = children.find(word);
            if (found != children.end()) {
                node = found->second;
                continue;
            }
            // The index is taken before the push, and the child is linked first because growing
            // the vector can leave `children` dangling.
            const auto created = static_cast<std::int32_t>(matcher.nodes_.size());
            matcher.nodes_[static_cast<std::size_t>(node)].children.emplace(word, created);
            matcher.nodes_.push_back(Node{});
            node = created;
        }
        matcher.nodes_[static_cast<std::size_t>(node)].rules.push_back(index);
    }
    return matcher;
}

// Returns flags in text order without overlaps. The text must be the one the ranges refer to.
// Without a tagger, rules that ask for a word class don't match.
std::vector<CritiqueFlag> CritiqueMatcher::flags(QStringView text, const std::vector<TextRange>& ranges, const LexicalTagger* tagger) const
{
    std::vector<CritiqueFlag> result;
    const std::vector<Token> words = tokens(text, ranges);
    if (words.empty() || rules_.empty())
        return result;

    std::optional<std::vector<TextRange>> dialogue;
    auto dialogueIndex = [&](qsizetype location) -> std::optional<std::size_t> {
        if (!dialogue)
            dialogue = dialogueRanges(text);
        // Finds the first stretch that starts after the location; the one before it is the only
        // one that can contain it.
        const auto after = std::upper_bound(dialogue->begin(), dialogue->end(), location,
                                            [](qsizetype value, const TextRange& range) { return value < range.location; });
        if (after == dialogue->begin() || !(after - 1)->contains(location))
            return std::nullopt;
        return static_cast<std::size_t>(after - 1 - dialogue->begin());
    };
    ParagraphClasses classes(text, tagger);

    auto child = [this](std::int32_t node, std::uint64_t word) -> std::optional<std::int32_t> {
        const auto& children = nodes_[static_cast<std::size_t>(node)].children;
        const auto found = children.find(word);
        if (found == children.end())
            return std::nullopt;
        return found->second;
    };

    // Checks what the words alone can't tell; `start` and `end` are the indices of the first and
    // last matched word, both inclusive.
    auto passes = [&](const CritiqueRule& rule, std::size_t start, std::size_t end) {
        const Token& first = words[start];
        // A dialogue rule needs its first and last word in the same quoted stretch, so a match
        // can't run from one speech into the next.
        if (rule.category == CritiqueCategory::dialogue) {
            const auto opening = dialogueIndex(first.range.location);
            const auto closing = dialogueIndex(words[end].range.location);
            if (!opening || !closing || *opening != *closing)
                return false;
        } else if (!spared_.empty() && spared_.contains(rule.category) && dialogueIndex(first.range.location)) {
            return false;
        }
        if (!rule.condition)
            return true;
        const CritiqueRule::Condition& condition = *rule.condition;
        const bool hasNext = end + 1 < words.size();
        // The word before counts only if it joins. After a comma, a notAfter word doesn't block
        // the rule, and an `after` word doesn't satisfy it.
        if (!condition.notAfter.empty() && start > 0 && first.joinsPrevious && condition.notAfter.contains(words[start - 1].word))
            return false;
        if (!condition.after.empty() && !(start > 0 && first.joinsPrevious && condition.after.contains(words[start - 1].word)))
            return false;
        // The phrase must have no joined neighbour on either side: "well" passes in "Well, yes"
        // but not in "well done".
        if (condition.alone && (first.joinsPrevious || (hasNext && words[end + 1].joinsPrevious)))
            return false;
        if (!condition.tagged.empty()) {
            const auto found = classes.at(first.range.location);
            // An unknown class fails the rule instead of letting it through.
            if (!found || !condition.tagged.contains(*found))
                return false;
        }
        if (!condition.before.empty()) {
            if (!hasNext || !words[end + 1].joinsPrevious)
                return false;
            const auto found = classes.at(words[end + 1].range.location);
            if (!found || !condition.before.contains(*found))
                return false;
        }
        return true;
    };

    struct Candidate {
        std::int32_t node;
        std::size_t end;
    };
    // Open paths through the tree, each as the node reached and the last word used. Slots can
    // split one start into several paths, hence a stack rather than a single position.
    std::vector<std::pair<std::int32_t, std::size_t>> stack;
    std::vector<Candidate> candidates;
    std::size_t start = 0;
    while (start < words.size()) {
        stack.clear();
        candidates.clear();
        if (const auto node = child(0, words[start].word))
            stack.emplace_back(*node, start);
        if (hasSlots_) {
            if (const auto slot = child(0, 0))
                stack.emplace_back(*slot, start);
        }
        while (!stack.empty()) {
            const auto [node, end] = stack.back();
            stack.pop_back();
            if (!nodes_[static_cast<std::size_t>(node)].rules.empty())
                candidates.push_back({node, end});
            const std::size_t next = end + 1;
            // A phrase goes on only over a joining gap, slots included, so "in, fact" never
            // matches "in fact".
            if (next < words.size() && words[next].joinsPrevious) {
                if (hasSlots_) {
                    if (const auto slot = child(node, 0))
                        stack.emplace_back(*slot, next);
                }
                if (const auto found = child(node, words[next].word))
                    stack.emplace_back(*found, next);
            }
        }
        // Without slots there is a single path, whose candidates already run from short to long.
        // With slots they can come out mixed, and the backward walk below needs them ordered by
        // end.
        if (hasSlots_)
            std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.end < b.end; });
        bool matched = false;
        // Tries the longest candidate first. Given rules for "in" and "in fact", the text "in
        // fact" is tested against the second, and "in" gets its turn only if that one's conditions
        // fail.
        for (auto candidate = candidates.rbegin(); candidate != candidates.rend() && !matched; ++candidate) {
            for (const std::int32_t index : nodes_[static_cast<std::size_t>(candidate->node)].rules) {
                const CritiqueRule& rule = rules_[static_cast<std::size_t>(index)];
                if (!passes(rule, start, candidate->end))
                    continue;
                const qsizetype location = words[start].range.location;
                // The range runs from the first word's start to the last word's end, gaps
                // included: words at 10 to 12 and 13 to 17 give location 10, length 7.
                result.push_back({{location, words[candidate->end].range.end() - location}, rule.category, rule.phrase, 0});
                // Resuming after the last matched word is what keeps flags from overlapping;
                // without a match the search moves on by one word.
                start = candidate->end + 1;
                matched = true;
                break;
            }
        }
        if (!matched)
            ++start;
    }
    return result;
}

} // namespace zav
