/*
 * Checks the toggle that puts markers such as bold or code around a selection, and the search for
 * a link at the caret. toggleWrap returns an edit and a new selection, and isWrapped must agree
 * with it, since the answer tells whether the next toggle removes or adds markers. Marked strings
 * show the selection with « and » and the caret with ‸, both before and after the edit. The link
 * cases use plain offsets instead, because the ranges inside the found link are checked too.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/MarkdownFormatting.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::MarkdownFormatting;
using zav::test::applied;
using zav::test::parseMarked;

TEST(ToggleWrap, WrapsUnwrapsAndInserts)
{
    struct Case {
        const char* before;
        const char* prefix;
        const char* suffix;
        const char* after;
    };
    // Markers are found both just outside the selection and at its inner edges, and both forms
    // unwrap. Opening and closing marker may not share characters: three stars are too short for
    // two pairs of two and get wrapped, while two stars with a one-star marker are exactly a pair
    // and leave only a caret. Removing a one-star marker from bold text takes a single star off
    // each side.
    const Case cases[] = {
        {"a‸b", "**", "**", "a**‸**b"},
        {"say «hi» now", "**", "**", "say **«hi»** now"},
        {"say **«hi»** now", "**", "**", "say «hi» now"},
        {"say «**hi**» now", "**", "**", "say «hi» now"},
        {"«***»", "**", "**", "**«***»**"},
        {"«**»", "*", "*", "‸"},
        {"**«bold»**", "*", "*", "*«bold»*"},
        {"x «y» z", "<u>", "</u>", "x <u>«y»</u> z"},
        {"«a»", "`", "`", "`«a»`"},
        {"==«mark»==", "==", "==", "«mark»"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(QString::fromUtf8(c.before));
        const Edit edit = toggleWrap(input.text, input.selection, c.prefix, c.suffix);
        EXPECT_EQ(applied(input.text, edit), QString::fromUtf8(c.after)) << c.before << " with " << c.prefix;
    }
}

TEST(ToggleWrap, StripsMarkersOutsideTheBasicPlaneByTheirLength)
{
    const QString star = QString::fromUtf8("\U0001F31F"); // two UTF-16 units
    const auto input = parseMarked("«" + star + "word" + star + "»");
    // Lengths count UTF-16 units, so two units must go at each end. Removing one would leave half
    // of a surrogate pair in the text.
    const Edit edit = toggleWrap(input.text, input.selection, star, star);
    EXPECT_EQ(applied(input.text, edit), QString::fromUtf8("«word»"));
    // The round trip gives the original back.
    const auto wrapped = parseMarked(QString::fromUtf8("«word»"));
    EXPECT_EQ(applied(wrapped.text, toggleWrap(wrapped.text, wrapped.selection, star, star)), star + "«word»" + star);
}

TEST(ToggleWrap, WrapThenUnwrapRoundTrips)
{
    const char* markers[] = {"**", "*", "~~", "`", "==", "_"};
    const char* texts[] = {"a «word» here", "«whole»", "x «two words» y", "«é»"};
    // The markers and texts are combined freely, so each marker is tried with a selection inside a
    // line, at the text's edges, over two words and on a non-ASCII letter.
    for (const char* marker : markers)
        for (const char* marked : texts) {
            const auto input = parseMarked(QString::fromUtf8(marked));
            const Edit wrap = toggleWrap(input.text, input.selection, marker, marker);
            QString text = input.text;
            // The wrapped text is built by hand, without selection marks, so that wrap.selection
            // can be passed on as it is.
            text.replace(wrap.range.location, wrap.range.length, wrap.replacement);
            EXPECT_TRUE(isWrapped(text, wrap.selection, marker)) << marked << marker;
            const Edit unwrap = toggleWrap(text, wrap.selection, marker, marker);
            // The comparison is with the marked string, so the selection has to return to its old
            // place as well as the text.
            EXPECT_EQ(applied(text, unwrap), QString::fromUtf8(marked)) << marker;
        }
}

// White space at a selection's edges stays outside the markers and each paragraph gets its own
// pair; the words are then selected, shown as wrapped, and the toggle takes every pair off again.
TEST(ToggleWrap, WrapsTheWordsOfEachParagraphAndUnwrapsThemAgain)
{
    struct Case {
        const char* before;
        const char* wrapped;
        const char* unwrapped;
    };
    // A single line break does not end a paragraph, so the last case gets one pair around both
    // lines, while the blank line in the second case gives two pairs. Unwrapping does not bring
    // back the first selection: the spaces around "word" stay outside it.
    const Case cases[] = {
        {"a« word »b", "a **«word»** b", "a «word» b"},
        {"«one\n\ntwo\n»", "**«one**\n\n**two»**\n", "«one\n\ntwo»\n"},
        {"«one\ntwo»", "**«one\ntwo»**", "«one\ntwo»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const auto input = parseMarked(QString::fromUtf8(c.before));
        const Edit wrap = toggleWrap(input.text, input.selection, "**", "**");
        // The next steps parse the expected string and not the edit's own result, so they mean
        // something only if the two are equal.
        ASSERT_EQ(applied(input.text, wrap), QString::fromUtf8(c.wrapped));
        const auto wrapped = parseMarked(QString::fromUtf8(c.wrapped));
        EXPECT_TRUE(isWrapped(wrapped.text, wrapped.selection, "**"));
        EXPECT_EQ(applied(wrapped.text, toggleWrap(wrapped.text, wrapped.selection, "**", "**")), QString::fromUtf8(c.unwrapped));
    }
}

TEST(ToggleWrap, SelectionBeyondTheTextNeverEditsOutsideIt)
{
    const QString text = "abc";
    // The text has three characters. The selections end beyond it, lie wholly beyond it, or start
    // before it.
    for (const TextRange selection : {TextRange{2, 5}, TextRange{7, 0}, TextRange{9, 3}, TextRange{-4, 2}}) {
        const Edit edit = toggleWrap(text, selection, "**", "**");
        EXPECT_GE(edit.range.location, 0);
        EXPECT_LE(edit.range.end(), text.size());
        // An out-of-range selection is treated as a caret, not cut to fit: even offset 2 with
        // length 5 does not wrap the c. The edit replaces nothing and inserts an empty pair, two
        // stars for each side.
        EXPECT_EQ(edit.range.length, 0);
        EXPECT_EQ(edit.replacement, "****");
    }
    EXPECT_FALSE(isWrapped(text, {2, 5}, "*"));
}

TEST(ToggleWrap, IsWrappedAndHasMarkers)
{
    struct Case {
        const char* text;
        const char* marker;
        bool expected;
    };
    // Each paragraph that holds words needs its own pair, so one bare paragraph makes the answer
    // false, as does a selection of white space alone. Four stars count as a pair around nothing,
    // two do not.
    const Case cases[] = {
        {"**«b»**", "**", true}, {"«**b**»", "**", true}, {"«**»", "**", false}, {"‸**", "**", false},
        {"*«i»*", "*", true},    {"«plain»", "*", false}, {"*«i»", "*", false},   {"«****»", "**", true},
        // White space at the edges is left outside the markers, as the toggle leaves it.
        {"«**prefer** »comments", "**", true}, {"a« \t**b**\n»c", "**", true}, {"«**b** c»", "**", false},
        {"«**one**\n\n**two**»", "**", true}, {"«**one**\n\ntwo»", "**", false}, {"« \n »", "**", false},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(QString::fromUtf8(c.text));
        EXPECT_EQ(isWrapped(input.text, input.selection, c.marker), c.expected) << c.text;
    }
    EXPECT_TRUE(hasMarkers(u"**", u"*", u"*"));
    // The text must be at least as long as both markers together. Two stars begin and end with the
    // marker, but the same stars cannot serve as both ends.
    EXPECT_FALSE(hasMarkers(u"**", u"**", u"**"));
    EXPECT_TRUE(hasMarkers(u"<u>x</u>", u"<u>", u"</u>"));
}

TEST(LinkUnderCaret, FindsInlineLinksImagesAndAutolinks)
{
    struct Case {
        const char* text;
        qsizetype location;
        std::optional<Link> expected;
    };
    // The three ranges are the whole link, its text and its destination, given as start and
    // length. In the first case the link covers offsets 4 to 30 with its title, but the
    // destination is only the 10 characters from offset 11. The caret counts as on the link from
    // its first character to just behind its last, so offset 6 finds "[a](b)". Brackets and
    // parentheses may nest when balanced, and an escaped bracket opens nothing.
    const Case cases[] = {
        {"see [text](http://a.b \"title\") ok", 6,
         Link{Link::Kind::inlineLink, {4, 26}, {5, 4}, {11, 10}, "text", "http://a.b"}},
        {"[t](<a.png>)", 0, Link{Link::Kind::inlineLink, {0, 12}, {1, 1}, {5, 5}, "t", "a.png"}},
        {"x ![alt](img.png)", 2, Link{Link::Kind::image, {2, 15}, {4, 3}, {9, 7}, "alt", "img.png"}},
        {"x ![alt](img.png)", 1, std::nullopt},
        {"[a](b)", 6, Link{Link::Kind::inlineLink, {0, 6}, {1, 1}, {4, 1}, "a", "b"}},
        {"[a](b) ", 7, std::nullopt},
        {"<https://x.y>", 5, Link{Link::Kind::autolink, {0, 13}, {1, 11}, {1, 11}, "https://x.y", "https://x.y"}},
        {"<mailto:me@x.y>", 0, Link{Link::Kind::autolink, {0, 15}, {1, 13}, {1, 13}, "mailto:me@x.y", "mailto:me@x.y"}},
        {"<a b://c>", 2, std::nullopt},
        {"<www.x.y>", 2, std::nullopt},
        {"\\[a](b)", 3, std::nullopt},
        {"[a [nested] b](u)", 3, Link{Link::Kind::inlineLink, {0, 17}, {1, 12}, {15, 1}, "a [nested] b", "u"}},
        {"[a](f(x)) tail", 2, Link{Link::Kind::inlineLink, {0, 9}, {1, 1}, {4, 4}, "a", "f(x)"}},
        {"[one](1) [two](2)", 11, Link{Link::Kind::inlineLink, {9, 8}, {10, 3}, {15, 1}, "two", "2"}},
        {"[no](close", 2, std::nullopt},
        {"[not a link]", 2, std::nullopt},
        {"line\n[a](b)", 6, Link{Link::Kind::inlineLink, {5, 6}, {6, 1}, {9, 1}, "a", "b"}},
        {"line\n[a](b)", 99, std::nullopt},
        {"", 0, std::nullopt},
    };
    // A location past the end finds nothing here, even when the last line is a link; it is not
    // moved back to the text's end.
    for (const auto& c : cases)
        EXPECT_EQ(link(QString::fromUtf8(c.text), c.location), c.expected) << c.text << " at " << c.location;
}

TEST(LinkUnderCaret, UrlTestAndDestination)
{
    EXPECT_TRUE(looksLikeURL(u"https://x"));
    EXPECT_TRUE(looksLikeURL(u"mailto:a@b"));
    // A scheme is required, so a bare host name is not enough, and a space anywhere rules a text
    // out.
    EXPECT_FALSE(looksLikeURL(u"x.com"));
    EXPECT_FALSE(looksLikeURL(u"http://a b"));
    // Leading spaces are skipped and the destination ends at the next space, so the title is left
    // out and offsets 3 to 5 remain.
    EXPECT_EQ(linkDestination(u"(  url  \"t\")", 1, 10), (TextRange{3, 3}));
    EXPECT_EQ(linkDestination(u"<u>", 0, 3), (TextRange{1, 1}));
    // An opening angle bracket without its partner belongs to the destination; only a complete
    // pair is peeled off, as in the line above.
    EXPECT_EQ(linkDestination(u"<", 0, 1), (TextRange{0, 1}));
    // With nothing but spaces the result is an empty range at their end, still a valid position in
    // the text.
    EXPECT_EQ(linkDestination(u"   ", 0, 3), (TextRange{3, 0}));
}
