/*
 * Checks two behaviours that follow the caret of a Markdown view: dimming the text outside the
 * caret's line, and scrolling so that this line sits mid-window. A test fills an Editor, places
 * the caret with setSelectedRange and then calls the controller, which takes the selection from
 * the view, so the caret has to be set first. A dimmed run keeps its former colour in a custom
 * attribute, and the helpers recognise dimming by that attribute, not by the colour. EditLog
 * records what is written to the storage, since several tests are about how little gets rewritten.
 */
#include "editor/view/EditorModeControllers.h"

#include "editor/text/MarkdownTextView.h"
#include "editor/text/styling/StyledDiff.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace zav;

namespace {

// The custom attribute under which focus mode keeps the colour it replaced. Its presence is what
// marks a run as dimmed.
const QString& stashKey()
{
    return FocusModeController::stashedColorKey;
}

TextAttributes coloured(QColor colour)
{
    TextAttributes attributes;
    attributes.color = colour;
    return attributes;
}

// The alpha is replaced, not multiplied, so an opaque and a half-transparent colour both end at
// 0.28.
QColor dimmedColour(QColor colour)
{
    colour.setAlphaF(0.28f);
    return colour;
}

// Every edit the storage reports, as ranges of the new text.
struct EditLog {
    std::vector<TextStorageEdit> edits;
    ObserverHandle handle;
    // The callback captures this, so a log must stay where it was constructed for as long as it
    // observes. Only edits made after construction are recorded, which is why tests create it just
    // before the step they measure.
    explicit EditLog(TextStorage& storage)
        : handle(storage.observeEdits([this](const TextStorageEdit& e) { edits.push_back(e); }))
    {
    }
    // The span of all reported edits; empty when there were none.
    TextRange span() const
    {
        // Takes the lowest start and the highest end: edits {4, 2} and {10, 3} give {4, 9},
        // including the untouched gap between them. The ranges are compared as they stand, which
        // is meaningful while the edits change attributes only and no offset shifts.
        if (edits.empty())
            return {};
        qsizetype from = edits.front().range.location, to = edits.front().range.end();
        for (const TextStorageEdit& e : edits) {
            from = std::min(from, e.range.location);
            to = std::max(to, e.range.end());
        }
        return {from, to - from};
    }
};

struct Editor {
    MarkdownTextView view;

    explicit Editor(const QString& text, QSize size = QSize(420, 300))
    {
        view.resize(size);
        view.setPlainText(text);
    }
    TextStorage& storage() { return view.textStorage(); }
    TextAttributes at(qsizetype offset) { return storage().attributes(offset); }
    // Only the key's presence counts, not its value, so a run stashed with something other than a
    // colour is reported as dimmed too.
    bool isDimmed(qsizetype offset) { return at(offset).custom.contains(stashKey()); }
    // The offsets of the text that are not dimmed, as one range (they must be contiguous).
    TextRange lit()
    {
        // A value of -1 means no undimmed offset has been met yet. Each further one must continue
        // at the previous end, or the expectation fails.
        qsizetype from = -1, to = -1;
        for (qsizetype i = 0; i < storage().length(); ++i)
            if (!isDimmed(i)) {
                if (from < 0)
                    from = i;
                EXPECT_TRUE(to < 0 || to == i) << "undimmed text split at " << i;
                to = i + 1;
            }
        // With nothing undimmed the result is an empty range at the end of the text, the same form
        // caretLine gives for the empty line after a final LF: {6, 0} for "ab\ncd\n".
        return from < 0 ? TextRange{storage().length(), 0} : TextRange{from, to - from};
    }
};

} // namespace

TEST(FocusMode, DimsAllButTheCaretsLogicalLine)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype caret;
        TextRange lit;
    };
    // At the 200 wide view used below, 400 letters take several visual lines but hold one LF, so
    // the lit range is 400 + 1 = 401 long.
    const QString wrapped = QString(400, u'w') + QStringLiteral("\nnext");
    // The lit range includes the line's LF. In the case with other separators, the CR and U+2029
    // count as ordinary characters, so the line runs over a, CR, b, U+2029, c and LF: six units.
    const std::vector<Case> cases = {
        {"first line: nothing before it", "ab\ncd\nef", 1, {0, 3}},
        {"middle line, terminator included", "ab\ncd\nef", 3, {3, 3}},
        {"last line without a final LF: nothing after it", "ab\ncd", 5, {3, 2}},
        {"after a final LF: the empty last line, all dimmed", "ab\ncd\n", 6, {6, 0}},
        {"a caret beyond the text counts as its end", "ab\ncd", 99, {3, 2}},
        {"only LF ends a line", QStringLiteral("a\rb\u2029c\nd"), 1, {0, 6}},
        {"a wrapped line is one line", wrapped, 250, {0, 401}},
    };
    for (const Case& c : cases) {
        Editor editor(c.text, QSize(200, 300));
        // The view gets a caret clamped to the text, while caretLine below gets the raw value.
        // This way the case with caret 99 tests caretLine's own handling of an offset past the
        // end.
        editor.view.setSelectedRange({std::min(c.caret, editor.storage().length()), 0});
        FocusModeController focus;
        focus.apply(editor.view);
        EXPECT_EQ(editor.lit(), c.lit) << c.name;
        EXPECT_EQ(FocusModeController::caretLine(c.text, c.caret), c.lit) << c.name;
        focus.clear(editor.view);
        // After clearing, no stash may be left anywhere, so the lit range is the whole text.
        EXPECT_EQ(editor.lit(), (TextRange{0, editor.storage().length()})) << c.name;
    }
}

TEST(FocusMode, DimsToFixedAlphaAndRestoresTheExactColour)
{
    // Alpha 128 is about 0.5. Scaling it would give roughly 0.14, far enough from 0.28 to tell
    // replacing from multiplying.
    const QColor translucent(10, 20, 30, 128);
    Editor editor("one\ntwo\nthree");
    // Offsets 0 and 1 get a colour and offset 2 keeps none, so the first line covers both ways of
    // dimming. The caret at 5 lies in "two", which leaves that whole first line to be dimmed.
    editor.storage().setAttributes({0, 2}, coloured(translucent));
    editor.view.setSelectedRange({5, 0});
    const AttributedString before = editor.storage().attributedString();
    const QColor textColour = editor.view.palette().color(QPalette::Text);
    FocusModeController focus;

    focus.apply(editor.view);
    const AttributedString once = editor.storage().attributedString();
    EXPECT_EQ(editor.at(0).color, dimmedColour(translucent)) << "0.28, not 0.28 of its alpha";
    // QColor stores its channels in 16 bits, so 0.28 comes back only to within one step of
    // 1/65535.
    EXPECT_NEAR(editor.at(0).color->alphaF(), 0.28, 1.0 / 65535);
    EXPECT_EQ(editor.at(2).color, dimmedColour(textColour)) << "no colour dims the text colour";
    EXPECT_EQ(editor.at(2).custom.at(stashKey()), QVariant(textColour));
    EXPECT_FALSE(editor.at(5).color) << "the caret's line keeps its own (absent) colour";

    // A second pass that took the dimmed colour for the original would stash it and lose the real
    // one. The comparison covers the stash as well as the colour.
    focus.apply(editor.view);
    EXPECT_EQ(editor.storage().attributedString(), once) << "applying twice is applying once";

    focus.clear(editor.view);
    EXPECT_EQ(editor.at(0).color, translucent);
    EXPECT_EQ(editor.at(2).color, textColour) << "the text colour comes back as an explicit colour";
    EXPECT_FALSE(editor.isDimmed(0));
    // Only the characters are compared with the start: runs that had no colour now carry an
    // explicit one, so the attributes differ.
    EXPECT_EQ(editor.storage().string(), before.string());
}

TEST(FocusMode, LeavesEmptyTextsAndForeignStashesAlone)
{
    {
        Editor editor("");
        // The log spans apply, update and clear, so none of the three may report an edit on an
        // empty text, not even an empty one.
        EditLog log(editor.storage());
        FocusModeController focus;
        focus.apply(editor.view);
        focus.update(editor.view);
        focus.clear(editor.view);
        EXPECT_TRUE(log.edits.empty());
    }
    Editor editor("ab\ncd");
    // The foreign value sits on offset 0, outside the caret's line, where dimming would otherwise
    // apply. Offset 1 of the same line is dimmed normally and must be restored by clear.
    editor.storage().addAttribute({0, 1}, stashKey(), QStringLiteral("not a colour"));
    editor.view.setSelectedRange({4, 0});
    FocusModeController focus;
    focus.apply(editor.view);
    EXPECT_FALSE(editor.at(0).color) << "a run stashed with something else is not dimmed again";
    EXPECT_EQ(editor.at(0).custom.at(stashKey()), QVariant(QStringLiteral("not a colour")));
    focus.clear(editor.view);
    EXPECT_EQ(editor.at(0).custom.at(stashKey()), QVariant(QStringLiteral("not a colour")));
    EXPECT_FALSE(editor.isDimmed(1));
}

// A caret move costs the two lines it concerns, not the document.
TEST(FocusMode, CaretMoveTouchesOnlyTheOldAndNewLines)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1 with some words\n").arg(i, 3, 10, QChar(u'0'));
    Editor editor(text);
    // The zero-padded number makes the lines equally long, 24 characters and an LF, so line n
    // starts at 25 * n.
    const qsizetype lineLength = text.indexOf(u'\n') + 1;
    editor.view.setSelectedRange({lineLength * 100 + 2, 0});
    FocusModeController focus;
    // This first pass dims the document before a log exists, so the moves below measure only what
    // follows it.
    focus.update(editor.view);

    struct Move {
        const char* name;
        qsizetype toLine;
    };
    const std::vector<Move> moves = {{"down one line", 101}, {"far up", 3}, {"within the line", 3}, {"to the end", 200}};
    qsizetype fromLine = 100;
    for (const Move& move : moves) {
        editor.view.setSelectedRange({lineLength * move.toLine + (move.toLine == 200 ? 0 : 5), 0});
        EditLog log(editor.storage());
        focus.update(editor.view);
        const TextRange span = log.span();
        const TextRange oldLine{lineLength * fromLine, lineLength};
        const TextRange newLine = FocusModeController::caretLine(text, editor.view.selectedRange().location);
        for (const TextStorageEdit& edit : log.edits) {
            const auto inside = [&](TextRange line) { return edit.range.location >= line.location && edit.range.end() <= line.end(); };
            const TextRange adjacent{std::min(oldLine.location, newLine.location), oldLine.length + newLine.length};
            const bool together = std::abs(oldLine.location - newLine.location) == lineLength;
            EXPECT_TRUE(inside(oldLine) || inside(newLine) || (together && inside(adjacent))) << move.name << ": wrote " << edit.range.location << "+" << edit.range.length;
        }
        // Staying on the same line leaves nothing to dim or restore, so no range may be written.
        if (move.toLine == fromLine) {
            EXPECT_EQ(span.length, 0) << move.name;
        }
        EXPECT_EQ(editor.lit(), newLine) << move.name;
        fromLine = move.toLine;
    }
}

// A restyle that changes one run rewrites that run alone, and focus mode re-dims only it.
TEST(FocusMode, RestyleRedimsOnlyWhatTheStylerWrote)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1 of the note\n").arg(i);
    Editor editor(text);
    // The base colour covers the whole text, so no run lacks a colour. Clearing can therefore
    // restore the attributes exactly, which the last check relies on.
    const QColor ink(40, 40, 40), link(0, 90, 200), changed(200, 0, 0);
    AttributedString styled(text, coloured(ink));
    for (qsizetype at = 0; at < text.size(); at += 40)
        styled.setAttributes({at, 4}, coloured(link));
    StyledDiff::apply(styled, editor.storage(), {}, true, false);
    editor.view.setSelectedRange({text.indexOf(QStringLiteral("line 30")), 0});
    FocusModeController focus;
    focus.update(editor.view);

    // The same styling again: nothing to write, the dimming stays.
    {
        // The storage now holds dimmed colours that differ from those in styled, yet the diff must
        // still see these runs as unchanged. Otherwise each restyle would rewrite the dimmed text.
        EditLog log(editor.storage());
        editor.storage().beginEditing();
        StyledDiff::apply(styled, editor.storage(), {}, true, false);
        editor.storage().endEditing();
        EXPECT_TRUE(log.edits.empty()) << "rewrote " << log.span().location << "+" << log.span().length;
    }
    // One run restyled far from the caret.
    const TextRange restyled{text.indexOf(QStringLiteral("line 50")), 6};
    styled.setAttributes(restyled, coloured(changed));
    // One log covers both the styler's write and the dimming that follows, so the bounds checked
    // below hold for the two together.
    EditLog log(editor.storage());
    editor.storage().beginEditing();
    StyledDiff::apply(styled, editor.storage(), {}, true, false);
    editor.storage().endEditing();
    focus.update(editor.view);
    ASSERT_FALSE(log.edits.empty());
    for (const TextStorageEdit& edit : log.edits) {
        EXPECT_GE(edit.range.location, restyled.location);
        EXPECT_LE(edit.range.end(), restyled.end());
    }
    EXPECT_EQ(editor.at(restyled.location).color, dimmedColour(changed));
    EXPECT_EQ(editor.at(restyled.location).custom.at(stashKey()), QVariant(changed));
    focus.clear(editor.view);
    EXPECT_EQ(editor.storage().attributedString(), styled) << "clearing gives the styler's text back";
}

// The pass that costs what changed gives what the whole-document pass gives, over random texts,
// caret moves, typing, deletions and restyled runs.
TEST(FocusMode, UpdateMatchesTheFullPassOverRandomEdits)
{
    // The fixed seed repeats the same sequence on each run with a given standard library, so the
    // round and step in a failure message can be reached again.
    std::mt19937 random(38);
    // Both ends are included, so pick(0, length) can also put the caret at the very end of the
    // text.
    const auto pick = [&](qsizetype from, qsizetype to) { return std::uniform_int_distribution<qsizetype>(from, to)(random); };
    const std::vector<std::optional<QColor>> palette = {std::nullopt, QColor(200, 0, 0), QColor(0, 0, 200, 100), QColor(20, 20, 20)};
    const std::vector<QString> typed = {"x", "\n", "ab\ncd", "\n\n", " word "};
    for (int round = 0; round < 30; ++round) {
        QString text;
        const qsizetype lines = pick(0, 12);
        for (qsizetype i = 0; i < lines; ++i)
            text += QString(pick(0, 9), QChar(static_cast<char16_t>(u'a' + i % 26))) + (pick(0, 5) ? "\n" : "");
        Editor editor(text);
        // The reference editor. At each step it receives a copy of the edited text with its
        // current attributes, stale dimming included, and gets the full pass, so both passes start
        // from the same state.
        Editor expected("");
        const auto paint = [&](TextRange range) {
            const auto& colour = palette[static_cast<std::size_t>(pick(0, 3))];
            editor.storage().setAttributes(range, colour ? coloured(*colour) : TextAttributes{});
        };
        for (qsizetype at = 0; at < editor.storage().length(); at += 3)
            paint({at, std::min<qsizetype>(3, editor.storage().length() - at)});
        // One controller lives through all the steps of a round, so whatever it remembers between
        // updates has to survive typing, deletions and restyling.
        FocusModeController focus, full;
        for (int step = 0; step < 40; ++step) {
            const qsizetype length = editor.storage().length();
            switch (pick(0, 3)) {
            case 0:
                editor.view.setSelectedRange({pick(0, length), 0});
                break;
            case 1:
                editor.view.setSelectedRange({pick(0, length), 0});
                editor.view.insertText(typed[static_cast<std::size_t>(pick(0, 4))]);
                break;
            case 2: {
                const qsizetype from = pick(0, length);
                editor.view.setSelectedRange({from, pick(0, length - from)});
                editor.view.insertText(QString());
                break;
            }
            default: { // a restyled run: the styler replaces a run's attributes, stash and all
                const qsizetype from = pick(0, length);
                // At the end of the text there is no run to paint, and pick(1, 0) would break the
                // distribution's requirement that the lower bound not exceed the upper.
                if (from < length)
                    paint({from, pick(1, length - from)});
                break;
            }
            }
            expected.storage().replaceCharacters({0, expected.storage().length()}, editor.storage().attributedString());
            // The selection follows the replacement because its offsets refer to the new text.
            expected.view.setSelectedRange(editor.view.selectedRange());
            full.apply(expected.view);
            focus.update(editor.view);
            ASSERT_EQ(editor.storage().attributedString(), expected.storage().attributedString())
                << "round " << round << " step " << step << " text " << editor.storage().string().toStdString();
        }
    }
}

TEST(Typewriter, CentresTheCaretLineWithinTheScrollRange)
{
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    Editor editor(text, QSize(300, 200));
    editor.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.view));
    // Scrolls to 0 first, so each result depends on the caret alone and not on the previous scroll
    // position.
    const auto scrollFor = [&](qsizetype caret) {
        editor.view.setSelectedRange({caret, 0});
        editor.view.verticalScrollBar()->setValue(0);
        TypewriterController::centerCaretLine(editor.view);
        return editor.view.verticalScrollBar()->value();
    };
    const double visible = editor.view.viewport()->height();

    EXPECT_EQ(scrollFor(0), 0) << "near the top it stays at 0";
    const qsizetype middle = text.indexOf(QStringLiteral("line 60"));
    editor.view.setSelectedRange({middle, 0});
    const double lineMid = *TypewriterController::caretLineMidY(editor.view);
    // The middle is measured in the text container, so the container's origin is added before half
    // the visible height is taken off. With a middle of 1000, an origin of 10 and 200 visible, the
    // value is 910.
    EXPECT_EQ(scrollFor(middle), std::lround(lineMid + editor.view.textContainerOrigin().y() - visible / 2));
    const int bottom = scrollFor(text.size() - 3);
    EXPECT_EQ(bottom, std::lround(std::max(0.0, editor.view.frameSize().height() - visible))) << "stops at frame - visible";

    Editor shortText("one\ntwo", QSize(300, 200));
    shortText.view.show();
    shortText.view.setSelectedRange({5, 0});
    TypewriterController::centerCaretLine(shortText.view);
    EXPECT_EQ(shortText.view.verticalScrollBar()->value(), 0) << "a text shorter than the view stays at 0";
}

TEST(Typewriter, CaretLineMiddle)
{
    Editor editor("first\nsecond line\n", QSize(300, 200));
    TextLayoutManager& layout = editor.view.layoutManager();
    struct Case {
        const char* name;
        qsizetype caret;
        std::function<double()> expected;
    };
    // Line bounds are relative to their fragment, hence the added top. Taking the front line is
    // enough where the paragraph fills a single line.
    const auto lineMid = [&](qsizetype offset) {
        TextLayoutFragment* f = layout.layoutFragmentForOffset(offset);
        return f->frame().top() + f->lineFragments().front().typographicBounds.center().y();
    };
    // The text is 18 units long with its final LF at 17. Caret 18 has no fragment of its own, so
    // its position is derived from the fragment that holds 17. The expected values are functions,
    // evaluated only after the caret is set.
    const std::vector<Case> cases = {
        {"first line", 2, [&] { return lineMid(0); }},
        {"end of a line before its LF", 5, [&] { return lineMid(0); }},
        {"second line", 8, [&] { return lineMid(8); }},
        {"after the final LF: half a line below its fragment",
            18, [&] {
                TextLayoutFragment* f = layout.layoutFragmentForOffset(17);
                return f->frame().bottom() + f->lineFragments().back().typographicBounds.height() / 2;
            }},
    };
    for (const Case& c : cases) {
        editor.view.setSelectedRange({c.caret, 0});
        const std::optional<double> y = TypewriterController::caretLineMidY(editor.view);
        ASSERT_TRUE(y) << c.name;
        EXPECT_DOUBLE_EQ(*y, c.expected()) << c.name;
    }

    Editor empty("");
    // Without a middle there is no target, so centring must leave the scroll bar where it is.
    EXPECT_FALSE(TypewriterController::caretLineMidY(empty.view)) << "no fragment at 0: no scroll";
    empty.view.verticalScrollBar()->setValue(0);
    TypewriterController::centerCaretLine(empty.view);
    EXPECT_EQ(empty.view.verticalScrollBar()->value(), 0);
}
