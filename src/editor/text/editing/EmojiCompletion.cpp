/*
 * Turns shortcodes such as ":smile" into emoji and offers matches while one is being typed. One
 * static table feeds both paths: lookup indexes it for exact hits, and suggestions scans it for
 * partial ones. token finds the shortcode that ends at the caret, and colonReplacement builds on
 * it to produce an edit, which it returns without changing the text itself. Queries are
 * lower-cased before they are compared, so capitals in the typed text do not matter.
 */
#include "editor/text/editing/EmojiCompletion.h"

#include "editor/text/editing/WikiCompletion.h"
#include "platform/MainActor.h"
#include "platform/QtHash.h"

#include <algorithm>
#include <unordered_map>

namespace zav::EmojiCompletion {

// Shortcodes here must be lower case and use only ASCII letters, digits and "_". A capital would
// not be found, because queries are lower-cased but the table is not, and any other character
// would end the scan in token. Two shortcodes may share an emoji, as "check" and
// "white_check_mark" do. The order of the entries does not affect suggestions, which sorts its
// matches.
const std::vector<Entry>& table()
{
    static const std::vector<Entry> entries{
        {QStringLiteral("smile"), QString::fromUtf16(u"\U0001F604")},
        {QStringLiteral("smiley"), QString::fromUtf16(u"\U0001F603")},
        {QStringLiteral("grin"), QString::fromUtf16(u"\U0001F601")},
        {QStringLiteral("laughing"), QString::fromUtf16(u"\U0001F606")},
        {QStringLiteral("blush"), QString::fromUtf16(u"\U0001F60A")},
        {QStringLiteral("wink"), QString::fromUtf16(u"\U0001F609")},
        {QStringLiteral("heart_eyes"), QString::fromUtf16(u"\U0001F60D")},
        {QStringLiteral("kissing_heart"), QString::fromUtf16(u"\U0001F618")},
        {QStringLiteral("thinking"), QString::fromUtf16(u"\U0001F914")},
        {QStringLiteral("neutral_face"), QString::fromUtf16(u"\U0001F610")},
        {QStringLiteral("expressionless"), QString::fromUtf16(u"\U0001F611")},
        {QStringLiteral("sunglasses"), QString::fromUtf16(u"\U0001F60E")},
        {QStringLiteral("smirk"), QString::fromUtf16(u"\U0001F60F")},
        {QStringLiteral("unamused"), QString::fromUtf16(u"\U0001F612")},
        {QStringLiteral("sweat_smile"), QString::fromUtf16(u"\U0001F605")},
        {QStringLiteral("joy"), QString::fromUtf16(u"\U0001F602")},
        {QStringLiteral("rofl"), QString::fromUtf16(u"\U0001F923")},
        {QStringLiteral("relieved"), QString::fromUtf16(u"\U0001F60C")},
        {QStringLiteral("cry"), QString::fromUtf16(u"\U0001F622")},
        {QStringLiteral("sob"), QString::fromUtf16(u"\U0001F62D")},
        {QStringLiteral("angry"), QString::fromUtf16(u"\U0001F620")},
        {QStringLiteral("rage"), QString::fromUtf16(u"\U0001F621")},
        {QStringLiteral("fearful"), QString::fromUtf16(u"\U0001F628")},
        {QStringLiteral("tada"), QString::fromUtf16(u"\U0001F389")},
        {QStringLiteral("sparkles"), QString::fromUtf16(u"\U00002728")},
        {QStringLiteral("fire"), QString::fromUtf16(u"\U0001F525")},
        {QStringLiteral("star"), QString::fromUtf16(u"\U00002B50")},
        {QStringLiteral("star2"), QString::fromUtf16(u"\U0001F31F")},
        {QStringLiteral("boom"), QString::fromUtf16(u"\U0001F4A5")},
        {QStringLiteral("zap"), QString::fromUtf16(u"\U000026A1")},
        {QStringLiteral("rainbow"), QString::fromUtf16(u"\U0001F308")},
        {QStringLiteral("sunny"), QString::fromUtf16(u"\U00002600\U0000FE0F")},
        {QStringLiteral("cloud"), QString::fromUtf16(u"\U00002601\U0000FE0F")},
        {QStringLiteral("snowflake"), QString::fromUtf16(u"\U00002744\U0000FE0F")},
        {QStringLiteral("coffee"), QString::fromUtf16(u"\U00002615")},
        {QStringLiteral("heart"), QString::fromUtf16(u"\U00002764\U0000FE0F")},
        {QStringLiteral("orange_heart"), QString::fromUtf16(u"\U0001F9E1")},
        {QStringLiteral("yellow_heart"), QString::fromUtf16(u"\U0001F49B")},
        {QStringLiteral("green_heart"), QString::fromUtf16(u"\U0001F49A")},
        {QStringLiteral("blue_heart"), QString::fromUtf16(u"\U0001F499")},
        {QStringLiteral("purple_heart"), QString::fromUtf16(u"\U0001F49C")},
        {QStringLiteral("broken_heart"), QString::fromUtf16(u"\U0001F494")},
        {QStringLiteral("sparkling_heart"), QString::fromUtf16(u"\U0001F496")},
        {QStringLiteral("thumbsup"), QString::fromUtf16(u"\U0001F44D")},
        {QStringLiteral("thumbsdown"), QString::fromUtf16(u"\U0001F44E")},
        {QStringLiteral("ok_hand"), QString::fromUtf16(u"\U0001F44C")},
        {QStringLiteral("clap"), QString::fromUtf16(u"\U0001F44F")},
        {QStringLiteral("raised_hands"), QString::fromUtf16(u"\U0001F64C")},
        {QStringLiteral("pray"), QString::fromUtf16(u"\U0001F64F")},
        {QStringLiteral("muscle"), QString::fromUtf16(u"\U0001F4AA")},
        {QStringLiteral("wave"), QString::fromUtf16(u"\U0001F44B")},
        {QStringLiteral("point_right"), QString::fromUtf16(u"\U0001F449")},
        {QStringLiteral("point_left"), QString::fromUtf16(u"\U0001F448")},
        {QStringLiteral("eyes"), QString::fromUtf16(u"\U0001F440")},
        {QStringLiteral("rocket"), QString::fromUtf16(u"\U0001F680")},
        {QStringLiteral("bulb"), QString::fromUtf16(u"\U0001F4A1")},
        {QStringLiteral("bell"), QString::fromUtf16(u"\U0001F514")},
        {QStringLiteral("lock"), QString::fromUtf16(u"\U0001F512")},
        {QStringLiteral("key"), QString::fromUtf16(u"\U0001F511")},
        {QStringLiteral("hammer"), QString::fromUtf16(u"\U0001F528")},
        {QStringLiteral("wrench"), QString::fromUtf16(u"\U0001F527")},
        {QStringLiteral("gear"), QString::fromUtf16(u"\U00002699\U0000FE0F")},
        {QStringLiteral("package"), QString::fromUtf16(u"\U0001F4E6")},
        {QStringLiteral("memo"), QString::fromUtf16(u"\U0001F4DD")},
        {QStringLiteral("pushpin"), QString::fromUtf16(u"\U0001F4CC")},
        {QStringLiteral("paperclip"), QString::fromUtf16(u"\U0001F4CE")},
        {QStringLiteral("chart"), QString::fromUtf16(u"\U0001F4CA")},
        {QStringLiteral("calendar"), QString::fromUtf16(u"\U0001F4C5")},
        {QStringLiteral("clock"), QString::fromUtf16(u"\U0001F550")},
        {QStringLiteral("hourglass"), QString::fromUtf16(u"\U000023F3")},
        {QStringLiteral("check"), QString::fromUtf16(u"\U00002705")},
        {QStringLiteral("white_check_mark"), QString::fromUtf16(u"\U00002705")},
        {QStringLiteral("x"), QString::fromUtf16(u"\U0000274C")},
        {QStringLiteral("warning"), QString::fromUtf16(u"\U000026A0\U0000FE0F")},
        {QStringLiteral("question"), QString::fromUtf16(u"\U00002753")},
        {QStringLiteral("exclamation"), QString::fromUtf16(u"\U00002757")},
        {QStringLiteral("bangbang"), QString::fromUtf16(u"\U0000203C\U0000FE0F")},
        {QStringLiteral("100"), QString::fromUtf16(u"\U0001F4AF")},
        {QStringLiteral("ok"), QString::fromUtf16(u"\U0001F197")},
        {QStringLiteral("new"), QString::fromUtf16(u"\U0001F195")},
        {QStringLiteral("up"), QString::fromUtf16(u"\U0001F199")},
        {QStringLiteral("cool"), QString::fromUtf16(u"\U0001F192")},
        {QStringLiteral("bug"), QString::fromUtf16(u"\U0001F41B")},
        {QStringLiteral("beetle"), QString::fromUtf16(u"\U0001FAB2")},
        {QStringLiteral("snake"), QString::fromUtf16(u"\U0001F40D")},
        {QStringLiteral("bird"), QString::fromUtf16(u"\U0001F426")},
        {QStringLiteral("cat"), QString::fromUtf16(u"\U0001F431")},
        {QStringLiteral("dog"), QString::fromUtf16(u"\U0001F436")},
        {QStringLiteral("unicorn"), QString::fromUtf16(u"\U0001F984")},
        {QStringLiteral("penguin"), QString::fromUtf16(u"\U0001F427")},
        {QStringLiteral("book"), QString::fromUtf16(u"\U0001F4D6")},
        {QStringLiteral("books"), QString::fromUtf16(u"\U0001F4DA")},
        {QStringLiteral("computer"), QString::fromUtf16(u"\U0001F4BB")},
        {QStringLiteral("phone"), QString::fromUtf16(u"\U0001F4F1")},
        {QStringLiteral("email"), QString::fromUtf16(u"\U0001F4E7")},
        {QStringLiteral("link"), QString::fromUtf16(u"\U0001F517")},
        {QStringLiteral("mag"), QString::fromUtf16(u"\U0001F50D")},
        {QStringLiteral("gem"), QString::fromUtf16(u"\U0001F48E")},
        {QStringLiteral("trophy"), QString::fromUtf16(u"\U0001F3C6")},
        {QStringLiteral("medal"), QString::fromUtf16(u"\U0001F3C5")},
        {QStringLiteral("dart"), QString::fromUtf16(u"\U0001F3AF")},
        {QStringLiteral("game_die"), QString::fromUtf16(u"\U0001F3B2")},
        {QStringLiteral("art"), QString::fromUtf16(u"\U0001F3A8")},
        {QStringLiteral("music"), QString::fromUtf16(u"\U0001F3B5")},
        {QStringLiteral("bookmark"), QString::fromUtf16(u"\U0001F516")},
        {QStringLiteral("label"), QString::fromUtf16(u"\U0001F3F7\U0000FE0F")},
        {QStringLiteral("construction"), QString::fromUtf16(u"\U0001F6A7")},
        {QStringLiteral("recycle"), QString::fromUtf16(u"\U0000267B\U0000FE0F")},
        {QStringLiteral("infinity"), QString::fromUtf16(u"\U0000267E\U0000FE0F")},
        {QStringLiteral("hourglass_flowing"), QString::fromUtf16(u"\U000023F3")},
        {QStringLiteral("stopwatch"), QString::fromUtf16(u"\U000023F1\U0000FE0F")},
        {QStringLiteral("rotating_light"), QString::fromUtf16(u"\U0001F6A8")},
        {QStringLiteral("green_circle"), QString::fromUtf16(u"\U0001F7E2")},
        {QStringLiteral("red_circle"), QString::fromUtf16(u"\U0001F534")},
        {QStringLiteral("yellow_circle"), QString::fromUtf16(u"\U0001F7E1")},
        {QStringLiteral("large_blue_circle"), QString::fromUtf16(u"\U0001F535")},
        {QStringLiteral("white_circle"), QString::fromUtf16(u"\U000026AA")},
        {QStringLiteral("black_circle"), QString::fromUtf16(u"\U000026AB")},
    };
    return entries;
}

namespace {

// Built from the table on first use and kept from then on, so an exact lookup need not walk the
// list. The keys are the shortcodes just as the table spells them.
const std::unordered_map<QString, QString>& lookup()
{
    // Function-local statics are initialised once, thread-safely.
    static const std::unordered_map<QString, QString> map = [] {
        std::unordered_map<QString, QString> m;
        for (const Entry& entry : table())
            m.emplace(entry.shortcode, entry.emoji); // the first entry of a shortcode wins
        return m;
    }();
    return map;
}

// Both cases are accepted because the lookup lowers them later. Signs such as "+" and "-" are not,
// so ":+1" yields no token.
bool isShortcodeUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

// Walks back from the caret to the nearest colon. For ":smi" with the caret at 4 the query is
// "smi" and the range is {0, 4}, colon included, so that a replacement removes the colon too. A
// colon right before the caret gives a token with an empty query, and callers have to allow for
// that.
std::optional<Token> token(const QString& text, qsizetype caret)
{
    // At 0 nothing stands before the caret, and a caret past the end would make the loop read
    // outside the text.
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    for (qsizetype i = caret - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u':') {
            // Only a colon at the start of the text or after white space opens a shortcode, which
            // keeps times and the like alone: in "12:30" the colon follows "2". The nearest colon
            // decides, and the scan does not look for an earlier one. For the same reason
            // ":smile:" with the caret at its end gives no token, so the question must be put with
            // the caret before the closing colon.
            if (i > 0 && !text[i - 1].isSpace())
                return std::nullopt;
            return Token{text.mid(i + 1, caret - i - 1), {i, caret - i}};
        }
        // A space, punctuation or a letter outside ASCII before any colon is met means the caret
        // is not in a shortcode, so the scan need not go back further than the current word.
        if (c.isSurrogate() || !isShortcodeUnit(c))
            return std::nullopt;
    }
    return std::nullopt;
}

// Matches whole shortcodes only: "Fire" is found, "fir" is not.
std::optional<QString> emoji(const QString& shortcode)
{
    const auto found = lookup().find(shortcode.toLower());
    if (found == lookup().end())
        return std::nullopt;
    return found->second;
}

// Ranks exact matches first, then those that start with the query, then those that merely contain
// it, each group in alphabetical order. For "heart" and a limit of 4 the result is heart,
// heart_eyes, blue_heart, broken_heart.
std::vector<Entry> suggestions(const QString& query, qsizetype limit)
{
    assertMainActor("EmojiCompletion::suggestions");
    if (query.isEmpty() || limit <= 0)
        return {};
    const QString q = query.toLower();
    // Holds pointers rather than copies while sorting. They stay valid because the table is static
    // and const, so its entries do not move.
    std::vector<std::pair<int, const Entry*>> ranked;
    for (const Entry& entry : table()) {
        // The tests run from strictest to loosest, since an exact match would also pass the two
        // that follow. Each entry thus lands in the list at most once, with its best score.
        if (entry.shortcode == q)
            ranked.emplace_back(0, &entry);
        else if (entry.shortcode.startsWith(q))
            ranked.emplace_back(1, &entry);
        else if (entry.shortcode.contains(q))
            ranked.emplace_back(2, &entry);
    }
    // QString's ordering compares UTF-16 units, which is code-point order for these ASCII names.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->shortcode < b.second->shortcode;
    });
    std::vector<Entry> result;
    // The limit is applied after the sort; stopping the scan above early would keep whatever the
    // table lists first instead of the best matches. The entries are copied here, so the caller's
    // list does not point into the table.
    for (const auto& [score, entry] : ranked) {
        if (qsizetype(result.size()) >= limit)
            break;
        result.push_back(*entry);
    }
    return result;
}

// Gives the edit that puts an emoji in place of the shortcode before the caret, or nothing when
// the text should stay as typed. The range ends at the caret, so a colon standing after it is not
// covered by the edit.
std::optional<MarkdownFormatting::Edit> colonReplacement(const QString& text, qsizetype caret)
{
    // A wiki token at the caret takes precedence, so a shortcode typed within one is left alone.
    if (WikiCompletion::token(text, caret))
        return std::nullopt;
    const auto found = token(text, caret);
    // A lone colon has nothing to look up, so typing a second one after it leaves "::" as it is.
    if (!found || found->query.isEmpty())
        return std::nullopt;
    // There is no guessing from a prefix here: ":smi" stays text even though suggestions would
    // offer matches for it.
    const auto replacement = emoji(found->query);
    if (!replacement)
        return std::nullopt;
    // The last range is empty and lies right behind the emoji. Its place depends on the emoji's
    // length in UTF-16 units, which varies: "star" gives one unit, "fire" two and "label" three.
    // In "hi :fire" with the caret at 8, the range {3, 5} is replaced by two units and the
    // position becomes 5; counting the emoji as one character would land between its two
    // surrogates.
    return MarkdownFormatting::Edit{*replacement, found->range, {found->range.location + replacement->size(), 0}};
}

} // namespace zav::EmojiCompletion
