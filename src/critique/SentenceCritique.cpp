/*
 * Flags passive constructions and overlong sentences in a paragraph. An instance is made once from
 * a language's word lists and then only read. Both checks work on the same tokens: the passive
 * check looks for a listed auxiliary followed by a participle that the tagger calls a verb, and
 * the length check counts the tokens in each sentence the language service finds. Their flags are
 * merged in order of location.
 */
#include "critique/SentenceCritique.h"

#include <algorithm>

namespace zav {

// Gives nothing when neither check could run. The passive check needs both auxiliaries and
// participles, so a list lacking either turns it off while a word limit still works alone.
std::optional<SentenceCritique> SentenceCritique::make(bool passiveEnabled, std::optional<int> wordLimit, const CritiqueList& list, NaturalLanguage services)
{
    const bool passive = passiveEnabled && list.auxiliaries && !list.auxiliaries->isEmpty() && list.participles && !list.participles->isEmpty();
    if (!passive && !wordLimit)
        return std::nullopt;
    SentenceCritique critique;
    critique.passive = passive;
    critique.longSentenceWords = wordLimit;
    critique.language = list.language;
    critique.auxiliaries = CritiqueMatcher::phraseWordSet(list.auxiliaries);
    critique.participles = CritiqueMatcher::phraseWordSet(list.participles);
    for (const QString& text : list.notPassive.value_or(QStringList{})) {
        auto words = CritiqueMatcher::phraseWords(text);
        // An empty sequence must not be stored, because the exception test reads its first word
        // unconditionally.
        if (!words.empty())
            critique.notPassive.push_back(std::move(words));
    }
    critique.services = std::move(services);
    return critique;
}

std::vector<CritiqueFlag> SentenceCritique::flags(QStringView text, const std::vector<TextRange>& ranges) const
{
    const auto tokens = CritiqueMatcher::tokens(text, ranges);
    std::vector<CritiqueFlag> result;
    if (tokens.empty())
        return result;
    if (longSentenceWords)
        result = longSentences(tokens, text);
    if (passive) {
        auto found = passiveFlags(tokens, text);
        result.insert(result.end(), found.begin(), found.end());
    }
    // The sort is stable and long sentences were put in first, so a long sentence comes before a
    // passive flag that starts at the same place.
    std::stable_sort(result.begin(), result.end(), [](const CritiqueFlag& a, const CritiqueFlag& b) { return a.range.location < b.range.location; });
    return result;
}

// An exception phrase may begin at the auxiliary or at the participle. Each of its later words
// must be joined to the one before, so a phrase does not match across a break.
bool SentenceCritique::isException(const std::vector<CritiqueMatcher::Token>& tokens, std::size_t auxiliary, std::size_t participle) const
{
    auto matchesAt = [&](const std::vector<std::uint64_t>& sequence, std::size_t p) {
        if (p + sequence.size() > tokens.size() || tokens[p].word != sequence[0])
            return false;
        for (std::size_t k = 1; k < sequence.size(); ++k) {
            if (tokens[p + k].word != sequence[k] || !tokens[p + k].joinsPrevious)
                return false;
        }
        return true;
    };
    for (const auto& sequence : notPassive) {
        if (matchesAt(sequence, auxiliary) || matchesAt(sequence, participle))
            return true;
    }
    return false;
}

std::vector<CritiqueFlag> SentenceCritique::passiveFlags(const std::vector<CritiqueMatcher::Token>& tokens, QStringView text) const
{
    std::vector<CritiqueFlag> result;
    // The paragraph is tagged once, on the first auxiliary followed by a joined word.
    std::optional<std::vector<LexicalToken>> tags;
    // Without a tagger no word has a class, so every passive candidate fails.
    auto lexicalClass = [&](qsizetype location) -> std::optional<LexicalClass> {
        if (!services.tagger)
            return std::nullopt;
        if (!tags)
            tags = services.tagger->tag(text, language);
        return LexicalTagger::classAt(*tags, location);
    };
    auto isParticiple = [&](const CritiqueMatcher::Token& token) {
        if (participles.contains(token.word))
            return true;
        // Words missing from the list can still pass by their ending: "used" has the required four
        // units, "bed" is too short. The verb test then has to confirm them.
        return token.range.length >= 4 && text.mid(token.range.end() - 2, 2).compare(u"ed", Qt::CaseInsensitive) == 0;
    };
    auto hasClass = [&](const CritiqueMatcher::Token& token, const LexicalClass& wanted) {
        const auto found = lexicalClass(token.range.location);
        return found && *found == wanted;
    };

    std::size_t i = 0;
    while (i < tokens.size()) {
        if (!auxiliaries.contains(tokens[i].word)) {
            ++i;
            continue;
        }
        const std::size_t j = i + 1;
        if (j >= tokens.size() || !tokens[j].joinsPrevious) {
            ++i;
            continue;
        }
        // `t` is the candidate participle. In "was written" it is the next word; in "was quickly
        // written" the adverb is stepped over and it is the word after. Otherwise it stays on the
        // next word and fails the test below.
        std::size_t t = j;
        if (isParticiple(tokens[j]) && hasClass(tokens[j], LexicalClasses::verb))
            t = j;
        else if (hasClass(tokens[j], LexicalClasses::adverb) && i + 2 < tokens.size() && tokens[i + 2].joinsPrevious)
            t = i + 2;
        if (!isParticiple(tokens[t]) || !hasClass(tokens[t], LexicalClasses::verb) || isException(tokens, i, t)) {
            // Moves on by one word only, so the word after a failed auxiliary can be tried as an
            // auxiliary itself.
            ++i;
            continue;
        }
        const qsizetype location = tokens[i].range.location;
        const qsizetype length = tokens[t].range.end() - location;
        result.push_back({{location, length}, CritiqueCategory::passive, text.mid(location, length).toString().toLower(), 0});
        // Resumes behind the participle, so passive flags do not overlap.
        i = t + 1;
    }
    return result;
}

std::vector<CritiqueFlag> SentenceCritique::longSentences(const std::vector<CritiqueMatcher::Token>& tokens, QStringView text) const
{
    std::vector<CritiqueFlag> result;
    if (tokens.empty() || !longSentenceWords || !services.sentences)
        return result;
    const qsizetype spanStart = tokens.front().range.location;
    const qsizetype spanEnd = tokens.back().range.end();
    // Line breaks become spaces of the same length, so a wrapped line does not end a sentence
    // and offsets in the stretch stay those of the paragraph.
    QString stretch = text.mid(spanStart, spanEnd - spanStart).toString();
    // Pairs are replaced before the single breaks below; the line feed becomes a word joiner,
    // which keeps the length and adds no second space.
    for (qsizetype k = 0; k + 1 < stretch.size(); ++k) {
        if (stretch[k] == u'\r' && stretch[k + 1] == u'\n') {
            stretch[k] = u' ';
            stretch[k + 1] = QChar(0x2060);
        }
    }
    for (QChar& c : stretch) {
        if (c == u'\n' || c == u'\r')
            c = u' ';
    }
    std::size_t cursor = 0;
    for (const TextRange& sentence : services.sentences->sentences(stretch, language)) {
        if (cursor >= tokens.size())
            break;
        // Sentence offsets count from the start of the stretch, so its position is added to
        // compare them with tokens.
        const qsizetype end = sentence.end() + spanStart;
        const std::size_t first = cursor;
        // A word belongs to the sentence in which it starts. The cursor never goes back, so no
        // word is counted twice.
        while (cursor < tokens.size() && tokens[cursor].range.location < end)
            ++cursor;
        const auto count = static_cast<int>(cursor - first);
        // The limit itself is allowed: with a limit of 30, a sentence of 30 words passes and one
        // of 31 is flagged.
        if (count > *longSentenceWords) {
            // The flag runs from the first word to the end of the last, leaving out closing
            // punctuation.
            const qsizetype location = tokens[first].range.location;
            result.push_back({{location, tokens[cursor - 1].range.end() - location}, CritiqueCategory::longSentence, QString(), count});
        }
    }
    return result;
}

} // namespace zav
