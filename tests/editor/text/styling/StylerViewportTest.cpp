#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "markdown/CodeHighlighter.h"
#include "editor/text/ZavTextStorage.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyling.h"
#include "shared/PerfSignposter.h"
#include "platform/text/TextView.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

namespace {

// A mixed document of exactly `length` units: headings, emphasis, lists, code, display math
// over several lines and blocks, optionally a table of contents.
QString longViewportDocument(qsizetype length, bool tableOfContents = false)
{
    QString text = tableOfContents ? QStringLiteral("[TOC]\n\n") : QStringLiteral("Opening words.\n\n");
    for (int i = 0; text.size() < length - 600; ++i) {
        text += QStringLiteral("## Section %1\n\nA paragraph with *emphasis*, **strong** and `code` %1.\n\n"
                               "- item one\n- item [link](https://example.com/%1)\n\n"
                               "$$\nx_%1 = 1\n\ny = 2\n$$\n\n```python\nprint(%1)\n```\n\n")
                    .arg(i);
    }
    text += QStringLiteral("Closing words.\n\n");
    text += QString(length - text.size() - 1, u'w') + u'\n';
    return text;
}

MarkdownStyler::Settings settingsOf(const MarkdownSyntaxStyler& styler, EditorMode mode, qsizetype caret)
{
    MarkdownStyler::Settings settings;
    settings.mode = mode;
    settings.cursorPosition = caret;
    settings.baseFontSize = styler.theme.baseFontSize;
    settings.theme = styler.theme;
    settings.codeOptions = styler.codeOptions;
    return settings;
}

// The parts of the styled state that differ from a full pass of the view's text.
std::vector<QString> againstFullPass(const MarkdownSyntaxStyler& styler, const TextView& view, EditorMode mode)
{
    const auto fresh = MarkdownParser::styleDocument(view.string(), settingsOf(styler, mode, styler.lastCursorPosition()));
    return styler.disagreementsWith(fresh, view);
}

// A clock that moves by `step` every time it is read.
struct SteppingClock {
    std::chrono::nanoseconds now{0};
    std::chrono::nanoseconds step{0};
    int reads = 0;
    std::function<std::chrono::nanoseconds()> function()
    {
        return [this] {
            ++reads;
            const auto value = now;
            now += step;
            return value;
        };
    }
};

struct Viewport {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    SteppingClock clock;

    // Scaled-down limits keep the many full passes of the comparisons cheap: a 20,001-unit
    // text is styled viewport first in about ten chunks.
    static constexpr MarkdownSyntaxStyler::ViewportLimits small{20001, 1024, 1024};

    Viewport(const QString& text, qsizetype caret, EditorMode mode = EditorMode::preview,
        MarkdownSyntaxStyler::ViewportLimits limits = small)
    {
        styler.viewportLimits = limits;
        styler.clock = clock.function();
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        styler.style(view, mode, false, std::nullopt, 1);
    }
    int catchUpToTheEnd(EditorMode mode = EditorMode::preview)
    {
        int calls = 0;
        while (!styler.unstyled().empty() && calls < 1000) {
            EXPECT_TRUE(styler.catchUp(view, mode, styler.lastStyledRevision(), 8ms));
            ++calls;
        }
        return calls;
    }
};

} // namespace

TEST(StylerViewport, LongTextsAreStyledViewportFirst)
{
    struct Case {
        qsizetype length;
        bool viewportFirst;
    };
    for (const Case c : {Case{200000, false}, Case{200001, true}}) {
        Viewport v(longViewportDocument(c.length), 0, EditorMode::preview, {});
        EXPECT_EQ(v.styler.fullPasses(), c.viewportFirst ? 0 : 1) << c.length;
        EXPECT_EQ(v.styler.unstyled().empty(), !c.viewportFirst) << c.length;
        EXPECT_EQ(v.styler.passTree().has_value(), c.viewportFirst) << c.length;
        if (c.viewportFirst) {
            // The styled stretch is whole blocks of at least the viewport minimum, cut out of the pending text.
            ASSERT_EQ(v.styler.unstyled().size(), 1u);
            EXPECT_GE(v.styler.unstyled().front().location, 16384);
            EXPECT_EQ(v.styler.unstyled().front().end(), c.length);
        }
    }
}

TEST(StylerViewport, CatchUpEndsEqualToAFullPass)
{
    struct Case {
        const char* name;
        bool tableOfContents;
        bool caretAtEnd; // catch-up then runs backwards from the viewport
        EditorMode mode;
    };
    const Case cases[] = {
        {"from the start", false, false, EditorMode::preview},
        {"from the end, backwards", false, true, EditorMode::preview},
        {"with a table of contents", true, false, EditorMode::preview},
        {"source mode", false, false, EditorMode::source},
    };
    for (const Case& c : cases) {
        const QString text = longViewportDocument(20001, c.tableOfContents);
        const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
        Viewport v(text, c.caretAtEnd ? text.size() : 0, c.mode);
        ASSERT_FALSE(v.styler.unstyled().empty()) << c.name;
        if (c.caretAtEnd) {
            EXPECT_EQ(v.styler.unstyled().back().end(), v.styler.catchUpAnchor()) << c.name;
        }
        EXPECT_EQ(v.catchUpToTheEnd(c.mode), 1) << c.name; // the clock stands still: one turn
        EXPECT_TRUE(v.styler.unstyled().empty()) << c.name;
        EXPECT_FALSE(v.styler.passTree()) << c.name;
        EXPECT_EQ(v.styler.fullPasses(), 0) << c.name;
        EXPECT_EQ(againstFullPass(v.styler, v.view, c.mode), std::vector<QString>{}) << c.name;
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << c.name;
        EXPECT_FALSE(v.styler.catchUp(v.view, c.mode, 1, 8ms)) << c.name; // nothing left
    }
}

// The parse catch-up styles a long note from is held only until the note is styled: kept by the
// parse cache as well, a long note's parse (several times the note's size) stayed for good.
TEST(StylerViewport, TheWholeNoteParseGoesWhenCatchUpEnds)
{
    const QString text = longViewportDocument(20011); // a text no other test parses
    Viewport v(text, 0);
    v.catchUpToTheEnd();
    ASSERT_TRUE(v.styler.unstyled().empty());
    EXPECT_FALSE(v.styler.passTree());
    const auto parses = [] { return perfSignposter().totals(QStringLiteral("parse")).count; };
    const auto before = parses();
    MarkdownParser::parse(text);
    EXPECT_EQ(parses(), before + 1) << "the note's parse was still held";
}

TEST(StylerViewport, EachTurnKeepsWithinItsBudget)
{
    using namespace std::chrono;
    const QString text = longViewportDocument(20001);
    // Machines on which a chunk of 1024 units costs this much: the clock reads the units
    // catch-up has styled since it was set, each at the same cost.
    for (const nanoseconds perChunk : {nanoseconds(500us), nanoseconds(3ms), nanoseconds(7ms)}) {
        Viewport v(text, 0);
        const auto pending = [&] {
            qsizetype units = 0;
            for (const TextRange& r : v.styler.unstyled())
                units += r.length;
            return units;
        };
        const qsizetype toStyle = pending();
        v.styler.clock = [&] { return perChunk * (toStyle - pending()) / 1024; };
        int turns = 0;
        while (!v.styler.unstyled().empty() && turns < 1000) {
            const nanoseconds before = v.styler.clock();
            ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, v.styler.lastStyledRevision(), 8ms));
            const nanoseconds spent = v.styler.clock() - before;
            // Only the first turn styles a piece before any was timed.
            if (turns > 0) {
                EXPECT_LE(spent, 8ms) << perChunk.count() << " turn " << turns;
            }
            ++turns;
        }
        // ...and turns use a fair part of their budget (pieces are sized with a margin for
        // slower stretches, and whole blocks may not fit what is left).
        const nanoseconds all = perChunk * toStyle / 1024;
        EXPECT_LE(turns, all / (8ms / 3) + 2) << perChunk.count();
        EXPECT_TRUE(v.styler.unstyled().empty());
        EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{}) << perChunk.count();
    }
}

// Catch-up runs at the pace the last pieces took: a clock that jumps by a whole budget at
// every read makes each turn style one piece, cut to what the pace says fits.
TEST(StylerViewport, ASlowPieceShrinksTheNextOnes)
{
    const QString text = longViewportDocument(20001);
    Viewport v(text, 0);
    v.clock.step = 8ms;
    // Styling a piece takes the turn: its writing goes on in the next turns, without a new piece.
    const auto styleOnePiece = [&] {
        ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms));
        for (int turn = 0; v.styler.hasPieceInWriting() && turn < 100; ++turn)
            ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms));
    };
    styleOnePiece();
    ASSERT_TRUE(v.styler.catchUpNanosecondsPerUnit());
    const TextRange before = v.styler.unstyled().front();
    styleOnePiece();
    const qsizetype styled = v.styler.unstyled().front().location - before.location;
    EXPECT_GT(styled, 0);
    EXPECT_LT(styled, v.styler.viewportLimits.chunk);
    v.clock.step = 0ms;
    v.catchUpToTheEnd();
    EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
}

TEST(StylerViewport, CatchUpWaitsForStyleWhenTheTextMovedOn)
{
    const QString text = longViewportDocument(20001);
    const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
    Viewport v(text, 0);
    const std::vector<TextRange> pending = v.styler.unstyled();

    // A storage changed behind the styler's back (no record, no revision) is never styled
    // from the old text by position.
    v.view.textStorage().replaceCharacters({100, 0}, QStringLiteral("unrecorded"));
    EXPECT_FALSE(v.styler.catchUp(v.view, EditorMode::preview, std::nullopt, 8ms));
    EXPECT_EQ(v.styler.unstyled(), pending);
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks);
    v.view.textStorage().replaceCharacters({100, 10}, QString());

    // A newer revision, a changed mode or a pending edit: decline.
    EXPECT_FALSE(v.styler.catchUp(v.view, EditorMode::preview, 2, 8ms));
    EXPECT_FALSE(v.styler.catchUp(v.view, EditorMode::source, 1, 8ms));
    v.styler.pendingEdit = PendingEdit{0, 0, 0};
    EXPECT_FALSE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms));
    v.styler.pendingEdit.reset();
    EXPECT_EQ(v.styler.unstyled(), pending);
    EXPECT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms));
}

TEST(StylerViewport, TypingDuringCatchUpRestylesTheEditAndShiftsWhatIsPending)
{
    const QString text = longViewportDocument(20001);
    const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
    Viewport v(text, 0);
    v.clock.step = 100ms;
    ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms)); // one chunk
    const std::vector<TextRange> before = v.styler.unstyled();
    ASSERT_FALSE(before.empty());

    // Type in the opening paragraph, styled already, with pending text behind it (a paragraph
    // among display math would take the full road: "$$" in a stretch is document-wide structure).
    const qsizetype near = 2;
    qsizetype pendingBefore = 0;
    for (const TextRange& r : before)
        pendingBefore += r.length;
    v.view.textStorage().replaceCharacters({near, 0}, QStringLiteral("typed "));
    v.view.setSelectedRange({near + 6, 0});
    v.styler.pendingEdit = PendingEdit{near, near, near + 6};
    v.styler.pendingRevision = 2;
    v.styler.style(v.view, EditorMode::preview, false, std::nullopt, 2);
    EXPECT_EQ(v.styler.incrementalPasses(), 1);
    EXPECT_EQ(v.styler.fullPasses(), 0);
    ASSERT_FALSE(v.styler.unstyled().empty());
    qsizetype pendingAfter = 0;
    for (const TextRange& r : v.styler.unstyled())
        pendingAfter += r.length;
    EXPECT_EQ(pendingAfter, pendingBefore);
    EXPECT_EQ(v.styler.unstyled().front().location, before.front().location + 6);
    EXPECT_EQ(v.styler.unstyled().back().end(), text.size() + 6);

    // The kept parse no longer matches: catch-up goes on by regions or a new parse.
    v.clock.step = 0ms;
    int turns = 0;
    while (!v.styler.unstyled().empty() && turns++ < 10)
        ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 2, 8ms));
    EXPECT_TRUE(v.styler.unstyled().empty());
    EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks);
}

// A "$$" pair around fenced code is no display math to styling (the code stays code), while the
// parse catch-up keeps counts every pair. Typing during catch-up drops that parse; catch-up parses
// the note again when a pending stretch holds "$$", and the new parse's spans became the display
// math of the whole note, the pair in the stretch styled already included, and nothing styled it
// again.
TEST(StylerViewport, ParsingAgainDuringCatchUpKeepsTheDisplayMathOfStyledStretches)
{
    const QString opening = QStringLiteral("First words.\n\nSecond paragraph.\n\nThird paragraph.\n\n"
                                           "$$\nx = 1\n\n```c\nint y;\n```\n$$\n\n");
    const QString text = opening + longViewportDocument(20001 - opening.size());
    Viewport v(text, 0);
    ASSERT_FALSE(v.styler.unstyled().empty());
    ASSERT_GT(v.styler.unstyled().front().location, opening.size());
    ASSERT_TRUE(v.styler.context().blockMath.empty() || v.styler.context().blockMath.front().location > opening.size());

    v.view.textStorage().replaceCharacters({2, 0}, QStringLiteral("typed "));
    v.view.setSelectedRange({8, 0});
    v.styler.pendingEdit = PendingEdit{2, 2, 8};
    v.styler.pendingRevision = 2;
    v.styler.style(v.view, EditorMode::preview, false, std::nullopt, 2);
    ASSERT_EQ(v.styler.incrementalPasses(), 1);
    ASSERT_FALSE(v.styler.passTree());

    int turns = 0;
    while (!v.styler.unstyled().empty() && turns++ < 100)
        ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 2, 8ms));
    EXPECT_TRUE(v.styler.unstyled().empty());
    EXPECT_EQ(v.styler.fullPasses(), 0);
    EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
}

TEST(StylerViewport, ChunksNeverCutDisplayMath)
{
    MarkdownSyntaxStyler styler;
    QString text;
    for (int i = 0; i < 5; ++i)
        text += QStringLiteral("Paragraph %1.\n\n").arg(i);
    const qsizetype mathStart = text.size();
    text += QStringLiteral("$$\na = 1\n\nb = 2\n\nc = 3\n$$\n\n");
    const qsizetype mathEnd = text.size() - 2;
    text += QStringLiteral("After.\n");
    styler.preparePassTree(text);
    ASSERT_TRUE(styler.passTree() && styler.passTree()->starts);
    ASSERT_EQ(styler.passTree()->mathSpans.size(), 1u);
    // A range starting inside the math span takes the whole span; so does one ending inside it.
    for (const TextRange range : {TextRange{mathStart + 10, 1}, TextRange{0, mathStart + 10}}) {
        const auto chunk = styler.treeChunk(range, text);
        ASSERT_TRUE(chunk);
        EXPECT_LE(chunk->region.start, mathStart);
        EXPECT_GE(chunk->region.newEnd, mathEnd);
        EXPECT_EQ(chunk->region.oldEnd, chunk->region.newEnd);
    }
    // Another text, or none kept: no chunk.
    EXPECT_FALSE(styler.treeChunk({0, 1}, text + u'x'));
}

// A long quote is one block, so one catch-up piece: styling it and writing all its runs would not
// fit one turn. Here the clock counts the units written into the storage (8 ms per 2,048), so a
// 9,000-unit quote costs four budgets to write: the writing goes on across turns, each within its
// budget. A caret move or typing between two turns drops the half-written piece (it was styled
// for the old caret or text); what catch-up leaves equals a full pass either way.
TEST(StylerViewport, ALongBlockIsWrittenAcrossTurnsWithinTheirBudget)
{
    using namespace std::chrono;
    enum class Between { nothing, caretMove, typing };
    QString text = longViewportDocument(12000) + u'\n';
    for (int i = 0; text.size() < 21000; ++i)
        text += QStringLiteral("> line %1 with *emphasis* and `code`\n").arg(i);
    text += QStringLiteral("\nClosing paragraph.\n");
    for (const Between between : {Between::nothing, Between::caretMove, Between::typing}) {
        const int row = int(between);
        Viewport v(text, 0);
        qsizetype written = 0;
        const auto observed = v.view.textStorage().observeEdits(
            [&](const TextStorageEdit& edit) { written += edit.range.length; });
        v.styler.clock = [&] { return nanoseconds(8ms) * written / 2048; };
        qint64 revision = 1;
        bool resumed = false;
        bool interrupted = false;
        int turns = 0;
        while (!v.styler.unstyled().empty() && turns < 1000) {
            const nanoseconds before = v.styler.clock();
            ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, revision, 8ms)) << row;
            if (turns > 0) {
                EXPECT_LE(v.styler.clock() - before, 8ms) << row << " turn " << turns;
            }
            ++turns;
            if (!v.styler.hasPieceInWriting())
                continue;
            resumed = true;
            if (interrupted || between == Between::nothing)
                continue;
            interrupted = true;
            if (between == Between::caretMove) {
                // Onto the emphasis of the opening section: its markers show.
                v.view.setSelectedRange({text.indexOf(QStringLiteral("*emphasis*")) + 2, 0});
                v.styler.selectionDidChange(v.view, EditorMode::preview, revision);
            } else {
                v.view.textStorage().replaceCharacters({2, 0}, QStringLiteral("typed "));
                v.view.setSelectedRange({8, 0});
                v.styler.pendingEdit = PendingEdit{2, 2, 8};
                v.styler.pendingRevision = ++revision;
                v.styler.style(v.view, EditorMode::preview, false, std::nullopt, revision);
            }
            EXPECT_FALSE(v.styler.hasPieceInWriting()) << row;
        }
        EXPECT_TRUE(resumed) << row;
        EXPECT_TRUE(v.styler.unstyled().empty()) << row;
        EXPECT_FALSE(v.styler.hasPieceInWriting()) << row;
        EXPECT_EQ(v.styler.fullPasses(), 0) << row;
        EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{}) << row;
    }
}

// A long listing is one block, but its lines hold no Markdown; a long list is one block, but its
// items are styled each on its own; a long paragraph's inline spans are styled each on its own. The viewport pass styles only the lines or items around what
// is shown, and catch-up the rest a stretch at a time, in both modes, with and without line
// numbers; what it leaves equals a full pass.
TEST(StylerViewport, ALongListingOrListIsStyledAStretchAtATime)
{
    QString listing = QStringLiteral("```cpp\n");
    for (int i = 0; listing.size() < 16000; ++i)
        listing += QStringLiteral("int value%1 = compute(%1, \"text\"); // *not emphasis* $x$ [[no link]]\n").arg(i);
    listing += QStringLiteral("```\n");
    QString list;
    for (int i = 0; list.size() < 16000; ++i) {
        list += (i % 3 == 0 ? QStringLiteral("- [ ] task %1 with *emphasis*, `code` and a [link](https://e.com/%1)\n")
                            : QStringLiteral("- item %1 ==marked== and $x_%1$\n  continued on a second line\n"))
                    .arg(i);
        if (i % 7 == 6)
            list += QStringLiteral("  - nested item %1\n").arg(i);
    }
    // A long paragraph whose inline spans start and end on one line or cross a line end.
    QString paragraph;
    for (int i = 0; paragraph.size() < 16000; ++i)
        paragraph += (i % 5 == 4 ? QStringLiteral("line %1 *emphasis crossing\nthe line end* and <span\nclass=\"x\">html</span>\n")
                                 : QStringLiteral("line %1 with *emphasis*, `code`, **strong** and https://e.com/%1 words\n"))
                         .arg(i);
    struct StretchRow {
        const char* name;
        QString block;
        EditorMode mode;
        bool lineNumbers;
    };
    const StretchRow rows[] = {
        {"listing, preview", listing, EditorMode::preview, false},
        {"listing, source", listing, EditorMode::source, false},
        {"listing, line numbers", listing, EditorMode::preview, true},
        {"list, preview", list, EditorMode::preview, false},
        {"list, source", list, EditorMode::source, false},
        {"paragraph, preview", paragraph, EditorMode::preview, false},
        {"paragraph, source", paragraph, EditorMode::source, false},
    };
    for (const StretchRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QStringLiteral("Opening words.\n\n") + row.block + QStringLiteral("\nClosing *words*.\n\n")
            + longViewportDocument(6000);
        const qsizetype middle = text.indexOf(QStringLiteral("100"));
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(text);
        view.setSelectedRange({middle, 0});
        MarkdownSyntaxStyler styler;
        styler.viewportLimits = {20001, 1024, 1024};
        styler.codeOptions.lineNumbers = row.lineNumbers;
        styler.style(view, row.mode, false, std::nullopt, 1);
        qsizetype pending = 0;
        for (const TextRange& r : styler.unstyled())
            pending += r.length;
        // Only a stretch around the caret, not the whole block.
        EXPECT_LT(text.size() - pending, row.block.size() / 4);
        int turns = 0;
        while (!styler.unstyled().empty() && turns++ < 1000)
            ASSERT_TRUE(styler.catchUp(view, row.mode, 1, 8ms));
        EXPECT_TRUE(styler.unstyled().empty());
        EXPECT_EQ(styler.fullPasses(), 0);
        EXPECT_EQ(againstFullPass(styler, view, row.mode), std::vector<QString>{});
    }
}

// A key just before a long listing's opening fence turns the fence into text and the listing into
// one long paragraph: that key styles only a stretch around the caret at once, and catch-up the
// rest, ending equal to a full pass; the keys after it, letters in the paragraph's first word, are
// styled without styling the paragraph again. A paragraph holding what a pass over the text could match
// across a line end (here "$") is styled whole, and equal too.
TEST(StylerViewport, TypingBeforeALongListingsFenceStylesAStretchOfTheParagraph)
{
    for (const QString& extra : {QString(), QStringLiteral(" costs $5")}) {
        SCOPED_TRACE(extra.toStdString());
        QString text = QStringLiteral("Opening words.\n\n```cpp\n");
        for (int i = 0; text.size() < 30000; ++i)
            text += QStringLiteral("int value%1 = compute(%1, \"text\");%2\n").arg(i).arg(extra);
        text += QStringLiteral("```\n\nClosing words.\n");
        const qsizetype fence = text.indexOf(QStringLiteral("```"));
        Viewport v(text, fence);
        v.catchUpToTheEnd();
        qint64 revision = 1;
        for (int key = 0; key < 3; ++key) {
            const qsizetype at = fence + key;
            v.view.textStorage().replaceCharacters({at, 0}, QStringLiteral("x"));
            v.view.setSelectedRange({at + 1, 0});
            v.styler.pendingEdit = PendingEdit{at, at, at + 1};
            v.styler.pendingRevision = ++revision;
            v.styler.style(v.view, EditorMode::preview, false, std::nullopt, revision);
            qsizetype pending = 0;
            for (const TextRange& r : v.styler.unstyled())
                pending += r.length;
            if (extra.isEmpty() && key == 0) {
                EXPECT_LT(v.view.string().size() - pending, 8000) << "key " << key;
            } else if (extra.isEmpty()) {
                EXPECT_EQ(pending, 0) << "key " << key;
                EXPECT_EQ(v.styler.proseEdits(), key) << "key " << key;
            }
            v.catchUpToTheEnd();
            EXPECT_TRUE(v.styler.unstyled().empty());
            EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{}) << "key " << key;
        }
    }
}

// Real notes have more fences than the highlight cache holds, so catch-up meets code it has to
// highlight. A stretch used to highlight all of its code inside its styling, in one piece: four
// highlights of 3 ms each made a 12 ms turn. The clock here moves only by highlights (3 ms for
// each of the note's blocks in the cache), so every turn, the first included, has to stop between
// two highlights; the stretch is styled once its code is in the cache, and the end equals a full
// pass. A language without a highlighter is answered at once and holds nothing up.
TEST(StylerViewport, CodeMissingFromTheHighlightCacheIsHighlightedAcrossTurns)
{
    using namespace std::chrono;
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    QString text = QStringLiteral("Opening words.\n\n");
    std::vector<CodeHighlighter::Key> keys;
    const QString themeName = CodeHighlighter::themeName(MarkdownSyntaxStyler().theme);
    for (int i = 0; text.size() < 21000; ++i) {
        QString code;
        for (int line = 0; line < 4; ++line)
            code += QStringLiteral("int v%1_%2_%3 = f(%2);\n").arg(tag).arg(i).arg(line);
        const QString language = i % 5 == 4 ? QStringLiteral("no-such-language") : QStringLiteral("cpp");
        text += QStringLiteral("Block %1 says *what* it does.\n\n```%2\n%3```\n\n").arg(i).arg(language, code);
        keys.push_back(CodeHighlighter::makeKey(themeName, language, code));
    }
    Viewport v(text, 0);
    v.styler.clock = [&] {
        const auto cached = std::count_if(keys.begin(), keys.end(),
            [](const CodeHighlighter::Key& key) { return CodeHighlighter::highlightCache().contains(key); });
        return nanoseconds(3ms) * cached;
    };
    int turns = 0;
    while (!v.styler.unstyled().empty() && turns < 1000) {
        const nanoseconds before = v.styler.clock();
        ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, v.styler.lastStyledRevision(), 8ms));
        EXPECT_LE(v.styler.clock() - before, 8ms) << "turn " << turns;
        ++turns;
    }
    EXPECT_TRUE(v.styler.unstyled().empty());
    EXPECT_EQ(v.styler.fullPasses(), 0);
    EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
}

// Writing a stretch that already holds its attributes costs only the comparison; one whose runs
// all change costs many times more. After a restyle whose first pieces found their attributes in
// place (the clock, counting units written as in the test above, did not move), a long quote whose
// attributes were lost was written in one slice at the pace of those free writes: 9,000 units, 35
// ms in one turn. Slices stay short, so writing stops at the deadline.
TEST(StylerViewport, WritingAfterWritesThatChangedNothingKeepsWithinTheBudget)
{
    using namespace std::chrono;
    QString text = longViewportDocument(12000) + u'\n';
    const qsizetype quoteStart = text.size();
    for (int i = 0; text.size() < 21000; ++i)
        text += QStringLiteral("> line %1 with *emphasis* and `code`\n").arg(i);
    const qsizetype quoteEnd = text.size();
    text += QStringLiteral("\nClosing paragraph.\n");
    Viewport v(text, 0);
    v.catchUpToTheEnd();
    ASSERT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
    v.view.textStorage().setAttributes({quoteStart, quoteEnd - quoteStart}, {});
    qsizetype written = 0;
    const auto observed = v.view.textStorage().observeEdits(
        [&](const TextStorageEdit& edit) { written += edit.range.length; });
    v.styler.clock = [&] { return nanoseconds(8ms) * written / 2048; };
    // The same text and mode, styled again: the kept attributes are compared piece by piece.
    v.styler.style(v.view, EditorMode::preview, true, std::nullopt, 1);
    ASSERT_FALSE(v.styler.unstyled().empty());
    int turns = 0;
    while (!v.styler.unstyled().empty() && turns < 1000) {
        const nanoseconds before = v.styler.clock();
        ASSERT_TRUE(v.styler.catchUp(v.view, EditorMode::preview, 1, 8ms));
        EXPECT_LE(v.styler.clock() - before, 8ms) << "turn " << turns;
        ++turns;
    }
    EXPECT_GE(written, quoteEnd - quoteStart);
    EXPECT_TRUE(v.styler.unstyled().empty());
    EXPECT_EQ(v.styler.fullPasses(), 0);
    EXPECT_EQ(againstFullPass(v.styler, v.view, EditorMode::preview), std::vector<QString>{});
}
