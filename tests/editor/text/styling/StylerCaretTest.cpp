/*
 * Pins down which caret moves make the markdown styler rewrite a view's attributes, and which
 * attributes are chosen for text typed at the end of a note. A helper loads a small note, styles
 * it once in full, then moves the caret and reports the move itself, since nothing here connects
 * the view to the styler. Results are read from the stored attributes and the styler's pass
 * counters. The verification switch and the disagreement count are static, so tests turn the
 * switch on and off around their work and compare the count with an earlier reading.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "MarkdownSyntaxStylerTestAccess.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The heading takes 9 units and 38 units of prose precede the marker, so the first asterisk stands
// at 47. Repeating the paragraph gives the tests a plain place well away from the emphasis they
// examine.
QString caretDocument()
{
    QString text = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("Paragraph %1 with some plain words and *emphasis* here.\n\n").arg(i);
    return text + QStringLiteral("```\ncode line\n```\n");
}

// A view and a styler after exactly one full pass at revision 1, which is also the revision `move`
// reports by default, so a plain move counts as one over the styled text.
struct Caret {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    explicit Caret(qsizetype caret, EditorMode mode = EditorMode::preview)
    {
        view.setPlainText(caretDocument());
        view.setSelectedRange({caret, 0});
        styler.style(view, mode, false, std::nullopt, 1);
    }
    // The selection has to be set before the call: the styler is handed the view, not the new
    // position.
    void move(qsizetype caret, EditorMode mode = EditorMode::preview, std::optional<qint64> revision = 1)
    {
        view.setSelectedRange({caret, 0});
        styler.selectionDidChange(view, mode, revision);
    }
};

} // namespace

TEST(StylerCaret, RevealBoundaryTable)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    const QString text = caretDocument();
    const qsizetype third = text.indexOf(QStringLiteral("Paragraph 3"));
    const qsizetype emphasis = text.indexOf(u'*', third); // "*emphasis*": 10 units
    const qsizetype far = text.indexOf(QStringLiteral("plain words"), text.indexOf(QStringLiteral("Paragraph 6")));
    struct Case {
        const char* name;
        qsizetype caret;
        bool restyles;
    };
    // With the emphasis at [e, e + 10), its markers show for a caret from e - 1 through e + 11,
    // one unit of slack beyond either edge. Both edges are tested from inside and outside.
    const Case cases[] = {
        {"two units before the start", emphasis - 2, false},
        {"one unit before the start", emphasis - 1, true},
        {"at the start", emphasis, true},
        {"inside", emphasis + 4, true},
        {"one unit after the end", emphasis + 11, true},
        {"two units after the end", emphasis + 12, false},
        {"plain text elsewhere", far + 3, false},
    };
    for (const Case& c : cases) {
        Caret caret(far);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
        const AttributedString before = caret.view.textStorage().attributedString();
        caret.move(c.caret);
        // In preview mode the position is recorded even when nothing needed restyling.
        EXPECT_EQ(caret.styler.lastCursorPosition(), c.caret) << c.name;
        EXPECT_EQ(caret.styler.verifiedPasses(), c.restyles ? 1 : 0) << c.name;
        EXPECT_EQ(caret.view.textStorage().attributedString() != before, c.restyles) << c.name;
        // The one full pass is the constructor's; revealing markers must not cost another.
        EXPECT_EQ(caret.styler.fullPasses(), 1) << c.name;
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << c.name;
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << c.name;
        EXPECT_FALSE(caret.styler.isApplying()) << c.name;

        // And back: the markers hide again.
        caret.move(far);
        EXPECT_EQ(caret.view.textStorage().attributedString(), before) << c.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

TEST(StylerCaret, MovesThatRestyleNothing)
{
    const QString text = caretDocument();
    const qsizetype emphasis = text.indexOf(u'*');
    {
        // Source mode shows every marker: a caret move never restyles.
        Caret caret(0, EditorMode::source);
        const AttributedString before = caret.view.textStorage().attributedString();
        caret.move(emphasis + 2, EditorMode::source);
        EXPECT_EQ(caret.view.textStorage().attributedString(), before);
        // The position is still the one from the constructor, which shows that the call was
        // ignored rather than found to need no change.
        EXPECT_EQ(caret.styler.lastCursorPosition(), 0);
    }
    {
        // A text that is not the styled one (another revision) changes nothing.
        Caret caret(0);
        caret.move(emphasis + 2, EditorMode::preview, 7);
        EXPECT_EQ(caret.styler.lastCursorPosition(), 0);
    }
    {
        // During composition nothing; the next call after it restyles fully.
        Caret caret(0);
        caret.view.setMarkedText(QStringLiteral("ka"), {2, 0}, {5, 0});
        ASSERT_TRUE(caret.view.hasMarkedText());
        caret.styler.style(caret.view, EditorMode::preview, false, std::nullopt, 2);
        EXPECT_TRUE(caret.styler.deferredForComposition());
        caret.move(emphasis + 2, EditorMode::preview, 2);
        EXPECT_EQ(caret.styler.lastCursorPosition(), 0);
        caret.view.unmarkText();
        // Taking out the two composed units at 5 restores the text of the first pass, so the next
        // move can report revision 1 again. It still restyles fully, because the pass asked for
        // during composition was put off.
        caret.view.textStorage().replaceCharacters({5, 2}, QString());
        caret.move(emphasis + 2, EditorMode::preview, 1);
        EXPECT_EQ(caret.styler.fullPasses(), 2);
        EXPECT_FALSE(caret.styler.deferredForComposition());
        EXPECT_EQ(caret.styler.lastCursorPosition(), emphasis + 2);
    }
}

TEST(StylerCaret, TypingAttributesAtTheEndOfTheText)
{
    MarkdownSyntaxStyler styler;
    // The code range [20, 30) is planted directly and no text is styled. The short texts end
    // before it, a caret at 26 falls inside it, and one at 36 lies past it.
    MarkdownSyntaxStylerTestAccess::codeRanges(styler) = {{20, 10}};
    TextAttributes proposed;
    proposed.color = QColor("#123456");
    struct Case {
        const char* name;
        QString text;
        TextRange selection;
        bool base;
    };
    const Case cases[] = {
        {"caret at the end after a line feed", QStringLiteral("# Heading\n"), {10, 0}, true},
        {"caret at the end without a line feed", QStringLiteral("# Heading"), {9, 0}, false},
        {"caret before the end", QStringLiteral("# Heading\n"), {5, 0}, false},
        {"a selection", QStringLiteral("# Heading\n"), {9, 1}, false},
        {"an empty text", QString(), {0, 0}, false},
        {"inside code", QString(25, u'x') + u'\n', {26, 0}, false},
        {"after code", QString(35, u'x') + u'\n', {36, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styler.typingAttributesFor(proposed, c.selection, c.text) == styler.baseAttributes(), c.base) << c.name;
}
