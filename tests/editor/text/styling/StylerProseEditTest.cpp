/*
 * Checks the styler's shortcut for a single key typed into a long paragraph: when it must be
 * taken, when it must be declined, and that its result equals a full pass. A harness styles a
 * document once, then applies each key as a text change, a caret move and a matching edit record
 * before styling again. The tests read counters before and after that key and judge the path by
 * the differences. One test walks through kinds of text around the key with verification on; the
 * other types a run of keys with it off, so that it can demand no parsing at all.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A top-level paragraph past the prose-edit length: `line` in its middle, between plain lines.
QString longParagraphAround(const QString& line)
{
    // Filler up to at least half the minimum length; it is used on both sides of `line`. Halving
    // an odd minimum rounds down, but the newline after `line` makes up the lost unit: for 7, 3 +
    // 1 + 3 is already enough.
    QString lines;
    int n = 0;
    while (lines.size() < MarkdownSyntaxStyler::minimumProseEditLength / 2)
        lines += QStringLiteral("plain line %1 of words\n").arg(n++);
    return lines + line + u'\n' + lines;
}

// One styler with its view and a revision that rises by one per key. Call `load` before `type`, so
// that the key meets text that is already styled.
struct ProseHarness {
    MarkdownSyntaxStyler styler;
    TextView view{std::make_unique<ZavTextStorage>()};
    qint64 revision = 1;

    void load(const QString& text, EditorMode mode, qsizetype caret)
    {
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        styler.style(view, mode, false, std::nullopt, revision);
    }
    // Inserts at `at` and restyles as one keystroke. The record is {start, old end, new end};
    // nothing is removed, so the old end equals the start: one letter at 5 gives {5, 5, 6}. The
    // text must change before `style` runs, and `pendingRevision` must equal the revision passed
    // to it, since a record leading to another revision is not used for an incremental restyle.
    void type(qsizetype at, const QString& inserted, EditorMode mode, bool typed = false)
    {
        if (typed)
            view.textStorage().replaceCharacters({at, 0}, AttributedString(inserted, styler.baseAttributes()));
        else
            view.textStorage().replaceCharacters({at, 0}, inserted);
        view.setSelectedRange({at + inserted.size(), 0});
        styler.pendingEdit = PendingEdit{at, at, at + inserted.size()};
        styler.pendingRevision = ++revision;
        styler.style(view, mode, false, std::nullopt, revision);
    }
};

// Sums whole parses and region parses. The totals keep growing across cases, so callers compare
// two readings instead of expecting a fixed number.
qint64 parses()
{
    return perfSignposter().totals(QStringLiteral("parse")).count
        + perfSignposter().totals(QStringLiteral("parse region")).count;
}

} // namespace

TEST(StylerProseEdit, LettersTypedIntoALongParagraphAgreeWithAFullPass)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    // `taken` says whether the key must go through the prose edit path. The last two members have
    // defaults, so most rows leave them out.
    struct Case {
        const char* name;
        QString line;     // the paragraph's middle line
        QString before;   // the key goes right before this, in `line`
        QString inserted;
        EditorMode mode;
        bool taken;
        QString prefix = {}; // what stands before the paragraph
        bool typed = false;  // inserted with the styler's base attributes, as typed text is
    };
    const QString heading = QStringLiteral("# Title\n\n");
    // The mode matters: the same key inside a code span or emphasis is taken in source mode but
    // declined in preview. Letters that change the markup are declined too: "m" before "p;" turns
    // "&ap;" into "&amp;", and "i" before "v>" turns "<dv>" into "<div>".
    const Case cases[] = {
        {"inside a word", "a plain wordy line", "rdy", "x", EditorMode::preview, true},
        {"at a word's end", "a plain wordy line", " line", "x", EditorMode::preview, true},
        {"at the line's end", "a plain wordy line", "\n", "x", EditorMode::preview, true},
        {"a digit", "a plain wordy line", "rdy", "7", EditorMode::source, true},
        {"typed with the base attributes", "a plain wordy line", "rdy", "x", EditorMode::preview, true, {}, true},
        {"before a backtick run", "x```cpp", "```", "x", EditorMode::preview, true},
        {"before a code span", "see x`code` here", "`code", "x", EditorMode::preview, true},
        {"inside a code span in source mode", "see `two wordy spans` here", "rdy", "x", EditorMode::source, true},
        {"inside a code span in preview", "see `two wordy spans` here", "rdy", "x", EditorMode::preview, false},
        {"inside emphasis in source mode", "an *emphasised wordy run* here", "rdy", "x", EditorMode::source, true},
        {"inside emphasis in preview", "an *emphasised wordy run* here", "rdy", "x", EditorMode::preview, false},
        {"inside inline HTML", "some <span a bc d> html", "c d>", "x", EditorMode::source, true},
        {"inside inline math", "math $a bc d$ here", "c d$", "x", EditorMode::source, true},
        {"a space", "a plain wordy line", "rdy", " ", EditorMode::preview, false},
        {"a letter after a space", "a plain wordy line", "wordy", "x", EditorMode::preview, false},
        {"two letters", "a plain wordy line", "rdy", "xy", EditorMode::preview, false},
        {"a letter before punctuation", "a plain wordy, line", ", line", "x", EditorMode::preview, false},
        {"inside an entity", "an &amp; entity", "p;", "x", EditorMode::source, false},
        {"one that makes an entity", "an &ap; entity", "p;", "m", EditorMode::source, false},
        {"inside a link's text", "a [link wordy text](https://example.com) here", "rdy", "x", EditorMode::source,
            false},
        {"inside a link's address", "a [text](<some wordy address>) here", "rdy", "x", EditorMode::source, true},
        {"inside an image's address", "an ![image](<some wordy.png>) here", "rdy", "x", EditorMode::source, false},
        {"inside a wiki link", "a [[Wiki wordy page]] here", "rdy", "x", EditorMode::source, false},
        {"inside a bare address", "see https://example.com/path here", "ath", "x", EditorMode::source, false},
        {"on a line opening with a digit", "2. wordy item", "rdy", "x", EditorMode::preview, false},
        {"on a line opening with a tag", "<dv> wordy", "v>", "i", EditorMode::preview, false},
        {"with link definitions", "a plain wordy line", "rdy", "x", EditorMode::preview, false,
            QStringLiteral("[def]: https://example.com\n\n")},
    };
    for (const Case& c : cases) {
        ProseHarness h;
        // A row's prefix replaces the heading. The paragraph already ends in a newline, so the one
        // added here makes the blank line that closes it.
        const QString text = (c.prefix.isEmpty() ? heading : c.prefix) + longParagraphAround(c.line)
            + QStringLiteral("\nAfter the paragraph.\n\n```\ncode\n```\n");
        const qsizetype lineStart = text.indexOf(c.line);
        ASSERT_GE(lineStart, 0) << c.name;
        // The search starts at the row's own line because strings such as "\n" or " line" also
        // occur in the text before it.
        const qsizetype at = text.indexOf(c.before, lineStart);
        ASSERT_GE(at, 0) << c.name;
        h.load(text, c.mode, at);
        // Nothing may be left for catch-up, so the counters below reflect the key alone.
        ASSERT_TRUE(h.styler.unstyled().empty()) << c.name;
        // Disagreements and fallbacks are counted across all stylers, hence the readings taken
        // before the key.
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
        const qint64 fullPasses = h.styler.fullPasses();
        const qint64 parsesBefore = parses();

        h.type(at, c.inserted, c.mode, c.typed);

        EXPECT_EQ(h.styler.proseEdits(), c.taken ? 1 : 0) << c.name;
        // The verifying pass parses once but is not counted in `fullPasses`, which therefore stays
        // unchanged.
        if (c.taken) {
            EXPECT_EQ(h.styler.fullPasses(), fullPasses) << c.name;
            EXPECT_EQ(h.styler.verifiedPasses(), 1) << c.name;
            // Only the verifying full pass parses.
            EXPECT_EQ(parses() - parsesBefore, 1) << c.name;
        }
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << c.name;
        // Declined keys must also use up the record and reach the new revision.
        EXPECT_FALSE(h.styler.pendingEdit) << c.name;
        EXPECT_EQ(h.styler.lastStyledRevision(), h.revision) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

// A fenced block whose opening fence a key turned into text: the block is now one paragraph of
// thousands of lines, and every further key before its backticks used to parse all of it again.
TEST(StylerProseEdit, KeysBeforeABrokenFenceParseNothing)
{
    // The "x" keeps the backticks from starting the line, so they open no fence. Keys go in from
    // offset 1, between the two.
    QString text = QStringLiteral("x```cpp\n");
    for (int i = 1; i <= 2000; ++i)
        text += QStringLiteral("int value%1 = compute(%2, \"text\");\n").arg(i).arg(i % 97);
    text += QStringLiteral("```\n");
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        ProseHarness h;
        h.load(text, mode, 1);
        ASSERT_TRUE(h.styler.unstyled().empty());
        // Verification is still off here, as its own parse for each key would break the expected
        // count of zero.
        const qint64 parsesBefore = parses();
        // Each key lands right after the one before, where the caret already is; after 20 keys the
        // backticks start at 21, the offset used for the verified key below.
        for (qsizetype at = 1; at <= 20; ++at)
            h.type(at, QStringLiteral("x"), mode);
        EXPECT_EQ(parses(), parsesBefore);
        EXPECT_EQ(h.styler.proseEdits(), 20);

        // The keys leave what a full pass of the text gives.
        MarkdownSyntaxStyler::setVerificationEnabled(true);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        h.type(21, QStringLiteral("x"), mode);
        EXPECT_EQ(h.styler.verifiedPasses(), 1);
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
        MarkdownSyntaxStyler::setVerificationEnabled(false);
    }
}
