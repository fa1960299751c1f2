/*
 * Checks that an edit inside a long fenced code block is restyled within that code alone, that
 * edits unfit for this are declined, and that colours computed in the background reach the storage
 * later. A harness loads a document, changes the storage, describes the change to the styler as a
 * pending edit and styles again. Time moves only when a test advances the virtual clock, and
 * background colours arrive only when a test answers a recorded request. The order is therefore
 * edit, advance, answer, settle.
 */
#include "VirtualCodeColours.h"

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

// Code content of exactly `length` units in lines of `lineLength` units (the last line takes
// the rest), each ending in a line feed.
QString codeContent(qsizetype length, qsizetype lineLength = 20, const QString& tag = QStringLiteral("v"))
{
    // For 2000 units in lines of 20 the loop writes 98 lines, 1960 units, and the remaining 40
    // become 39 times x and a line feed. The last line is thus longer than the others, and the
    // total is exact, which the threshold cases depend on.
    QString content;
    int n = 0;
    while (length - content.size() > 2 * lineLength) {
        QString line = QStringLiteral("let %1%2 = %2").arg(tag).arg(n++);
        // Pads a short line and cuts a long one to 19 units, so that with its line feed every line
        // takes 20 and offset 20 is the start of the second line. A long tag can push the number
        // out of the line.
        line = line.leftJustified(lineLength - 1, u' ', true);
        content += line + u'\n';
    }
    content += QString(length - content.size() - 1, u'x') + u'\n';
    return content;
}

// `contentStart` is the offset of the first unit after the opening fence's line feed; tests add
// offsets within the code to it.
struct Document {
    QString text;
    qsizetype contentStart = 0;
};

// The closing fence is appended straight after the content, so the content must end in a line feed
// for the fence to stand on its own line.
Document documentWith(const QString& info, const QString& content)
{
    Document d;
    d.text = QStringLiteral("# Title\n\nIntro with *emphasis* here.\n\n```") + info + u'\n';
    d.contentStart = d.text.size();
    d.text += content + QStringLiteral("```\n\nAfter the code.\n");
    return d;
}

// Members are initialised in the order declared: the clock must come before the highlighter, and
// both before the styler, whose live colours are built from them.
struct Harness {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FakeHighlighter highlighter{clock};
    MarkdownSyntaxStyler styler{std::make_unique<LiveCodeColours>(clock, highlighter.function())};
    TextView view{std::make_unique<ZavTextStorage>()};
    qint64 revision = 1;

    // Styles in full without a pending edit, at the harness's current revision. The caret is
    // placed first because preview styling depends on it.
    void load(const QString& text, EditorMode mode, qsizetype caret)
    {
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        styler.style(view, mode, false, std::nullopt, revision);
    }
    // Does by hand what an edit in the editor sets off: storage first, then caret, pending edit
    // and a new revision, and only then the pass. Removing 3 units at 25 gives the pending edit
    // {25, 28, 25}: start, old end, new end. `typed` inserts the text with the styler's base
    // attributes instead of as a bare string.
    void edit(qsizetype at, qsizetype removed, const QString& inserted, EditorMode mode, bool typed = false)
    {
        if (typed)
            view.textStorage().replaceCharacters({at, removed}, AttributedString(inserted, styler.baseAttributes()));
        else
            view.textStorage().replaceCharacters({at, removed}, inserted);
        view.setSelectedRange({at + inserted.size(), 0});
        styler.pendingEdit = PendingEdit{at, at + removed, at + inserted.size()};
        styler.pendingRevision = ++revision;
        styler.style(view, mode, false, std::nullopt, revision);
    }
};

} // namespace

TEST(StylerCodeEdit, ThresholdAndDeclineTable)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    struct Case {
        const char* name;
        QString info;
        QString content;
        qsizetype at; // relative to the content
        qsizetype removed;
        QString inserted;
        EditorMode mode;
        bool lineNumbers;
        bool inCode;
        bool typed = false; // inserted with the styler's base attributes, as typed text is
    };
    const QString c1999 = codeContent(1999);
    const QString c2000 = codeContent(2000);
    const QString c3000 = codeContent(3000);
    // 999 lines of three units, 2997 in all, are long enough for the in-code path, so only the
    // line count can make a case decline. A break at offset 4 splits the second line between a and
    // b and makes 1000 lines.
    QString lines999;
    for (int i = 0; i < 999; ++i)
        lines999 += QStringLiteral("ab\n");
    // One more line gives 991, still three digits.
    QString lines990;
    for (int i = 0; i < 990; ++i)
        lines990 += QStringLiteral("ab\n");
    // The first row ends at 2000 units once the q is in and must still take the region path, while
    // 2000 growing to 2001 goes in-code. Offset 0 touches the fence line's end and is declined,
    // but 20, a later line's start, is accepted. Offset -2 falls before the last letter of the
    // info string, making it "swifqt".
    const Case cases[] = {
        {"1999 units take the region path", "swift", c1999, 25, 0, "q", EditorMode::preview, false, false},
        {"2000 units take the in-code path", "swift", c2000, 25, 0, "q", EditorMode::preview, false, true},
        {"the same in source mode", "swift", c2000, 25, 0, "q", EditorMode::source, false, true},
        {"a deletion", "swift", c3000, 25, 3, "", EditorMode::preview, false, true},
        {"typing at the content's start", "swift", c3000, 0, 0, "q", EditorMode::preview, false, false},
        {"typing at a line start", "swift", c3000, 20, 0, "q", EditorMode::preview, false, true},
        {"typing at a line start in source mode", "swift", c3000, 20, 0, "q", EditorMode::source, false, true},
        {"a mermaid block", "mermaid", c3000, 25, 0, "q", EditorMode::preview, false, false},
        {"a block without language", "", c3000, 25, 0, "q", EditorMode::preview, false, false},
        {"typing a backtick fence", "swift", c3000, 20, 0, "```", EditorMode::preview, false, false},
        {"typing a tilde fence", "swift", c3000, 20, 0, "~~~", EditorMode::preview, false, false},
        {"pasting a carriage return", "swift", c3000, 25, 0, "a\r\nb", EditorMode::preview, false, false},
        {"deleting the whole content", "swift", c3000, 0, 3000, "", EditorMode::preview, false, false},
        {"an edit on the opening fence line", "swift", c3000, -2, 0, "q", EditorMode::preview, false, false},
        {"a line break within three digits of lines", "swift", lines990, 4, 0, "\n", EditorMode::preview, true,
            true},
        {"a line break from 999 to 1000 lines", "swift", lines999, 4, 0, "\n", EditorMode::preview, true, false},
        {"a line break with numbers off", "swift", lines999, 4, 0, "\n", EditorMode::preview, false, true},
        {"indenting a line in source mode", "swift", c3000, 20, 0, "    ", EditorMode::source, false, true},
        {"a tab in source mode", "swift", c3000, 40, 0, "\t", EditorMode::source, false, true},
        {"typed at a line start", "swift", c3000, 20, 0, "q", EditorMode::preview, false, true, true},
        {"typed line break", "swift", c3000, 25, 0, "\n", EditorMode::source, false, true, true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.styler.codeOptions.lineNumbers = c.lineNumbers;
        const Document d = documentWith(c.info, c.content);
        const qsizetype at = d.contentStart + c.at;
        h.load(d.text, c.mode, at);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
        // Read after the load, so the load's own full pass is not charged to the edit.
        const qint64 fullPasses = h.styler.fullPasses();

        h.edit(at, c.removed, c.inserted, c.mode, c.typed);

        EXPECT_EQ(h.styler.codeEdits(), c.inCode ? 1 : 0) << c.name;
        EXPECT_EQ(h.styler.lastApplyStayedInCode(), c.inCode) << c.name;
        if (c.inCode) {
            // An in-code edit must neither fall back to a full pass nor skip verification.
            // Declined edits are not held to this, as they may take any other path.
            EXPECT_EQ(h.styler.fullPasses(), fullPasses) << c.name;
            EXPECT_EQ(h.styler.verifiedPasses(), 1) << c.name;
        }
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << c.name;
        // Whichever path was taken, the pass has to use up the pending edit and record the new
        // revision, or the next edit would be described against the wrong text.
        EXPECT_FALSE(h.styler.pendingEdit) << c.name;
        EXPECT_EQ(h.styler.lastStyledRevision(), h.revision) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

TEST(StylerCodeEdit, TypingInCodeAsksForColoursOnceAfterThePause)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    Harness h;
    const Document d = documentWith("swift", codeContent(4000));
    qsizetype at = d.contentStart + 100;
    h.load(d.text, EditorMode::preview, at);
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    // Keys arrive 10 ms apart. At the end of the loop 50 ms have passed since the first key but
    // only 10 since the last, and nothing has been requested: each key starts the wait anew.
    for (int i = 0; i < 5; ++i) {
        h.edit(at++, 0, QStringLiteral("k"), EditorMode::preview);
        h.clock->advance(10ms);
    }
    EXPECT_EQ(h.styler.codeEdits(), 5);
    EXPECT_EQ(h.styler.verifiedPasses(), 5);
    EXPECT_TRUE(h.highlighter.requests.empty());
    // Now 40 ms have passed since the last key, enough for a single request.
    h.clock->advance(30ms);
    ASSERT_EQ(h.highlighter.requests.size(), 1u);
    // The request carries the code as it stands after all five keys, 4000 + 5 units, not a state
    // in between.
    EXPECT_EQ(h.highlighter.requests[0].code, h.view.string().mid(d.contentStart, 4005));
    EXPECT_EQ(h.highlighter.requests[0].language, QStringLiteral("swift"));
    EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

TEST(StylerCodeEdit, LandedColoursAreSettledIntoTheStorage)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    const QColor landed("#c0ffee");
    struct Case {
        const char* name;
        bool twin;              // a second block already holds the edited code
        bool otherCodeTheme;    // the theme's code theme changed before the colours landed
        bool pending;           // an edit waits for `style`
    };
    const Case cases[] = {
        {"one block", false, false, false},
        {"the same code twice", true, false, false},
        {"another code theme", false, true, false},
        {"an edit pending", false, false, true},
    };
    // The case name becomes the code's tag, but lines are cut at 19 units and "let " takes four,
    // so names must differ within their first 15 units to give different code.
    for (const Case& c : cases) {
        // Code of its own per case: the highlight cache is shared by the whole process.
        const QString content = codeContent(3000, 20, QString::fromLatin1(c.name).replace(u' ', u'_'));
        QString edited = content;
        edited.insert(25, u'q');
        Harness h;
        Document d = documentWith("swift", content);
        if (c.twin)
            d.text += QStringLiteral("\n```swift\n") + edited + QStringLiteral("```\n");
        // Steps back from the end over the closing fence and its line feed, 4 units, and over the
        // code. It is taken before the edit, whose one inserted unit makes both blocks hold the
        // same code but also moves the twin one unit on, so twinStart + 25 is then offset 24 of
        // the twin.
        const qsizetype twinStart = d.text.size() - 4 - edited.size();
        // An edit that makes a block equal to another one leaves the two with different colours
        // until the background result lands: no verification here.
        MarkdownSyntaxStyler::setVerificationEnabled(!c.twin);
        h.load(d.text, EditorMode::preview, d.contentStart + 25);
        h.edit(d.contentStart + 25, 0, QStringLiteral("q"), EditorMode::preview);
        ASSERT_EQ(h.styler.codeEdits(), 1) << c.name;
        MarkdownSyntaxStyler::setVerificationEnabled(true);
        h.clock->advance(40ms);
        // Even with two blocks of the same code, one request is made and its answer serves both.
        ASSERT_EQ(h.highlighter.requests.size(), 1u) << c.name;
        h.highlighter.answerColoured(0, landed);
        if (c.otherCodeTheme)
            h.styler.theme.codeTheme = QStringLiteral("atom-one-dark");
        // An empty edit at the start is enough: that an edit is waiting keeps the colours out, not
        // what it changes.
        if (c.pending)
            h.styler.pendingEdit = PendingEdit{0, 0, 0};
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const qint64 verified = h.styler.verifiedPasses();
        // Taken after the answer has landed, so any difference found later comes from settling
        // alone.
        const AttributedString before = h.view.textStorage().attributedString();

        h.styler.settleCodeColours(h.view, h.revision);

        const bool written = !c.otherCodeTheme && !c.pending;
        const TextStorage& storage = h.view.textStorage();
        EXPECT_EQ(storage.attributedString() != before, written) << c.name;
        if (written) {
            // The first unit, the inserted q, and the last unit before the final line feed: the
            // colours must cover the whole code, not just the edited line.
            for (qsizetype at : {qsizetype{0}, qsizetype{25}, edited.size() - 2})
                EXPECT_EQ(storage.attributes(d.contentStart + at).color, landed) << c.name << " at " << at;
            if (c.twin) {
                EXPECT_EQ(storage.attributes(twinStart + 25).color, landed) << c.name;
            }
            // Settling is one verified pass, also when it writes to two blocks.
            EXPECT_EQ(h.styler.verifiedPasses(), verified + 1) << c.name;
        }
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
        EXPECT_FALSE(h.styler.isApplying()) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

TEST(StylerCodeEdit, CodeHighlightedBeforeDoesNotOverrideTheLiveColours)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    // A tag of its own keeps this code out of the way of highlights that other tests left in the
    // shared cache.
    const QString before = codeContent(3000, 20, QStringLiteral("undo"));
    QString after = before;
    after.insert(20, QStringLiteral("// ")); // turns the second line into a comment
    {
        // The edited code was styled (and highlighted) before, say before an undo.
        Harness earlier;
        // Only the cache entry is wanted; this harness is gone before the edit under test begins.
        earlier.load(documentWith("swift", after).text, EditorMode::preview, 0);
    }
    Harness h;
    const Document d = documentWith("swift", before);
    h.load(d.text, EditorMode::preview, d.contentStart + 20);
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    // The text is now exactly the code styled above, so a cached highlight for it exists. The edit
    // must still stay in the code, and verification must not count the live colours as a
    // disagreement.
    h.edit(d.contentStart + 20, 0, QStringLiteral("// "), EditorMode::preview);
    EXPECT_EQ(h.styler.codeEdits(), 1);
    EXPECT_TRUE(h.styler.lastApplyStayedInCode());
    EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}
