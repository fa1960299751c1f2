/*
 * Checks that styling a region, or a run of the document's children, agrees with styling the whole
 * text. A test styles one text twice with the same settings, in full and by region, and a shared
 * helper filters the full result's lists down to the region before comparing. Both results use
 * positions of the whole text, so nothing is shifted. Fixed examples come first, then random
 * documents, then awkward texts for which only the kept characters and the bounds of the reported
 * ranges are checked.
 */
#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyling.h"

#include <gtest/gtest.h>

#include <random>

namespace zav {
namespace {

using MarkdownParser::StylingResult;

// Font size and theme stay at the defaults of Settings, so two passes given the same mode and
// caret differ only in what they were asked to style. An empty caret means there is no cursor.
MarkdownStyler::Settings settingsFor(EditorMode mode, std::optional<qsizetype> caret)
{
    MarkdownStyler::Settings settings;
    settings.mode = mode;
    settings.cursorPosition = caret;
    return settings;
}

// Ends are exclusive, so a range may end exactly where the region ends: {29, 15} ends at 44 and
// fits {21, 25}, which ends at 46. An empty range at either edge counts as inside too.
bool inside(TextRange range, TextRange region) { return range.location >= region.location && range.end() <= region.end(); }

// Keeps the items whose range, as given by rangeOf, lies wholly in the region; one that crosses an
// edge is dropped, not cut. The order is kept, and it matters because callers compare the vectors
// element by element.
template <typename T, typename RangeOf>
std::vector<T> within(const std::vector<T>& list, TextRange region, RangeOf rangeOf)
{
    std::vector<T> result;
    for (const T& item : list)
        if (inside(rangeOf(item), region))
            result.push_back(item);
    return result;
}

// Lets within() filter lists that hold plain ranges.
TextRange self(const TextRange& r) { return r; }

// Everything the region's pass produced must be what the full pass produced inside the region.
void expectRegionMatchesFullPass(const QString& text, TextRange region, const StylingResult& full, const StylingResult& part,
                                 const std::string& context)
{
    // A region pass still returns the whole text, which the substring comparison below relies on.
    // ASSERT leaves only this helper, so the calling test goes on after a failure here.
    ASSERT_EQ(part.attributedString.length(), text.size()) << context;
    EXPECT_EQ(part.attributedString.substring(region), full.attributedString.substring(region)) << context;
    // An element is selected by its full range, but the comparison covers the whole item. An extra
    // item from the region pass fails as well as a missing one, since only the full pass is
    // filtered.
    EXPECT_EQ(part.syntaxElements, within(full.syntaxElements, region, [](const SyntaxElement& e) { return e.elementRange; }))
        << context;
    EXPECT_EQ(part.blockPreviews, within(full.blockPreviews, region, [](const BlockPreview& p) { return p.blockRange; }))
        << context;
    EXPECT_EQ(part.headings, within(full.headings, region, [](const OutlineItem& h) { return h.range; })) << context;
    EXPECT_EQ(part.blockDecorations, within(full.blockDecorations, region, [](const BlockDecoration& d) { return d.range; }))
        << context;
    EXPECT_EQ(part.proseRanges, within(full.proseRanges, region, self)) << context;
    EXPECT_EQ(part.paragraphRanges, within(full.paragraphRanges, region, self)) << context;
    EXPECT_EQ(part.codeRanges, within(full.codeRanges, region, self)) << context;
    EXPECT_EQ(part.topLevelBlocks, within(full.topLevelBlocks, region, self)) << context;
}

TEST(StylingEntryPoints, emptyText)
{
    for (const EditorMode mode : {EditorMode::source, EditorMode::preview}) {
        const StylingResult full = MarkdownParser::styleDocument(QString(), settingsFor(mode, 0));
        EXPECT_EQ(full.attributedString.length(), 0);
        EXPECT_TRUE(full.syntaxElements.empty() && full.proseRanges.empty() && full.topLevelBlocks.empty()
                    && full.paragraphRanges.empty() && full.headings.empty());
        // The region {3, 5} lies wholly beyond an empty text, so this also covers a region with
        // nothing left after clamping.
        const StylingResult region = MarkdownParser::restyleRegion(QString(), {3, 5}, settingsFor(mode, 0));
        EXPECT_EQ(region.attributedString.length(), 0);
        EXPECT_TRUE(region.topLevelBlocks.empty());
    }
}

TEST(StylingEntryPoints, regionRestyleStylesOnlyItsRegion)
{
    const QString text = "# One\n\nfirst *para*\n\n## Two\n\nsecond **para**\n\n---\n\nlast `para`\n";
    // The heading starts at 21 and the "---" line at 46, so the region takes in two blocks and the
    // blank line after each: 21 + 25 = 46.
    const TextRange region{21, 25}; // "## Two\n\nsecond **para**\n\n"
    ASSERT_EQ(text.mid(region.location, 6), "## Two");
    const auto settings = settingsFor(EditorMode::preview, std::nullopt);
    const StylingResult full = MarkdownParser::styleDocument(text, settings);
    const StylingResult part = MarkdownParser::restyleRegion(text, region, settings);
    expectRegionMatchesFullPass(text, region, full, part, "middle region");
    // Block ranges leave out the line feeds between them: the heading covers 21 to 27, the
    // paragraph 29 to 44, and the rest of the region up to 46 belongs to no block.
    EXPECT_EQ(part.topLevelBlocks, (std::vector<TextRange>{{21, 6}, {29, 15}}));
    // Outside the region only the base font and colour.
    const StylingResult bare = MarkdownParser::restyleRegion(text, {0, 0}, settings);
    // An empty region styles nothing, which makes the bare result the reference for text the pass
    // must leave alone, both before and after the region.
    EXPECT_EQ(part.attributedString.substring({0, 21}), bare.attributedString.substring({0, 21}));
    EXPECT_EQ(part.attributedString.substring({46, text.size() - 46}), bare.attributedString.substring({46, text.size() - 46}));

    // A region reaching past the text is clamped to it.
    const StylingResult past = MarkdownParser::restyleRegion(text, {46, 1000}, settings);
    expectRegionMatchesFullPass(text, {46, text.size() - 46}, full, past, "clamped region");
    // Clamping a negative start must keep the end where it was: -10 + 31 = 21, so the region
    // becomes {0, 21} and not {0, 31}.
    const StylingResult before = MarkdownParser::restyleRegion(text, {-10, 31}, settings);
    expectRegionMatchesFullPass(text, {0, 21}, full, before, "negative start");
}

TEST(StylingEntryPoints, regionAfterFrontMatterUsesTheWholeTextsFrontMatter)
{
    // The region used below starts at 4, just past the opening "---" line, so its own text no
    // longer shows that front matter began.
    const QString text = "---\ntitle: x\n---\n\n# Heading\n";
    const auto front = MarkdownSource::frontMatterRange(text);
    ASSERT_TRUE(front);
    // The region's own parse sees "title: x" + "---" as a setext heading; the whole text's front
    // matter range keeps it unstyled.
    const StylingResult part = MarkdownParser::restyleRegion(text, {4, text.size() - 4}, settingsFor(EditorMode::preview, {}));
    // A second heading here would mean that "title: x" had been styled as one.
    ASSERT_EQ(part.headings.size(), 1u);
    EXPECT_EQ(part.headings[0].text, "Heading");
}

TEST(StylingEntryPoints, childrenPassVisitsTheAskedChildren)
{
    const QString text = "# A\n\npara\n\n---\n";
    const MarkdownParser::Tree tree = MarkdownParser::tree(text);
    // Each case gets a new styler, so blocks and headings gathered for one range of children
    // cannot show up in the next.
    const auto styler = [&] {
        return MarkdownStyler(text, tree.sourceMap, {0, text.size()}, settingsFor(EditorMode::preview, {}), std::nullopt);
    };
    // lo and hi are child indexes with hi exclusive. The document has three children: the heading
    // at 0, the paragraph at 5 and the break at 11. So {1, 3} gives the last two and no heading.
    struct Case {
        qsizetype lo, hi;
        std::vector<TextRange> blocks;
        std::size_t headings;
    };
    const Case cases[] = {
        {1, 1, {}, 0},
        {1, 3, {{5, 4}, {11, 3}}, 0},
        {0, 99, {{0, 3}, {5, 4}, {11, 3}}, 1},
        {2, 1, {}, 0},        // out of order: nothing
        {-5, 1, {{0, 3}}, 1}, // clamped to the first child
    };
    for (const Case& c : cases) {
        MarkdownStyler s = styler();
        s.styleChildren(c.lo, c.hi, tree.document);
        const StylingResult result = MarkdownParser::makeStylingResult(s);
        EXPECT_EQ(result.topLevelBlocks, c.blocks) << c.lo << ".." << c.hi;
        EXPECT_EQ(result.headings.size(), c.headings) << c.lo << ".." << c.hi;
    }
    // The whole range of children gives what the full pass gives.
    MarkdownStyler all = styler();
    all.styleChildren(0, 3, tree.document);
    const StylingResult children = MarkdownParser::makeStylingResult(all);
    const StylingResult full = MarkdownParser::styleDocument(text, settingsFor(EditorMode::preview, {}));
    EXPECT_EQ(children.attributedString, full.attributedString);
    EXPECT_EQ(children.syntaxElements, full.syntaxElements);
}

// Random documents of region-safe blocks (no link definitions, no front matter, no fences that
// a region could cut): restyling a run of whole blocks must give the full pass's result there.
TEST(StylingEntryPoints, regionRestyleEqualsFullPassInsideTheRegion)
{
    // The emoji takes two UTF-16 units and the accented letter one, though both take more bytes in
    // UTF-8, so a position counted in anything but QString units would show up as a shifted range.
    const QStringList inlines = {"plain words", "*em*", "**strong**", "***both***", "`code`", "``a`b``",
                                 "[link](http://x.y)", "[see [1] here](u)", "<http://a.b>", "![img|20](i.png)",
                                 "~~gone~~", "caf\u00e9 \U0001F600", "_under_", "a\\*b", "&amp;"};
    const QStringList blockForms = {"# %1", "### %1 ###", "%1\n===", "%1\n---", "%1", "%1\n%1", "> %1", "- %1\n- %1",
                                    "1. %1", "***", "<!-- c -->", "|h|\n|-|\n|%1|"};
    // The fixed seed gives the same documents on each run, so a failing round can be repeated.
    // Adding or removing a call to random() changes every document after it.
    std::mt19937 random(19);
    const auto pick = [&](const QStringList& list) { return list[int(random() % list.size())]; };
    int compared = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<qsizetype> starts;
        QString text;
        const int blocks = 1 + int(random() % 7);
        QString previousForm;
        for (int b = 0; b < blocks; ++b) {
            // Region edges are taken from these starts, so a region begins at a block and its end
            // takes in the blank lines after its last block.
            starts.push_back(text.size());
            QString content = pick(inlines);
            if (random() % 2)
                content += " " + pick(inlines);
            QString form = pick(blockForms);
            // Two lists of one kind merge across blank lines: not a block boundary a region can use.
            while (form == previousForm && (form.startsWith(u'-') || form.startsWith(u'1')))
                form = pick(blockForms);
            previousForm = form;
            // Forms without a placeholder skip arg(), which expects one. Where a form holds %1
            // twice, both places get the same content.
            text += (form.contains(u"%1") ? form.arg(content) : form) + (random() % 3 ? "\n\n" : "\n\n\n");
        }
        // The end of the text is added as a last boundary, so a region can reach it and there is
        // one more start than there are blocks.
        starts.push_back(text.size());
        if (random() % 2)
            text.chop(1); // sometimes no final line feed
        // first is never the closing boundary, which keeps the next modulus above zero. With three
        // blocks there are four starts; if first is 1, last is 2 or 3, so the region holds at
        // least one whole block.
        const std::size_t first = random() % (starts.size() - 1);
        const std::size_t last = first + 1 + random() % (starts.size() - 1 - first);
        // The chop above can leave the last boundary one unit past the text, hence the min.
        const TextRange region{starts[first], std::min(starts[last], text.size()) - starts[first]};
        const EditorMode mode = random() % 2 ? EditorMode::preview : EditorMode::source;
        // About one round in three has no caret. Otherwise it may stand anywhere, the very end of
        // the text included, inside the region or outside it.
        const std::optional<qsizetype> caret =
            random() % 3 ? std::optional<qsizetype>(qsizetype(random() % (text.size() + 1))) : std::nullopt;
        const auto settings = settingsFor(mode, caret);
        const StylingResult full = MarkdownParser::styleDocument(text, settings);
        const StylingResult part = MarkdownParser::restyleRegion(text, region, settings);
        expectRegionMatchesFullPass(text, region, full, part,
                                    "round " + std::to_string(round) + ": " + text.toStdString() + " region "
                                        + std::to_string(region.location) + "+" + std::to_string(region.length));
        ++compared;
        // Stops at the first failing round, whose message holds the text and region needed to
        // repeat it.
        if (HasFailure())
            break;
    }
    // Shows that the loop ran to its end and did compare documents.
    EXPECT_EQ(compared, 120);
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// Hostile texts: every range the styler reports lies inside the text, in both modes, and a
// region restyle over any part of them stays inside the text too.
TEST(StylingEntryPoints, hostileTextsStayInsideTheText)
{
    const QString deepQuote = QString("> ").repeated(1500) + "*x*";
    const QString deepList = [] {
        QString list;
        // Each item is indented two spaces more than the one before, so the last one stands behind
        // 598.
        for (int i = 0; i < 300; ++i)
            list += QString(i * 2, u' ') + "- [a](b)\n";
        return list;
    }();
    // The null characters need the explicit length, since a plain C string would end at the first
    // one. The two QChar values are halves of surrogate pairs left unpaired, and the next check
    // expects them back unchanged.
    const QString texts[] = {
        deepQuote,
        deepList,
        QString::fromUtf8("a\0*b*\0`c`", 9),
        "x\r\n# h\r\n\r\n**s**\r*e*\r---\r",
        QString("\U0001F600 [\U0001F600](\U0001F600) *\U0001F600*") + QChar(0xD800) + "**x**" + QChar(0xDC00),
        QString("[").repeated(3000) + "a" + QString("]").repeated(3000),
        QString("![[]()").repeated(500),
        "```\nunclosed *x*\n",
        "<!-- zav:table\n",
        "# \n\n#\n\n***\n",
    };
    for (const QString& text : texts) {
        for (const EditorMode mode : {EditorMode::source, EditorMode::preview}) {
            const auto settings = settingsFor(mode, text.size() / 2);
            // The region asks for the full length from a third of the way in, so it runs past the
            // end and must be clamped: the quote text has 3003 units, and the request is 1001 to
            // 4004.
            for (const StylingResult& result :
                 {MarkdownParser::styleDocument(text, settings),
                  MarkdownParser::restyleRegion(text, {text.size() / 3, text.size()}, settings)}) {
                // Fatal, because the range checks below mean little if the characters themselves
                // have changed.
                ASSERT_EQ(result.attributedString.string(), text);
                const TextRange all{0, text.size()};
                for (const auto* list : {&result.proseRanges, &result.paragraphRanges, &result.codeRanges, &result.topLevelBlocks})
                    for (const TextRange& r : *list)
                        EXPECT_TRUE(inside(r, all)) << text.left(40).toStdString();
                for (const SyntaxElement& e : result.syntaxElements)
                    for (const TextRange& m : e.markerRanges())
                        EXPECT_TRUE(inside(m, all) && inside(e.elementRange, all)) << text.left(40).toStdString();
                for (const BlockPreview& p : result.blockPreviews)
                    EXPECT_TRUE(inside(p.blockRange, all) && inside(p.anchorRange, all)) << text.left(40).toStdString();
            }
        }
    }
}

} // namespace
} // namespace zav
