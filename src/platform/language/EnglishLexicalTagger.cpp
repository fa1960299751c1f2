/*
 * Splits text into tokens, gathers the candidate tags of each from a lexicon, picks the
 * best-scoring tag sequence and folds those tags into coarse word classes. The public entry checks
 * the language, then runs the treebank tagging, which tokenises first and searches second. Ranges
 * count UTF-16 units of the caller's text, whereas lookup keys are normalised copies, so the two
 * may differ in characters and length. The lexicon is shared and read-only; without one the result
 * is an empty list.
 */
#include "platform/language/EnglishLexicalTagger.h"

#include <QChar>

#include <cmath>
#include <limits>

namespace zav {

namespace {

struct RawToken {
    TextRange range;
    std::string key; // the lexicon key to look up, apostrophes normalised
    bool isWord = false;
};

bool isApostrophe(char16_t unit)
{
    return unit == u'\'' || unit == u'\u2019' || unit == u'\u2018' || unit == u'\u02BC';
}

// A surrogate pair is judged at its high half, so callers must then step two units. A low or
// unpaired surrogate is no word unit. Marks count, which keeps a combining accent with its letter.
bool isWordUnit(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isSurrogate())
        return c.isHighSurrogate() && i + 1 < text.size() && QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text[i + 1]));
    return c.isLetterOrNumber() || c.isMark();
}

// Folds the typographic apostrophes to the plain one, so that both spellings of "don't" find the
// same lexicon entry.
std::string keyOf(QStringView text)
{
    QString normal = text.toString();
    for (QChar& c : normal) {
        if (isApostrophe(c.unicode()))
            c = u'\'';
    }
    return normal.toStdString();
}

// Words (with inner apostrophes, hyphens and number punctuation), contractions split the
// treebank's way ("do" "n't", "John" "'s"), and each punctuation mark on its own.
std::vector<RawToken> rawTokens(QStringView text)
{
    std::vector<RawToken> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t unit = text[i].unicode();
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        if (isWordUnit(text, i)) {
            const qsizetype start = i;
            while (i < n) {
                if (isWordUnit(text, i)) {
                    i += text[i].isHighSurrogate() ? 2 : 1;
                    continue;
                }
                const char16_t inner = text[i].unicode();
                // A joiner stays inside the word only when a word unit follows, so a trailing
                // hyphen or apostrophe is left for the punctuation branch. Dots and commas also
                // need a digit on both sides: "3.14" is one token, but "end.Next" breaks at the
                // dot. Reading the unit before is in bounds because the loop has already consumed
                // at least one.
                const bool joins = (isApostrophe(inner) || inner == u'-' || inner == u'\u2010' || inner == u'\u2011'
                                    || ((inner == u'.' || inner == u',') && text[i - 1].isDigit() && i + 1 < n && text[i + 1].isDigit()))
                    && i + 1 < n && isWordUnit(text, i + 1);
                if (!joins)
                    break;
                ++i;
            }
            const QStringView word = text.mid(start, i - start);
            // Contractions: "n't" and the clitics 's 're 'll 've 'd 'm become tokens of their own.
            qsizetype split = -1;
            // "don't" has five units, so the split falls at 2 and gives "do" and "n't". The size
            // test keeps a bare "n't" whole, as there would be nothing in front of it.
            if (word.size() > 3 && word.endsWith(u"t", Qt::CaseInsensitive) && isApostrophe(word[word.size() - 2].unicode())
                && (word[word.size() - 3] == u'n' || word[word.size() - 3] == u'N'))
                split = word.size() - 3;
            else {
                for (qsizetype a = word.size() - 1; a > 0; --a) {
                    if (!isApostrophe(word[a].unicode()))
                        continue;
                    const QString tail = word.mid(a + 1).toString().toLower();
                    if (tail == u"s" || tail == u"re" || tail == u"ll" || tail == u"ve" || tail == u"d" || tail == u"m")
                        split = a;
                    break;
                }
            }
            if (split > 0) {
                tokens.push_back({{start, split}, keyOf(word.first(split)), true});
                tokens.push_back({{start + split, word.size() - split}, keyOf(word.sliced(split)), true});
            } else {
                tokens.push_back({{start, word.size()}, keyOf(word), true});
            }
            continue;
        }
        // Punctuation and symbols.
        qsizetype length = text[i].isHighSurrogate() && i + 1 < n ? 2 : 1;
        std::string key;
        // A straight quote does not show its direction, so it counts as opening at the start of
        // the text or after a space, "(" or "[", and as closing elsewhere.
        const bool opening = i == 0 || text[i - 1].isSpace() || text[i - 1] == u'(' || text[i - 1] == u'[';
        switch (unit) {
        case u'.':
            // A run of dots becomes one token covering all of them. Two dots still get the key "."
            // and four get "...".
            while (i + length < n && text[i + length] == u'.')
                ++length;
            key = length >= 3 ? "..." : ".";
            break;
        case u'-':
            while (i + length < n && text[i + length] == u'-')
                ++length;
            key = length >= 2 ? "--" : "-";
            break;
        case u'\u2014': case u'\u2013': key = "--"; break;
        case u'\u2026': key = "..."; break;
        case u'"': key = opening ? "``" : "''"; break;
        case u'\u201C': case u'\u201E': case u'\u00AB': key = "``"; break;
        case u'\u201D': case u'\u00BB': key = "''"; break;
        case u'\'': case u'\u2018': case u'\u2019': key = opening ? "`" : "'"; break;
        case u'(': case u'[': case u'{': key = "*LRB*"; break;
        case u')': case u']': case u'}': key = "*RRB*"; break;
        default: key = QStringView(text.mid(i, length)).toString().toStdString(); break;
        }
        tokens.push_back({{i, length}, key, false});
        i += length;
    }
    return tokens;
}

// Needs at least one ASCII digit, so "12:30" and "1,234" pass while a lone "-" does not.
bool isNumberLike(const std::string& word)
{
    bool digit = false;
    for (const char c : word) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != ',' && c != '-' && c != '/' && c != ':')
            return false;
    }
    return digit;
}

bool endsWith(const std::string& word, std::string_view suffix)
{
    return word.size() >= suffix.size() && word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A word the lexicon has never seen stands for its shape class; the lexicon carries tag
// counts for each class ("-ed-", "-ly-", ...).
std::string unknownClass(const std::string& word, const TaggerLexicon& lexicon, bool isWord)
{
    // The order of these tests decides between overlapping shapes: an unseen "Running" is "-cap-"
    // rather than "-ing-", and "NATO" is "-abr-" before its capital is considered.
    if (!isWord)
        return "-sym-";
    if (isNumberLike(word))
        return "*NUM*";
    const QString text = QString::fromStdString(word);
    // The comparison with the lower-case form keeps out scripts without case, whose text equals
    // its own upper-case form.
    if (text.size() > 1 && text == text.toUpper() && text != text.toLower())
        return "-abr-";
    const qsizetype hyphen = text.lastIndexOf(u'-');
    if (hyphen > 0 && hyphen + 1 < text.size()) {
        // The part after the last hyphen decides: "sea-green" becomes "-hyp-adj-" if the lexicon
        // lists "green" with an adjective reading.
        const auto* tail = lexicon.readings(text.mid(hyphen + 1).toLower().toStdString());
        const auto adjective = lexicon.tagIndex("jj");
        if (tail && adjective) {
            for (const auto& reading : *tail) {
                if (reading.tag == *adjective)
                    return "-hyp-adj-";
            }
        }
        return "-hyp-";
    }
    if (!text.isEmpty() && text[0].isUpper())
        return "-cap-";
    if (endsWith(word, "ing"))
        return "-ing-";
    if (endsWith(word, "s"))
        return "-s-";
    if (endsWith(word, "tion"))
        return "-tion-";
    if (endsWith(word, "ly"))
        return "-ly-";
    if (endsWith(word, "ed"))
        return "-ed-";
    return "-unknown-";
}

} // namespace

EnglishLexicalTagger::EnglishLexicalTagger(std::shared_ptr<const TaggerLexicon> lexicon)
    : lexicon_(std::move(lexicon))
{
    if (lexicon_) {
        // The first token is scored as if it followed this tag, the one that marks a sentence end,
        // so a text begins like a new sentence.
        sentenceStartTag_ = lexicon_->tagIndex("pp").value_or(0);
        symbolTag_ = lexicon_->tagIndex("sym").value_or(sentenceStartTag_);
    }
}

LexicalClass EnglishLexicalTagger::lexicalClass(const std::string& tag)
{
    using namespace LexicalClasses;
    // Prefix tests gather the inflected forms, such as "nns" under "nn". The pronoun tags are
    // compared whole because "prp" and "prps" belong to different classes.
    if (tag.starts_with("nn"))
        return noun;
    if (tag.starts_with("vb") || tag == "md")
        return verb;
    if (tag.starts_with("jj"))
        return adjective;
    if (tag.starts_with("rb") || tag == "wrb")
        return adverb;
    if (tag == "prp" || tag == "wp" || tag == "ex")
        return pronoun;
    if (tag == "det" || tag == "pdt" || tag == "wdt" || tag == "prps" || tag == "wps")
        return determiner;
    if (tag == "rp" || tag == "to" || tag == "pos")
        return particle;
    if (tag == "in")
        return preposition;
    if (tag == "cd")
        return number;
    if (tag == "cc")
        return conjunction;
    if (tag == "uh")
        return interjection;
    if (tag == "pp")
        return sentenceTerminator;
    if (tag == "ppl")
        return openQuote;
    if (tag == "ppr")
        return closeQuote;
    if (tag == "lrb")
        return openParenthesis;
    if (tag == "rrb")
        return closeParenthesis;
    if (tag == "ppc" || tag == "ppd" || tag == "pps")
        return punctuation;
    return otherWord;
}

std::vector<std::pair<TextRange, std::string>> EnglishLexicalTagger::treebankTags(QStringView text) const
{
    std::vector<std::pair<TextRange, std::string>> result;
    if (!lexicon_)
        return result;
    const TaggerLexicon& lexicon = *lexicon_;
    const std::vector<RawToken> tokens = rawTokens(text);
    if (tokens.empty())
        return result;

    std::vector<const std::vector<TaggerLexicon::Reading>*> readings;
    readings.reserve(tokens.size());
    // Last resort when even the shape class has no entry. Its weight of 1 has a log of 0, so it
    // adds nothing to the score. The list of readings keeps a pointer to it, so it must live as
    // long as that list.
    std::vector<TaggerLexicon::Reading> symbolOnly{{static_cast<std::uint8_t>(symbolTag_), 1.0f}};
    for (const RawToken& token : tokens) {
        const auto* found = lexicon.readings(token.key);
        // The exact spelling goes first, so a capitalised entry wins over the lower-case one;
        // "The" falls back to "the" only when it has no entry itself.
        if (!found && token.isWord && !token.key.empty()) {
            std::string lowered = QString::fromStdString(token.key).toLower().toStdString();
            found = lexicon.readings(lowered);
        }
        if (!found)
            found = lexicon.readings(unknownClass(token.key, lexicon, token.isWord));
        readings.push_back(found ? found : &symbolOnly);
    }

    // Viterbi over log scores: transition from the previous tag times the word's emission score.
    constexpr float floor = 1e-7f;
    const std::size_t count = tokens.size();
    // For token i and its reading k, score holds the best total of a path ending there, and back
    // holds which reading of the token before it that path used.
    std::vector<std::vector<double>> score(count);
    std::vector<std::vector<int>> back(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& options = *readings[i];
        score[i].assign(options.size(), -std::numeric_limits<double>::infinity());
        back[i].assign(options.size(), 0);
        for (std::size_t k = 0; k < options.size(); ++k) {
            const double emission = std::log(std::max(options[k].weight, floor));
            if (i == 0) {
                score[i][k] = std::log(std::max(lexicon.transition(sentenceStartTag_, options[k].tag), floor)) + emission;
                continue;
            }
            const auto& previous = *readings[i - 1];
            for (std::size_t p = 0; p < previous.size(); ++p) {
                const double candidate = score[i - 1][p] + std::log(std::max(lexicon.transition(previous[p].tag, options[k].tag), floor)) + emission;
                // The strict comparison lets the earlier reading win a tie.
                if (candidate > score[i][k]) {
                    score[i][k] = candidate;
                    back[i][k] = static_cast<int>(p);
                }
            }
        }
    }
    // Picks the best reading of the last token, then follows the back links to the front. There is
    // at least one token here because empty input returned earlier, so count - 1 cannot wrap.
    std::vector<int> chosen(count, 0);
    for (std::size_t k = 1; k < score[count - 1].size(); ++k) {
        if (score[count - 1][k] > score[count - 1][static_cast<std::size_t>(chosen[count - 1])])
            chosen[count - 1] = static_cast<int>(k);
    }
    for (std::size_t i = count - 1; i > 0; --i)
        chosen[i - 1] = back[i][static_cast<std::size_t>(chosen[i])];
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.emplace_back(tokens[i].range, lexicon.tagName((*readings[i])[static_cast<std::size_t>(chosen[i])].tag));
    return result;
}

std::vector<LexicalToken> EnglishLexicalTagger::tag(QStringView text, const QString& language) const
{
    std::vector<LexicalToken> result;
    // Accepts "en", "en-GB" or "en_US", in lower case only; "eng" is refused. Other languages give
    // an empty list, the same result as a text without tokens.
    if (!(language == u"en" || language.startsWith(u"en-") || language.startsWith(u"en_")))
        return result;
    const auto tags = treebankTags(text);
    result.reserve(tags.size());
    for (const auto& [range, tag] : tags)
        result.push_back({range, lexicalClass(tag)});
    return result;
}

} // namespace zav
