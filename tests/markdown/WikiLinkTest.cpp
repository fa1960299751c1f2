/*
 * Checks how wiki links are found in a text, taken apart, and turned into URLs and back. Most
 * tests scan a text and compare the ranges of the links, which are UTF-16 offsets into that same
 * text. Code is kept out in two steps: codeExclusionRanges computes the ranges to skip, and the
 * caller hands them to scan. Block ids have a scan of their own.
 */
#include "markdown/WikiLink.h"

#include <gtest/gtest.h>

#include <QSet>

namespace zav {
namespace {

using Anchor = WikiLink::Anchor;
using Reference = WikiLink::Reference;

// The label is stored as a range, so `text` must be the very text the link was scanned from.
QString labelOf(const QString& text, const WikiLink& link)
{
    return text.mid(link.labelRange.location, link.labelRange.length);
}

QStringList syntaxOf(const QString& text, const WikiLink& link)
{
    QStringList parts;
    for (const TextRange& r : link.syntaxRanges)
        parts << text.mid(r.location, r.length);
    return parts;
}

TEST(WikiLink, parsesReferencesWithLabelsAndSyntax)
{
    struct Case {
        QString text;
        Reference reference;
        QString label;
        QStringList syntax;
    };
    // In these rows the label and the two syntax ranges around it cover the link without a gap.
    // The first "#" and the first "|" split, later ones belong to the heading or alias. A blank
    // alias counts as none and its "|" moves into the closing syntax. A block id after a target is
    // syntax too, whereas a heading stays in the label.
    const Case cases[] = {
        {"[[Note]]", {"Note", Anchor::none(), {}}, "Note", {"[[", "]]"}},
        {"[[Note#Part One|shown]]", {"Note", Anchor::heading("Part One"), QString("shown")}, "shown", {"[[Note#Part One|", "]]"}},
        {"[[Note#Part One]]", {"Note", Anchor::heading("Part One"), {}}, "Note#Part One", {"[[", "]]"}},
        {"[[#Part One]]", {"", Anchor::heading("Part One"), {}}, "Part One", {"[[#", "]]"}},
        {"[[Note#^abc-1]]", {"Note", Anchor::block("abc-1"), {}}, "Note", {"[[", "#^abc-1]]"}},
        {"[[#^abc]]", {"", Anchor::block("abc"), {}}, "abc", {"[[#^", "]]"}},
        {"[[a#b#c]]", {"a", Anchor::heading("b#c"), {}}, "a#b#c", {"[[", "]]"}},
        {"[[a|b|c]]", {"a", Anchor::none(), QString("b|c")}, "b|c", {"[[a|", "]]"}},
        {"[[a#b|c#d]]", {"a", Anchor::heading("b"), QString("c#d")}, "c#d", {"[[a#b|", "]]"}},
        {"[[x|]]", {"x", Anchor::none(), {}}, "x", {"[[", "|]]"}},
        {"[[x| ]]", {"x", Anchor::none(), {}}, "x", {"[[", "| ]]"}},
        {"[[ Note  |  alias ]]", {"Note", Anchor::none(), QString("alias")}, "alias", {"[[ Note  |  ", " ]]"}},
        {"![[Note]]", {"Note", Anchor::none(), {}}, "Note", {"![[", "]]"}},
    };
    for (const auto& c : cases) {
        const auto links = WikiLink::scan(c.text);
        // Stops the test here, since the checks below index the first link.
        ASSERT_EQ(links.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(links[0].reference, c.reference) << c.text.toStdString();
        EXPECT_EQ(labelOf(c.text, links[0]), c.label) << c.text.toStdString();
        EXPECT_EQ(syntaxOf(c.text, links[0]), c.syntax) << c.text.toStdString();
        EXPECT_EQ(links[0].range, (TextRange{0, c.text.size()}));
        EXPECT_EQ(links[0].isEmbed, c.text.startsWith(u'!'));
    }
}

TEST(WikiLink, rejectsMalformedReferences)
{
    for (const char* text : {"[[]]", "[[ ]]", "[[#]]", "[[#^]]", "[[|x]]", "[[a[b]]", "[[a\nb]]", "[[a]b]]", "[[a]", "[[a", "! [[", "[[x"})
        EXPECT_TRUE(WikiLink::scan(QString::fromUtf8(text)).empty()) << text;
    EXPECT_TRUE(WikiLink::scan(u"[[x").empty()); // three units
}

TEST(WikiLink, scanPositionsAndResumption)
{
    struct Case {
        QString text;
        std::vector<TextRange> ranges;
    };
    // A "!" makes an embed only directly before the brackets, so "! [[M]]" starts at 17, past the
    // "!" and the space. In the last row the emoji takes two units, which puts the link at 3.
    const Case cases[] = {
        {"[[[x]]", {{1, 5}}},                       // a run of three: found at the second bracket
        {"[[a]b]] [[c]]", {{8, 5}}},                // a failed parse resumes two units later
        {"[[a [[b]]", {{4, 5}}},
        {"x [[a]] and [[b|c]] end", {{2, 5}, {12, 7}}},
        {"see ![[N]] and ! [[M]]", {{4, 6}, {17, 5}}},
        {"[[a]][[b]]", {{0, 5}, {5, 5}}},
        {"\u00e9\U0001F600[[caf\u00e9]]", {{3, 8}}},
    };
    for (const auto& c : cases) {
        std::vector<TextRange> found;
        for (const auto& link : WikiLink::scan(c.text))
            found.push_back(link.range);
        EXPECT_EQ(found, c.ranges) << c.text.toStdString();
    }
}

TEST(WikiLink, scanWindowBoundsOnlyTheStart)
{
    const QString text = "[[a]] [[bbbb]] [[c]]";
    // The window covers units 3 to 8. The first link starts before it at 0 and the third after it
    // at 15, so only the one at 6 is found.
    const auto links = WikiLink::scan(text, TextRange{3, 6});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].range, (TextRange{6, 8})); // starts inside the window, ends past it
}

TEST(WikiLink, codeExclusionHidesReferences)
{
    struct Case {
        QString text;
        QStringList targets;
    };
    // Closing is looser here than in MarkdownSource::isClosingFence: three backticks end a fence
    // of four. An unclosed fence hides everything to the end of the text, while an unclosed inline
    // backtick hides nothing.
    const Case cases[] = {
        {"[[a]]\n```\n[[b]]\n```\n[[c]]", {"a", "c"}},
        {"  ~~~\n[[b]]\n  ~~~\n[[c]]", {"c"}},
        {"````\n[[b]]\n```\n[[c]]", {"c"}},              // any three backticks close
        {"```\n[[b]]\n~~~\n[[c]]", {}},                   // a tilde line does not close a backtick fence
        {"text `[[b]]` and [[c]]", {"c"}},
        {"``x ` [[b]]`` [[c]]", {"c"}},
        {"`unclosed [[b]]", {"b"}},
        {"[[a]]\n```\nnever closed\n[[b]]\n[[c]]", {"a"}},
        {"a\r\n```\r\n[[b]]\r\n```\r\n[[c]]", {"c"}},
    };
    for (const auto& c : cases) {
        QStringList targets;
        for (const auto& link : WikiLink::scan(c.text, std::nullopt, WikiLink::codeExclusionRanges(c.text)))
            targets << link.reference.target;
        EXPECT_EQ(targets, c.targets) << c.text.toStdString();
    }
    EXPECT_TRUE(WikiLink::codeExclusionRanges(u"no code here ~~ at all").empty());
    const QString fenced = "x\n```\ncode\n```\ny";
    // From the opening fence at 2 through the line break after the closing one at 14, which makes
    // 13 units.
    EXPECT_EQ(WikiLink::codeExclusionRanges(fenced), (std::vector<TextRange>{{2, 13}}));
}

TEST(WikiLink, inlineCodeSpans)
{
    // The second argument is added to the positions found: the span at 2 is reported at 12.
    EXPECT_EQ(WikiLink::inlineCodeSpans(u"a `b` c", 10), (std::vector<TextRange>{{12, 3}}));
    EXPECT_EQ(WikiLink::inlineCodeSpans(u"``a`b``", 0), (std::vector<TextRange>{{0, 7}}));
    // The opening pair finds no partner of two, so the search goes on and the single backticks at
    // 3 and 5 form the span. The one at 7 is left over.
    EXPECT_EQ(WikiLink::inlineCodeSpans(u"``a` `b`", 0), (std::vector<TextRange>{{3, 3}}));
    EXPECT_TRUE(WikiLink::inlineCodeSpans(u"no ticks", 0).empty());
}

TEST(WikiLink, blockIds)
{
    // An id needs a line start or whitespace before its caret and nothing but blanks after it up
    // to the line's end. That rules out "text^id" and "^id more". The ranges include the caret,
    // the ids do not.
    const QString text = "para ^my_id \ntext^id\n^solo\n^id more\nx\t^a-1\r\nlast ^z";
    const auto ids = WikiLink::blockIdRanges(text);
    std::vector<std::pair<QString, QString>> found;
    for (const auto& [id, range] : ids)
        found.emplace_back(id, text.mid(range.location, range.length));
    const std::vector<std::pair<QString, QString>> expected{
        {"my_id", "^my_id"}, {"solo", "^solo"}, {"a-1", "^a-1"}, {"z", "^z"}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(WikiLink::blockIdRanges(u"no caret").empty());
    // A window anchors the line ends at its bounds and shifts ranges into the whole text.
    const auto windowed = WikiLink::blockIdRanges(text, TextRange{21, 5});
    ASSERT_EQ(windowed.size(), 1u);
    EXPECT_EQ(windowed[0].second, (TextRange{21, 5}));
}

TEST(WikiLink, aloneOnLine)
{
    const QString text = "  ![[N]]  \nx ![[M]]\n\t![[O]]";
    const auto links = WikiLink::scan(text);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_TRUE(WikiLink::isAloneOnLine(links[0].range, text));
    EXPECT_FALSE(WikiLink::isAloneOnLine(links[1].range, text));
    EXPECT_TRUE(WikiLink::isAloneOnLine(links[2].range, text));
    EXPECT_FALSE(WikiLink::isAloneOnLine(TextRange{0, 3}, u"![[a]] b"));
}

TEST(WikiLink, linkValuesRoundTripAndDecodeOnce)
{
    // The inputs hold characters with a meaning of their own in URLs: a raw "#" would begin the
    // fragment, and a raw "%41" would decode to "A". Comparing with the directly parsed reference
    // shows whether they survive the trip.
    for (const char* inner : {"Note", "Note#Part One|shown", "Note#^abc", "a%41", "folder/n\u00f6te 100%", "#only"}) {
        const QString text = QString::fromUtf8(inner);
        const QUrl url = WikiLink::linkURL(text);
        EXPECT_TRUE(url.toString().startsWith("zav-wiki://x/")) << inner;
        EXPECT_EQ(Reference::fromURL(url), Reference::parse(text)) << inner;
    }
    // "%25" decodes to "%", which leaves "a%41"; decoding a second time would give "aA".
    EXPECT_EQ(Reference::fromURL(QUrl("zav-wiki://x/a%2541"))->target, "a%41");
    EXPECT_FALSE(Reference::fromURL(QUrl("https://x/Note")));
    EXPECT_FALSE(Reference::fromURL(QUrl("Zav-Wiki-other://x/Note")));
    EXPECT_FALSE(Reference::fromURL(QUrl("/x/Note")));
    EXPECT_FALSE(Reference::fromURL(QUrl("zav-wiki://x/")));
}

TEST(WikiLink, displayTextAndHashing)
{
    // The alias wins, then the target, and the anchor's own text is used only when both are
    // absent.
    EXPECT_EQ(Reference::parse(u"a#b|c")->displayText(), "c");
    EXPECT_EQ(Reference::parse(u"a#b")->displayText(), "a");
    EXPECT_EQ(Reference::parse(u"#b")->displayText(), "b");
    EXPECT_EQ(Reference::parse(u"#^id")->displayText(), "id");

    // The two links differ only in the kind of anchor, heading or block, with the same text "h".
    const auto a = WikiLink::scan(u"[[x#h]]")[0];
    const auto b = WikiLink::scan(u"[[x#^h]]")[0];
    EXPECT_NE(a.reference.anchor, b.reference.anchor);
    // The third link equals `a` but comes from a separate scan, so a size of 2 needs equality and
    // hash to go by content.
    QSet<WikiLink> set{a, b, WikiLink::scan(u"[[x#h]]")[0]};
    EXPECT_EQ(set.size(), 2);
    EXPECT_NE(Reference::parse(u"x|y"), Reference::parse(u"x"));
}

} // namespace
} // namespace zav
