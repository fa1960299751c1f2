#include "editor/text/styling/IncrementalStyling.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace zav;
using IncrementalStyling::Region;

namespace {

// Top-level blocks as the runs of non-blank lines, which is what the parser gives for the
// paragraphs, headings and loose list items these fixtures hold.
IncrementalStyling::Context contextOf(const QString& text)
{
    IncrementalStyling::Context context;
    qsizetype p = 0;
    qsizetype blockStart = -1;
    while (p <= text.size()) {
        const qsizetype lineEnd = text.indexOf(u'\n', p) < 0 ? text.size() : text.indexOf(u'\n', p);
        const bool blank = text.mid(p, lineEnd - p).trimmed().isEmpty();
        if (!blank && blockStart < 0)
            blockStart = p;
        if (blank && blockStart >= 0) {
            context.blocks.push_back({blockStart, p - 1 - blockStart});
            blockStart = -1;
        }
        if (lineEnd >= text.size()) {
            if (blockStart >= 0)
                context.blocks.push_back({blockStart, lineEnd - blockStart});
            break;
        }
        p = lineEnd + 1;
    }
    return context;
}

struct EditCase {
    const char* name;
    QString oldText;
    qsizetype at;       // where `inserted` replaces `removed` units
    qsizetype removed;
    QString inserted;
    std::optional<Region> expected;
    const LinkDefinitions* definitions = nullptr;
    bool tableOfContents = false;
};

} // namespace

TEST(IncrementalStyling, RegionForEdits)
{
    const QString paragraphs = QStringLiteral("Para one\n\nPara two\n\nPara three\n\nPara four\n\nPara five\n");
    const QString withList = QStringLiteral("Para one\n\nPara two\n\n- a\n\n- b\n\nEnd\n\nTail\n");
    const QString frontMatter = QStringLiteral("---\ntitle: x\n---\n\nPara one\n\nPara two\n");
    const QString leadingBlank = QStringLiteral("\n\n\nPara one\n\nPara two\n\nPara three\n");
    const QString indentedNext = QStringLiteral("Para one\n\nPara two\n\n    code\n\nEnd\n");
    const QString fenced = QStringLiteral("Para one\n\n```\ncode\n```\n\nPara two\n\nPara three\n");
    const QString htmlNext = QStringLiteral("Para one\n\n<p align=\"center\">\n<img src=\"a.png\">\n</p>\n\nPara two\n\nPara three\n");
    const QString commentNext = QStringLiteral("Para one\n\n<!-- a\nb -->\n\nPara two\n\nPara three\n");
    const QString htmlFence = QStringLiteral("Para one\n\n<p\n```\n\nPara two\n\nPara three\n\nPara four\n");
    const QString tableComment = QStringLiteral("| a |\n|---|\n| 1 |\n\n<!-- zav:table -->\n\nPara two\n\nPara three\n");
    const QString twoLineLabel = QStringLiteral("Para one\n\n[a\nb]: /url\n\nPara two\n\nPara three\n");
    const QString twoLineBrackets = QStringLiteral("Para one\n\n[a\nb] /url\n\nPara two\n\nPara three\n");
    const QString bracketsOverABlank = QStringLiteral("Para one\n\n[a\n\nb]: /url\n\nPara two\n\nPara three\n");
    const QString htmlFences = QStringLiteral("Para one\n\n<p>\n```\nx\n```\n\nPara two\n\nPara three\n");
    const QString tagFences = QStringLiteral("Para one\n\n<my-box>\n~~~\nx\n~~~\n\nPara two\n\nPara three\n");
    const LinkDefinitions written{.source = "[a]: </url>\n\n", .lineCount = 2, .complete = true, .lines = {}};
    const LinkDefinitions unwritten{.source = "\n", .lineCount = 1, .complete = false, .lines = {}};
    const EditCase cases[] = {
        // The paragraph and its neighbours, up to the start of the next-but-one block.
        {"typing in a paragraph", paragraphs, 23, 0, "x", Region{10, 43, 44}},
        {"deleting in a paragraph", paragraphs, 23, 2, "", Region{10, 43, 41}},
        // A run of list items after the stretch is taken whole (the stretch may not end before "- b").
        {"list after the stretch", withList, 12, 0, "x", Region{0, 30, 31}},
        {"indented block after the stretch", indentedNext, 12, 0, "x", Region{0, 30, 31}},
        {"edit in leading blank lines", leadingBlank, 1, 0, "\n", Region{0, 23, 24}},
        {"a fence typed on the edited line", paragraphs, 23, 0, "```", std::nullopt},
        {"a fence removed from the edited line", fenced, 11, 3, "", std::nullopt},
        {"display math in the stretch", paragraphs, 23, 0, "$$", std::nullopt},
        {"table of contents marker", paragraphs, 23, 0, "[toc]", std::nullopt},
        {"a document with a table of contents", paragraphs, 23, 0, "x", std::nullopt, nullptr, true},
        // The region's parse is given the definitions; one that could not be written would be missed.
        {"a bracket with reference definitions", paragraphs, 23, 0, "[", Region{10, 43, 44}, &written},
        {"a bracket with a definition that could not be written", paragraphs, 23, 0, "[", std::nullopt, &unwritten},
        {"a bracket without reference definitions", paragraphs, 23, 0, "[", Region{10, 43, 44}},
        {"a reference definition typed", paragraphs, 20, 10, "[a]: /url", std::nullopt},
        // A definition's label may span lines (not a blank one): an edit of it, or one that makes
        // such brackets a definition, changes what the whole document's references resolve to.
        {"typing in a two-line label", twoLineLabel, 14, 0, "c", std::nullopt},
        {"a colon typed after a two-line label", twoLineBrackets, 15, 0, ":", std::nullopt},
        {"brackets around a blank line", bracketsOverABlank, 12, 0, "c", Region{0, 24, 25}},
        // An HTML block that a blank line ends stays inside the stretch; one that only an end
        // marker closes counts unless the stretch holds its end.
        {"an HTML block typed", paragraphs, 20, 10, "<div>", Region{10, 43, 38}},
        {"an HTML comment opened", paragraphs, 20, 10, "<!--", std::nullopt},
        {"a script element opened", paragraphs, 20, 10, "<SCRIPT>", std::nullopt},
        {"a closed comment typed", paragraphs, 20, 10, "<!-- c -->", Region{10, 43, 43}},
        {"typing beside an HTML block", htmlNext, 55, 0, "x", Region{10, 74, 75}},
        {"typing beside a closed comment", commentNext, 26, 0, "x", Region{10, 45, 46}},
        {"a comment's end deleted", commentNext, 19, 3, "", std::nullopt},
        {"typing beside a table's comment", tableComment, 41, 0, "x", std::nullopt},
        {"inside front matter", frontMatter, 5, 0, "x", std::nullopt},
        // A stretch parsed alone closes the code a fence opens at the stretch's end; the whole
        // text runs it on. A fence closed inside the stretch is no such fence.
        {"a line break takes a fence out of an HTML block", htmlFence, 12, 0, "\n", std::nullopt},
        {"typing beside a closed fence", fenced + QStringLiteral("\nPara four\n"), 27, 0, "x", Region{10, 46, 47}},
        // Fence lines inside an HTML block are HTML; a blank line left before one ends the block,
        // and that fence opens code past the stretch.
        {"a line break before a fence inside an HTML block", htmlFences, 19, 0, "\n", std::nullopt},
        {"a line emptied before a fence inside a custom tag's block", tagFences, 23, 1, "", std::nullopt},
        {"typing between fence lines inside an HTML block", htmlFences, 18, 0, "y", Region{0, 35, 36}},
        // A first-line edit that makes the block start with a boundary unit reaches back to 0.
        {"first line gains a list marker", leadingBlank, 3, 0, "- ", Region{0, 23, 25}},
    };
    for (const EditCase& c : cases) {
        QString newText = c.oldText;
        newText.replace(c.at, c.removed, c.inserted);
        IncrementalStyling::Context context = contextOf(c.oldText);
        if (c.definitions)
            context.linkDefinitions = std::make_shared<LinkDefinitions>(*c.definitions);
        context.hasTableOfContents = c.tableOfContents;
        const auto got = IncrementalStyling::region(c.at, c.at + c.removed, c.at + c.inserted.size(), c.oldText,
            newText, context);
        EXPECT_EQ(got, c.expected) << c.name << ": got "
                                   << (got ? QStringLiteral("%1,%2,%3").arg(got->start).arg(got->oldEnd).arg(got->newEnd)
                                           : QStringLiteral("nothing")).toStdString();
    }
}

TEST(IncrementalStyling, InconsistentInputAndRangeForm)
{
    const QString text = QStringLiteral("Para one\n\nPara two\n\nPara three\n\nPara four\n");
    const auto context = contextOf(text);
    // Length change not matching the texts, offsets beyond the text, reversed edit, no blocks.
    EXPECT_FALSE(IncrementalStyling::region(5, 5, 6, text, text, context));
    EXPECT_FALSE(IncrementalStyling::region(5, text.size() + 1, text.size() + 1, text, text, context));
    EXPECT_FALSE(IncrementalStyling::region(6, 5, 5, text, text, context));
    EXPECT_FALSE(IncrementalStyling::region(5, 5, 5, text, text, IncrementalStyling::Context{}));

    // The range form over one text skips the edited-lines fence test; the edit form does not.
    const QString inline3 = QStringLiteral("Para one\n\nsay ```x``` here\n\nPara three\n\nPara four\n");
    const auto inlineContext = contextOf(inline3);
    EXPECT_FALSE(IncrementalStyling::region(12, 12, 12, inline3, inline3, inlineContext));
    EXPECT_FALSE(IncrementalStyling::region(12, 12, 12, inline3, inline3, inlineContext,
        IncrementalStyling::RegionForm::range)); // the stretch's own fence test still fails
    const auto range = IncrementalStyling::region(12, 14, 14, text, text, context, IncrementalStyling::RegionForm::range);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->oldEnd, range->newEnd);
}

TEST(IncrementalStyling, FenceMarkersAtLineStarts)
{
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"```\ncode\n```\n", true},
        {"~~~~\ncode\n~~~~\n", true},
        {"  ```\ncode\n", false},
        {"- ```\ncode\n", false},
        {"> ~~~\n", false},
        {"say ``` here\n", false},
        {"no fences\n", true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(IncrementalStyling::fenceMarkersAtLineStarts(text, {0, text.size()}), c.expected) << c.text;
    }
}

TEST(IncrementalStyling, BlockSearches)
{
    const std::vector<TextRange> blocks{{0, 5}, {7, 3}, {12, 4}};
    EXPECT_EQ(IncrementalStyling::firstBlockEndingAtOrAfter(0, blocks), 0u);
    EXPECT_EQ(IncrementalStyling::firstBlockEndingAtOrAfter(6, blocks), 1u);
    EXPECT_EQ(IncrementalStyling::firstBlockEndingAtOrAfter(99, blocks), 2u); // clamped
    EXPECT_EQ(IncrementalStyling::lastBlockStartingAtOrBefore(7, blocks), 1u);
    EXPECT_EQ(IncrementalStyling::lastBlockStartingAtOrBefore(11, blocks), 1u);
    EXPECT_EQ(IncrementalStyling::lastBlockStartingAtOrBefore(-1, blocks), 0u);
}

TEST(IncrementalStyling, SplicesAndClips)
{
    const std::vector<TextRange> cached{{0, 2}, {5, 2}, {10, 2}, {20, 2}};
    // Entries keyed inside [start, oldEnd) are dropped even without fresh ones; the tail moves.
    EXPECT_EQ(IncrementalStyling::spliceRanges(cached, {}, 5, 12, 15),
        (std::vector<TextRange>{{0, 2}, {23, 2}}));
    EXPECT_EQ(IncrementalStyling::spliceRanges(cached, {{6, 1}}, 5, 12, 12),
        (std::vector<TextRange>{{0, 2}, {6, 1}, {20, 2}}));

    // Markers of a syntax element are relative, so only the element moves.
    const SyntaxElement element({20, 4}, {{20, 1}, {23, 1}});
    const auto elements = IncrementalStyling::spliceSyntaxElements({element}, {}, 0, 5, 2);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].markerRanges(), (std::vector<TextRange>{{17, 1}, {20, 1}}));

    BlockDecoration code{{30, 10}, CodeBlockChrome{}};
    std::get<CodeBlockChrome>(code.kind).contentLineOffsets = {4, 7};
    const auto decorations = IncrementalStyling::spliceBlockDecorations({code}, {}, 0, 0, 4);
    EXPECT_EQ(decorations[0].range.location, 34);
    // A code block's line offsets count from its start: they move with it.
    EXPECT_EQ(std::get<CodeBlockChrome>(decorations[0].kind).contentLineOffsets, (std::vector<qsizetype>{4, 7}));

    // A pending range enclosing the whole edit keeps its part before and its shifted part after.
    EXPECT_EQ(IncrementalStyling::clipRanges({{0, 100}}, 10, 20, 25), (std::vector<TextRange>{{0, 10}, {25, 80}}));
    EXPECT_EQ(IncrementalStyling::clipRanges({{12, 5}, {30, 5}}, 10, 20, 18), (std::vector<TextRange>{{28, 5}}));
}

// The splices made in place say where they changed a list; the log of them restarts whenever the
// list changed another way, so a reader of the log never trusts a stale copy.
TEST(IncrementalStyling, SplicesInPlaceAreLogged)
{
    const auto bullet = [](qsizetype at) {
        return BlockDecoration{{at, 1}, BlockDecoration::Bullet{QStringLiteral("*")}, 0};
    };
    BlockDecoration code{{30, 10}, CodeBlockChrome{}};
    std::get<CodeBlockChrome>(code.kind).contentLineOffsets = {4, 7};
    std::vector<BlockDecoration> list{bullet(0), bullet(10), bullet(20), code};
    const std::vector<BlockDecoration> copied
        = IncrementalStyling::spliceBlockDecorations(list, {bullet(12)}, 10, 21, 23);
    const IncrementalStyling::Splice splice = IncrementalStyling::spliceInto(list, {bullet(12)}, 10, 21, 23);
    EXPECT_EQ(list, copied);
    EXPECT_EQ(splice, (IncrementalStyling::Splice{1, 2, 1, 2}));
    EXPECT_EQ(list.back().range.location, 32);
    EXPECT_EQ(std::get<CodeBlockChrome>(list.back().kind).contentLineOffsets, (std::vector<qsizetype>{4, 7}));
    EXPECT_EQ(IncrementalStyling::shiftDecoration(code, 2), list.back());

    IncrementalStyling::SpliceLog log;
    log.record(splice, 4, 3); // never started: restarts
    const quint64 first = log.epoch;
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(log.splices.empty());
    log.record(splice, 3, 2);
    EXPECT_EQ(log.epoch, first);
    EXPECT_EQ(log.splices, (std::vector<IncrementalStyling::Splice>{splice}));
    log.record(splice, 5, 4); // the list changed unlogged (2 entries were expected)
    EXPECT_NE(log.epoch, first);
    EXPECT_TRUE(log.splices.empty());
    EXPECT_EQ(log.size, 4);
    for (std::size_t i = 0; i < IncrementalStyling::SpliceLog::maximumSplices; ++i)
        log.record(splice, 4, 4);
    const quint64 full = log.epoch;
    log.record(splice, 4, 4); // a full log starts again
    EXPECT_NE(log.epoch, full);
    EXPECT_TRUE(log.splices.empty());
}
