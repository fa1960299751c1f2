/*
 * Finds writing flags in a text and keeps them cheap to refresh while it is edited. A language's
 * list is compiled into rules and kept as an engine; check then runs the phrase matcher over
 * groups of prose ranges and the sentence critique over paragraphs. Results are cached under a
 * hash of the paragraph's text and prose ranges, with positions relative to the paragraph, so
 * unchanged paragraphs are reused even after they move. Overruled flags and those at the word
 * being typed are filtered out last, outside the caches. A changed setup empties engines and
 * caches, since the keys say nothing about it.
 */
#include "critique/CritiqueChecker.h"

#include "platform/MainActor.h"
#include "platform/TextParagraphs.h"
#include "shared/RangeFunctions.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace zav {

namespace {

void sortByLocation(std::vector<TextRange>& ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
}

// Splits a text into user-perceived characters, which may span several UTF-16 units. inflect
// relies on this to cut off or double a whole last letter. An empty text gives an empty list.
QStringList graphemes(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            result.append(text.mid(start, next - start));
        start = next;
    }
    return result;
}

// Lower-case a, e, i, o and u count. An accented letter or a character of several units does not,
// so it is handled as a consonant.
bool isVowel(const QString& character)
{
    return character.size() == 1 && QStringLiteral("aeiou").contains(character[0]);
}

// List files may write a class in lower case: "noun" becomes "Noun", and the rest of the name
// keeps its case.
LexicalClass lexicalClassNamed(const QString& name)
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}

} // namespace

CritiqueChecker::CritiqueChecker(CritiqueSetup setup, ListSupplier lists, double quietDelay, std::function<void()> onSettle, NaturalLanguage language)
    : setup_(std::move(setup))
    , lists_(std::move(lists))
    , quietDelay_(quietDelay)
    , onSettle_(std::move(onSettle))
    , language_(std::move(language))
{
}

// ---- Compilation -------------------------------------------------------------------------

QStringList CritiqueChecker::inflect(const QString& verb, const QStringList& irregular)
{
    // An empty verb has no last character, so characters.last() below must not be reached.
    if (verb.isEmpty())
        return {};
    // The set drops repeated forms and gives them back sorted, so the order does not depend on
    // which spelling rule added a form first.
    std::set<QString> forms{verb};
    for (const QString& form : irregular)
        forms.insert(form.toLower());
    // The plain endings are added whatever the spelling, and the cases below add to them rather
    // than replace them: "make" yields "makeing" here and "making" from its stem.
    forms.insert(verb + u's');
    forms.insert(verb + QStringLiteral("es"));
    forms.insert(verb + QStringLiteral("ed"));
    forms.insert(verb + QStringLiteral("ing"));
    const QStringList characters = graphemes(verb);
    const QString last = characters.last();
    const QString stem = verb.left(verb.size() - last.size());
    if (last == u"e") {
        forms.insert(verb + u'd');
        forms.insert(stem + QStringLiteral("ing"));
    }
    if (verb.endsWith(u"ie"))
        forms.insert(verb.left(verb.size() - 2) + QStringLiteral("ying"));
    // A consonant before the y is required: "carry" gives "carries" and "carried", while "play"
    // keeps just the plain endings. The size test protects the look at the letter before.
    if (last == u"y" && characters.size() >= 2 && !isVowel(characters[characters.size() - 2])) {
        forms.insert(stem + QStringLiteral("ies"));
        forms.insert(stem + QStringLiteral("ied"));
    }
    // A consonant after a vowel is doubled, so "stop" also gives "stopped" and "stopping". Stress
    // and vowel length are not looked at; w, x and y are left single, as in "showed".
    if (!isVowel(last) && last != u"w" && last != u"x" && last != u"y" && characters.size() >= 2 && isVowel(characters[characters.size() - 2])) {
        forms.insert(verb + last + QStringLiteral("ed"));
        forms.insert(verb + last + QStringLiteral("ing"));
    }
    return QStringList(forms.begin(), forms.end());
}

std::optional<CritiqueRule::Condition> CritiqueChecker::condition(const CritiqueList::Entry& entry)
{
    // No condition at all differs from an empty one: a field that is present, even if empty or
    // false, still produces a Condition.
    if (!entry.tagged && !entry.before && !entry.notAfter && !entry.after && !entry.alone)
        return std::nullopt;
    CritiqueRule::Condition condition;
    for (const QString& name : entry.tagged.value_or(QStringList{}))
        condition.tagged.insert(lexicalClassNamed(name));
    for (const QString& name : entry.before.value_or(QStringList{}))
        condition.before.insert(lexicalClassNamed(name));
    condition.notAfter = CritiqueMatcher::phraseWordSet(entry.notAfter);
    condition.after = CritiqueMatcher::phraseWordSet(entry.after);
    condition.alone = entry.alone.value_or(false);
    return condition;
}

// Expands one list entry into rules that all carry the entry's own phrase, whichever form matches.
// A plain entry gives one rule. A verb adds its inflected forms, and leads are put in front of
// each form, with the form alone kept too: 2 distinct forms and 1 lead give up to 4 rules.
std::vector<CritiqueRule> CritiqueChecker::compileEntry(const CritiqueList::Entry& entry, CritiqueCategory category, const std::map<QString, QStringList>& verbs)
{
    const auto entryCondition = condition(entry);
    const bool isVerb = entry.verb.value_or(false);
    if (!isVerb && !entry.lead)
        return {CritiqueRule{entry.phrase, CritiqueMatcher::phraseWords(entry.phrase), category, entryCondition}};

    std::vector<std::vector<std::uint64_t>> variants{CritiqueMatcher::phraseWords(entry.phrase)};
    if (isVerb) {
        const qsizetype space = entry.phrase.indexOf(u' ');
        const QString verb = (space < 0 ? entry.phrase : entry.phrase.left(space)).toLower();
        // The rest keeps its leading space, so the pieces join directly: "make use of" splits into
        // "make" and " use of", and the form "making" gives "making use of".
        const QString rest = space < 0 ? QString() : entry.phrase.mid(space);
        const auto irregular = verbs.find(verb);
        for (const QString& form : inflect(verb, irregular == verbs.end() ? QStringList{} : irregular->second))
            variants.push_back(CritiqueMatcher::phraseWords(form + rest));
    }
    std::vector<std::vector<std::uint64_t>> leads;
    for (const QString& lead : entry.lead.value_or(QStringList{}))
        leads.push_back(CritiqueMatcher::phraseWords(lead));

    std::vector<std::vector<std::uint64_t>> candidates;
    // Repeats do occur, since inflect returns the verb itself and so yields the phrase already in
    // variants. The first occurrence is kept, which preserves the order.
    auto add = [&candidates](std::vector<std::uint64_t> words) {
        if (std::find(candidates.begin(), candidates.end(), words) == candidates.end())
            candidates.push_back(std::move(words));
    };
    for (const auto& variant : variants) {
        add(variant);
        for (const auto& lead : leads) {
            std::vector<std::uint64_t> words = lead;
            words.insert(words.end(), variant.begin(), variant.end());
            add(std::move(words));
        }
    }
    std::vector<CritiqueRule> result;
    result.reserve(candidates.size());
    for (auto& words : candidates)
        result.push_back({entry.phrase, std::move(words), category, entryCondition});
    return result;
}

std::vector<CritiqueRule> CritiqueChecker::rules(const std::set<CritiqueCategory>& enabled, const std::map<QString, CritiqueCategory>& extra, const CritiqueList& list)
{
    std::vector<CritiqueRule> result;
    // An empty map that outlives the reference below, so that verbs can refer to either side
    // without copying the list's own map.
    static const std::map<QString, QStringList> noVerbs;
    const auto& verbs = list.verbs ? *list.verbs : noVerbs;
    // Maps iterate in key order, so the same list and setup always give the same rule order.
    for (const auto& [name, entries] : list.categories) {
        const auto category = CritiqueCategoryValues::fromRawValue(name);
        // A name that is not a known category is skipped like a disabled one, so it does not spoil
        // the rest of the list.
        if (!category || !enabled.contains(*category))
            continue;
        for (const auto& entry : entries) {
            auto compiled = compileEntry(entry, *category, verbs);
            result.insert(result.end(), std::make_move_iterator(compiled.begin()), std::make_move_iterator(compiled.end()));
        }
    }
    // The user's own phrases count whether or not their category is enabled.
    for (const auto& [phrase, category] : extra)
        result.push_back({phrase, CritiqueMatcher::phraseWords(phrase), category, std::nullopt});
    return result;
}

// ---- Checking ----------------------------------------------------------------------------

namespace {

// The paragraph around a position, remembering the last one found: positions come in text
// order, many in one long line, and each line is scanned once.
class ParagraphFinder {
public:
    // The text is held by reference and must outlive the finder, unchanged, or the remembered
    // range would no longer fit it.
    explicit ParagraphFinder(const QString& text) : text_(text) {}

    TextRange around(qsizetype location)
    {
        if (!last_.contains(location))
            last_ = TextParagraphs::paragraphRange(text_, location);
        return last_;
    }

private:
    const QString& text_;
    TextRange last_;
};

// The hash of a paragraph's units: the part of its key the prose ranges do not change.
std::uint64_t unitsHash(TextRange paragraph, const QString& text)
{
    const QStringView units = QStringView(text).mid(paragraph.location, paragraph.length);
    return qHashBits(units.data(), static_cast<std::size_t>(units.size()) * sizeof(QChar), 0x5a61764372697469ULL);
}

// The ranges are chained in order, so callers pass them sorted and relative to the paragraph. A
// paragraph that merely moved then keeps its key, while a change in what counts as prose gives
// another. The length is stored next to the hash as a second check.
CritiqueChecker::Key keyOf(std::uint64_t unitsHash, qsizetype length, const std::vector<TextRange>& ranges)
{
    std::uint64_t hash = unitsHash;
    for (const TextRange& range : ranges)
        hash = qHashMulti(hash, range.location, range.length);
    return {hash, length};
}

} // namespace

TextRange CritiqueChecker::paragraphRange(const QString& text, qsizetype location)
{
    return TextParagraphs::paragraphRange(text, location);
}

// With no ranges the key depends on the text alone, which is how overrules identify a paragraph.
CritiqueChecker::Key CritiqueChecker::paragraphKey(TextRange paragraph, const std::vector<TextRange>& ranges, const QString& text)
{
    return keyOf(unitsHash(paragraph, text), paragraph.length, ranges);
}

// Takes the word touching the position on either side: in "don't stop", positions 0 to 5 all give
// {0, 5}. Between two spaces there is no word. A position at the very end of the text is accepted,
// since a caret can stand there.
std::optional<TextRange> CritiqueChecker::wordRange(qsizetype location, const QString& text)
{
    if (location < 0 || location > text.size())
        return std::nullopt;
    auto belongs = [](QChar c) {
        if (c.isSurrogate())
            return false;
        return c == u'\'' || c == u'\u2019' || c.isLetterOrNumber() || c.isMark();
    };
    qsizetype start = location;
    while (start > 0 && belongs(text[start - 1]))
        --start;
    qsizetype end = location;
    while (end < text.size() && belongs(text[end]))
        ++end;
    if (end == start)
        return std::nullopt;
    return TextRange{start, end - start};
}

// Clips the prose ranges to the text, sorts them and joins neighbours that overlap, touch or have
// a gap the matcher accepts, so that a phrase can be matched across the pieces. Ranges that are
// empty after clipping are dropped, which the step back by one character in finish depends on.
std::vector<CritiqueChecker::ProseGroup> CritiqueChecker::proseGroups(const std::vector<TextRange>& prose, const QString& text)
{
    std::vector<TextRange> clipped;
    clipped.reserve(prose.size());
    for (const TextRange& range : prose) {
        const TextRange inside = intersection(range, {0, text.size()});
        if (inside.length > 0)
            clipped.push_back(inside);
    }
    sortByLocation(clipped);
    std::vector<ProseGroup> groups;
    qsizetype groupEnd = 0;
    qsizetype furthest = 0;
    // Two finders, because the starts and the ends of groups can lie in different paragraphs and
    // would push each other's remembered range out.
    ParagraphFinder first(text), last(text);
    auto finish = [&] {
        if (groups.empty())
            return;
        // The union of the paragraphs of the first range and of the last character reached: the
        // last one lies at or after the first, so the union runs from the first one's start to
        // the last one's end.
        ProseGroup& group = groups.back();
        const qsizetype start = first.around(group.ranges.front().location).location;
        // The last character is looked up rather than the end, because the end may already be the
        // start of the next paragraph.
        const qsizetype end = last.around(std::max<qsizetype>(furthest - 1, 0)).end();
        group.paragraph = {start, std::max(end, start) - start};
    };
    for (const TextRange& range : clipped) {
        const bool joins = !groups.empty()
            && (range.location <= groupEnd || CritiqueMatcher::gapJoins(QStringView(text).mid(groupEnd, range.location - groupEnd)));
        if (!joins) {
            finish();
            groups.push_back({{}, {}});
            furthest = 0;
        }
        groups.back().ranges.push_back(range);
        groupEnd = range.end();
        // A range nested in an earlier one must not pull this back: {0, 10} followed by {2, 3}
        // leaves it at 10.
        furthest = std::max(furthest, range.end());
    }
    finish();
    return groups;
}

// Falls back to English unless there is enough text for a sound guess: at least 12 units, at least
// three pieces separated by white space, and a probability of 0.8 or more. The cheap tests come
// first, so the recognizer is not asked about short stretches.
QString CritiqueChecker::language(const QString& text, TextRange range) const
{
    const QString english = QStringLiteral("en");
    if (range.length < 12)
        return english;
    const QStringView stretch = QStringView(text).mid(range.location, range.length);
    int pieces = 0;
    bool inPiece = false;
    for (const QChar c : stretch) {
        if (c.isSpace()) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            // Counting stops at the third piece, so a long paragraph is not read to its end just
            // for this.
            if (++pieces >= 3)
                break;
        }
    }
    if (pieces < 3 || !language_.recognizer)
        return english;
    const auto hypothesis = language_.recognizer->dominantHypothesis(stretch);
    if (hypothesis && hypothesis->probability >= 0.8)
        return hypothesis->language;
    return english;
}

// Builds the engine for a language on first use and keeps it. The pointer refers into engines_, so
// it must not be held across a setSetup that empties the map.
const CritiqueChecker::Engine* CritiqueChecker::engine(const QString& language)
{
    const auto found = engines_.find(language);
    if (found != engines_.end())
        return found->second ? &*found->second : nullptr;
    const std::optional<CritiqueList> list = lists_ ? lists_(language) : std::nullopt;
    if (!list) {
        // The missing list is remembered as well, so the supplier is not asked again for this
        // language until the setup changes.
        engines_.emplace(language, std::nullopt);
        return nullptr;
    }
    const auto compiled = rules(setup_.categories, setup_.extra, *list);
    Engine built{CritiqueMatcher::build(compiled, setup_.ignored, setup_.sparesDialogue ? CritiqueMatcher::sparedInDialogue() : std::set<CritiqueCategory>{}),
                 SentenceCritique::make(setup_.categories.contains(CritiqueCategory::passive),
                                        setup_.categories.contains(CritiqueCategory::longSentence) ? std::optional<int>(setup_.longSentenceWords) : std::nullopt,
                                        *list, language_)};
    const auto inserted = engines_.emplace(language, std::move(built));
    return &*inserted.first->second;
}

// Lets phraseFlags and sentenceFlags share one language guess per paragraph. The key is a bare
// position and length, meaningful for one text only, so check empties the map before it starts.
QString CritiqueChecker::paragraphLanguage(const QString& text, TextRange paragraph)
{
    const std::pair<qsizetype, qsizetype> where{paragraph.location, paragraph.length};
    const auto known = callLanguages_.find(where);
    if (known != callLanguages_.end())
        return known->second;
    return callLanguages_.emplace(where, language(text, paragraph)).first->second;
}

// Works with two generations of the cache: results used in this call move or are added to fresh,
// which replaces cache_ at the end. Paragraphs no longer in the text thus drop out without
// separate clean-up, and the cache stays about as large as the text needs.
std::vector<CritiqueFlag> CritiqueChecker::phraseFlags(const QString& text, const std::vector<TextRange>& prose)
{
    std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash> fresh;
    fresh.reserve(cache_.size());
    std::vector<CritiqueFlag> result;
    result.reserve(cachedFlagCount_);
    // Groups of one line share its paragraph: its units are hashed once.
    TextRange hashed{0, -1};
    std::uint64_t hashedUnits = 0;
    for (const ProseGroup& group : proseGroups(prose, text)) {
        std::vector<TextRange> relative;
        relative.reserve(group.ranges.size());
        for (const TextRange& range : group.ranges)
            relative.push_back({range.location - group.paragraph.location, range.length});
        if (group.paragraph != hashed) {
            hashed = group.paragraph;
            hashedUnits = unitsHash(hashed, text);
        }
        const Key key = keyOf(hashedUnits, group.paragraph.length, relative);
        const std::vector<CritiqueFlag>* flags = nullptr;
        if (const auto it = fresh.find(key); it != fresh.end()) {
            flags = &it->second;
        } else if (const auto cached = cache_.find(key); cached != cache_.end()) {
            // Moved, not copied: a later equal paragraph of this call finds it in `fresh` first.
            flags = &fresh.emplace(key, std::move(cached->second)).first->second;
        } else {
            const QString paragraph = text.mid(group.paragraph.location, group.paragraph.length);
            const Engine* found = engine(paragraphLanguage(text, group.paragraph));
            // Without an engine the empty result is cached too, so the language is not guessed
            // again for this paragraph.
            std::vector<CritiqueFlag> computed;
            if (found)
                computed = found->matcher.flags(paragraph, relative, language_.tagger.get());
            flags = &fresh.emplace(key, std::move(computed)).first->second;
        }
        // The flag is copied before it is shifted: the cached one must stay relative, because an
        // equal paragraph elsewhere may use it too.
        for (CritiqueFlag flag : *flags) {
            flag.range.location += group.paragraph.location;
            result.push_back(std::move(flag));
        }
    }
    cache_ = std::move(fresh);
    cachedFlagCount_ = result.size();
    return result;
}

// Same caching as phraseFlags, but by the paragraphs the caller passes, clipped against the prose.
// A paragraph without prose gives no flags and gets no cache entry.
std::vector<CritiqueFlag> CritiqueChecker::sentenceFlags(const QString& text, const std::vector<TextRange>& prose, const std::vector<TextRange>& paragraphs)
{
    std::vector<TextRange> sortedProse = prose;
    std::vector<TextRange> sortedParagraphs = paragraphs;
    sortByLocation(sortedProse);
    sortByLocation(sortedParagraphs);
    std::unordered_map<Key, std::vector<CritiqueFlag>, KeyHash> fresh;
    fresh.reserve(sentenceCache_.size());
    std::vector<CritiqueFlag> result;
    std::size_t resume = 0;
    for (const TextRange& paragraph : sortedParagraphs) {
        // A paragraph that does not fit the text is skipped, since its range could not be cut out
        // or hashed.
        if (paragraph.location < 0 || paragraph.end() > text.size())
            continue;
        // Paragraphs are sorted, so prose that ends before this one cannot matter to later ones.
        // resume stops at the first range that reaches further, because one range may span several
        // paragraphs: {0, 30} gives {0, 10} in both {0, 10} and {10, 10}.
        while (resume < sortedProse.size() && sortedProse[resume].end() <= paragraph.location)
            ++resume;
        std::vector<TextRange> relative;
        for (std::size_t k = resume; k < sortedProse.size() && sortedProse[k].location < paragraph.end(); ++k) {
            const TextRange inside = intersection(sortedProse[k], paragraph);
            if (inside.length >= 1)
                relative.push_back({inside.location - paragraph.location, inside.length});
        }
        if (relative.empty())
            continue;
        const Key key = paragraphKey(paragraph, relative, text);
        const std::vector<CritiqueFlag>* flags = nullptr;
        if (const auto it = fresh.find(key); it != fresh.end()) {
            flags = &it->second;
        } else if (const auto cached = sentenceCache_.find(key); cached != sentenceCache_.end()) {
            flags = &fresh.emplace(key, std::move(cached->second)).first->second;
        } else {
            const QString substring = text.mid(paragraph.location, paragraph.length);
            const Engine* found = engine(paragraphLanguage(text, paragraph));
            std::vector<CritiqueFlag> computed;
            if (found && found->sentences)
                computed = found->sentences->flags(substring, relative);
            flags = &fresh.emplace(key, std::move(computed)).first->second;
        }
        for (CritiqueFlag flag : *flags) {
            flag.range.location += paragraph.location;
            result.push_back(std::move(flag));
        }
    }
    sentenceCache_ = std::move(fresh);
    callLanguages_.clear();
    return result;
}

// Describes a flag by its paragraph's text, its offset in there and its phrase. The overrule
// therefore follows the paragraph when it moves, applies to identical paragraphs as well, and no
// longer matches once the paragraph is edited. check must build the same triple for the lookup to
// succeed.
std::optional<CritiqueChecker::Overrule> CritiqueChecker::overruleFor(const CritiqueFlag& flag, const QString& text)
{
    if (flag.range.location < 0 || flag.range.end() > text.size())
        return std::nullopt;
    const TextRange paragraph = paragraphRange(text, flag.range.location);
    return Overrule{paragraphKey(paragraph, {}, text), flag.range.location - paragraph.location, flag.phrase};
}

std::vector<CritiqueFlag> CritiqueChecker::check(const QString& text, const std::vector<TextRange>& prose, const std::vector<TextRange>& paragraphs)
{
    assertMainActor("CritiqueChecker::check");
    callLanguages_.clear();
    std::vector<CritiqueFlag> flags = phraseFlags(text, prose);
    if (setup_.categories.contains(CritiqueCategory::passive) || setup_.categories.contains(CritiqueCategory::longSentence)) {
        auto sentences = sentenceFlags(text, prose, paragraphs);
        const auto middle = static_cast<std::ptrdiff_t>(flags.size());
        flags.insert(flags.end(), std::make_move_iterator(sentences.begin()), std::make_move_iterator(sentences.end()));
        // Sorted by location, a long sentence ahead of anything else at its start: the painter's
        // early stop relies on this order. Each half is sorted already, so a stable merge is the
        // stable sort of the whole.
        const auto before = [](const CritiqueFlag& a, const CritiqueFlag& b) {
            if (a.range.location != b.range.location)
                return a.range.location < b.range.location;
            return a.category == CritiqueCategory::longSentence && b.category != CritiqueCategory::longSentence;
        };
        if (!std::is_sorted(flags.begin(), flags.begin() + middle, before))
            std::stable_sort(flags.begin(), flags.begin() + middle, before);
        if (!std::is_sorted(flags.begin() + middle, flags.end(), before))
            std::stable_sort(flags.begin() + middle, flags.end(), before);
        // Merging requires both halves to be in this order. At equal places phrase flags stay
        // ahead of passive ones, while a long sentence goes first: phrase flags at 4 and 9 with a
        // long sentence at 4 give long sentence, phrase, phrase.
        std::inplace_merge(flags.begin(), flags.begin() + middle, flags.end(), before);
    }
    if (!overruled_.empty()) {
        ParagraphFinder paragraphs(text);
        // Several flags often share a paragraph, so its text is hashed once and found again by its
        // start.
        std::unordered_map<qsizetype, Key> keys;
        std::erase_if(flags, [&](const CritiqueFlag& flag) {
            const TextRange paragraph = paragraphs.around(flag.range.location);
            auto key = keys.find(paragraph.location);
            if (key == keys.end())
                key = keys.emplace(paragraph.location, paragraphKey(paragraph, {}, text)).first;
            return overruled_.contains(Overrule{key->second, flag.range.location - paragraph.location, flag.phrase});
        });
    }
    if (typedWord_) {
        const TextRange typed = *typedWord_;
        std::erase_if(flags, [typed](const CritiqueFlag& flag) {
            // A flag that merely touches the typed word is hidden too: for a word at {5, 4}, flags
            // ending at 5 or starting at 9 go, while those ending at 4 or starting at 10 stay.
            // Long sentences remain visible while typing.
            return !(flag.category == CritiqueCategory::longSentence || flag.range.location > typed.end() || flag.range.end() < typed.location);
        });
    }
    return flags;
}

void CritiqueChecker::setSetup(const CritiqueSetup& setup)
{
    assertMainActor("CritiqueChecker::setSetup");
    // Compared before the assignment, so that setting an equal setup keeps the engines and cached
    // flags. Overrules and the typed word are kept in both cases.
    const bool changed = !(setup == setup_);
    setup_ = setup;
    if (changed) {
        engines_.clear();
        cache_.clear();
        sentenceCache_.clear();
    }
}

void CritiqueChecker::overrule(const Overrule& overrule)
{
    assertMainActor("CritiqueChecker::overrule");
    // The caches need no clearing, because overruled flags are filtered after the cached results
    // are put together. The change shows at the next check.
    overruled_.insert(overrule);
}

void CritiqueChecker::noteTyping(TextRange selection, const QString& text)
{
    assertMainActor("CritiqueChecker::noteTyping");
    // A selection means no single word is being typed, so nothing is held back and any pending
    // timer is dropped. Otherwise each call starts the quiet delay anew.
    typedWord_ = selection.length != 0 ? std::nullopt : wordRange(selection.location, text);
    settle_.reset();
    if (!typedWord_)
        return;
    // The timer belongs to the checker: destroying the checker cancels the pending settle.
    settle_ = std::make_unique<QTimer>();
    settle_->setSingleShot(true);
    // The delay is in seconds and the timer takes milliseconds: 0.25 becomes 250, and a negative
    // delay becomes 0.
    settle_->setInterval(std::max(0, static_cast<int>(quietDelay_ * 1000.0)));
    QObject::connect(settle_.get(), &QTimer::timeout, [this] {
        // The timer is still emitting its signal, so it must not be destroyed here; deleteLater
        // waits for the event loop. Releasing it first also leaves settle_ empty, so onSettle_ may
        // call noteTyping and start another timer.
        settle_.release()->deleteLater();
        if (typedWord_) {
            // Reset before the callback, so that a check made from it shows the word's flags.
            typedWord_.reset();
            if (onSettle_)
                onSettle_();
        }
    });
    settle_->start();
}

void CritiqueChecker::caretMoved(TextRange selection, const QString& text)
{
    assertMainActor("CritiqueChecker::caretMoved");
    if (!typedWord_)
        return;
    // A caret still touching the typed word changes nothing, and the running timer keeps its
    // remaining time.
    if (selection.length == 0) {
        const auto word = wordRange(selection.location, text);
        if (word && word->location <= typedWord_->end() && word->end() >= typedWord_->location)
            return;
    }
    // Leaving the word, or selecting something, ends the wait at once. onSettle_ is not called
    // here, so the hidden flags return with the caller's next check.
    typedWord_.reset();
    settle_.reset();
}

} // namespace zav
