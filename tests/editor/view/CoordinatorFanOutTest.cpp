/*
 * Drives a real text view through CoordinatorFixture and checks what the coordinator does with
 * each key, caret move, composition or edit made by code. Most tests load a text, take a baseline
 * of counters or revisions, act once and compare, because restyle counts belong to the whole
 * process. The two cache tests at the end check the fence records that the coordinator keeps
 * between edits.
 */
#include "CoordinatorFixture.h"

#include "authorship/AuthorshipTracker.h"
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueList.h"

#include <QInputMethodEvent>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;
using MarkdownEditorView::Coordinator;

namespace {

// A checker limited to the filler category, with the shipped list for whatever language it asks
// for and a final callback that does nothing.
std::unique_ptr<CritiqueChecker> englishChecker()
{
    CritiqueSetup setup;
    setup.categories = {CritiqueCategory::filler};
    return std::make_unique<CritiqueChecker>(setup, [](const QString& language) { return CritiqueList::shipped(language); },
        60.0, [] {});
}

} // namespace

TEST(CoordinatorFanOut, AKeystrokeWritesTheBindingAndTakesTheEditPath)
{
    CoordinatorFixture editor;
    QString text = QStringLiteral("# Title\n\nHello *world*\n\n");
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("Paragraph %1 with `code` here.\n\n").arg(i);
    // Offset 14 is the end of "Hello": the title and its two line feeds take 9 characters, the
    // word 5. The "!" therefore lands before the space.
    editor.load(text, 14);
    const qint64 restyles = CoordinatorFixture::restyles();
    const qint64 fullPasses = editor.coordinator.styler.fullPasses();
    const qint64 revision = editor.coordinator.textRevision;
    editor.type(QStringLiteral("!"));
    EXPECT_EQ(editor.bound, text.insert(14, u'!'));
    EXPECT_EQ(editor.bindingWrites, 1);
    EXPECT_EQ(editor.coordinator.textRevision, revision + 1);
    // One more restyle but no more full passes: together these two counts show that the key was
    // styled as an edit and not by starting over.
    EXPECT_EQ(CoordinatorFixture::restyles(), restyles + 1);
    EXPECT_EQ(editor.coordinator.styler.fullPasses(), fullPasses);
    // The styled and the pushed revision both have to catch up with the text within the key event;
    // the queue has not been run by hand here.
    EXPECT_EQ(editor.coordinator.styler.lastStyledRevision(), editor.coordinator.textRevision);
    EXPECT_EQ(editor.coordinator.pushedRevision, editor.coordinator.textRevision);
}

// A text shared with a reader cannot be edited in place: any share the coordinator kept between
// keys made the storage copy the whole note on the next one. Wired as the editor's program wires
// it (an owner that keeps no copy, the authorship tracker, the critique), in a paragraph, a code
// block and a quote, through catch-up and a caret move.
TEST(CoordinatorFanOut, AKeystrokeLeavesTheStoragesTextUnshared)
{
    QString text = QStringLiteral("# Notes\n\nSome prose here.\n\n```c\n");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("int x%1 = f(%1);\n").arg(i);
    text += QStringLiteral("```\n\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("> quoted line %1\n").arg(i);
    text += QStringLiteral("\nThe end.\n");
    // Each offset lies inside its kind of block. indexOf gives the first match, so "int x3" finds
    // the line for 3 and not the one for 30.
    const struct {
        const char* name;
        qsizetype at;
    } rows[] = {
        {"a paragraph", text.indexOf(u"prose") + 2},
        {"a code block", text.indexOf(u"int x3") + 4},
        {"a quote", text.indexOf(u"quoted line 5") + 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorFixture editor;
        Coordinator& c = editor.coordinator;
        // Replaces the fixture's setter, whose copy into bound would itself share the text and
        // make isDetached() false.
        c.text.set = [](const QString&) {};
        // The coordinator owns the tracker; the view gets a bare pointer to it.
        c.authorshipTracker = std::make_unique<AuthorshipTracker>(Authorship(), editor.view);
        editor.view.authorshipTracker = c.authorshipTracker.get();
        c.critiqueChecker = englishChecker();
        editor.load(text, row.at);
        // Guards the test's worth: without decorations, the text they might hold on to would go
        // unchecked.
        ASSERT_FALSE(c.blockDecorations.empty());
        // Held by reference and asked for string() anew at each check. A QString copy kept here
        // would be one more share and fail the test.
        const TextStorage& storage = editor.view.textStorage();

        editor.type(QStringLiteral("y"));
        EXPECT_TRUE(storage.string().isDetached()) << "after a key";
        // A share taken while handling the first key might show only once the next key edits the
        // text, hence a second one.
        editor.type(QStringLiteral("z"));
        EXPECT_TRUE(storage.string().isDetached()) << "after a second key";
        // Runs the deferred work, then lets the view paint, since either could take a share of the
        // text.
        editor.scheduler.runAll();
        editor.settle();
        EXPECT_TRUE(storage.string().isDetached()) << "after catch-up";
        editor.caret(row.at);
        EXPECT_TRUE(storage.string().isDetached()) << "after a caret move";
    }
}

// Between two passes the coordinator keeps only what the edits replaced: with the text now, it
// gives back the text of the last pass exactly, however the edits overlap.
TEST(CoordinatorFanOut, TheTextOfTheLastPassIsTheTextNowWithWhatTheEditsReplaced)
{
    const QString text = QStringLiteral("> one\n> two\n\nthree four\n\n```\ncode\n```\n");
    // Each range counts in the text as the edits before it left it. In the fourth case, "--"
    // replaces one character at 6, so the next edit's 14 characters from 2 stand for 13 of the
    // loaded text. In the third, "Z" replaces "c", the line feed and "d" of the new insertion, so
    // nothing loaded is lost.
    struct EditsCase {
        const char* name;
        std::vector<std::pair<TextRange, QString>> edits;
    } cases[] = {
        {"one insertion", {{{3, 0}, QStringLiteral("\n")}}},
        {"apart, the later first", {{{20, 3}, QStringLiteral("x")}, {{0, 2}, QString()}}},
        {"inside an earlier insertion", {{{6, 0}, QStringLiteral("abc\ndef")}, {{8, 3}, QStringLiteral("Z")}}},
        {"over an earlier edit and past it", {{{6, 1}, QStringLiteral("--")}, {{2, 14}, QStringLiteral("\n\n")}}},
        {"joined lines then typed", {{{12, 1}, QString()}, {{12, 0}, QStringLiteral("!")}, {{0, 0}, QStringLiteral(">")}}},
    };
    for (const EditsCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture editor;
        editor.load(text, 0);
        Coordinator& coordinator = editor.coordinator;
        // The load ended with a pass, so nothing is pending and the loaded text is what must be
        // rebuilt.
        ASSERT_FALSE(coordinator.publishedEdit);
        // Edits of the storage alone: no pass runs in between.
        for (const auto& [range, replacement] : c.edits)
            editor.view.textStorage().replaceCharacters(range, replacement);
        ASSERT_TRUE(coordinator.publishedEdit);
        ASSERT_TRUE(coordinator.publishedReplaced);
        const QString now = editor.view.string();
        const Coordinator::EarlierText earlier(now, *coordinator.publishedEdit, QStringView(*coordinator.publishedReplaced));
        QString rebuilt = now;
        // A single replacement has to undo all the edits. In the second case, changes at 0 and at
        // 20 to 22 need one span from 0 to 23 of the loaded text, including the untouched
        // characters between them.
        rebuilt.replace(earlier.edit.start, earlier.edit.newEnd - earlier.edit.start, *coordinator.publishedReplaced);
        EXPECT_EQ(rebuilt, text);
        EXPECT_EQ(earlier.size(), text.size());
        // Steps of 3 and 5 sample ranges before, across and after the edit, empty ones included.
        // The line feeds must match those of the loaded text, although EarlierText is given just
        // the present text and the replaced part.
        for (qsizetype from = 0; from <= text.size(); from += 3)
            for (qsizetype length = 0; from + length <= text.size(); length += 5)
                ASSERT_EQ(earlier.lineFeeds({from, length}), QStringView(text).sliced(from, length).count(u'\n'))
                    << from << " " << length;
    }
}

TEST(CoordinatorFanOut, EveryCaretMoveReachesTheStyler)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("- *s*\n"), 0);
    // Between the opening star and the "s", so the caret enters the emphasis without any edit.
    editor.caret(3);
    EXPECT_EQ(editor.coordinator.styler.lastCursorPosition(), 3);
}

TEST(CoordinatorFanOut, UpdatingFromCodeSilencesEverything)
{
    CoordinatorFixture editor;
    editor.coordinator.critiqueChecker = englishChecker();
    int reports = 0;
    // Set before the load, so the zero expected below also covers the fixture's own selection
    // change.
    editor.coordinator.onSelectionChange = [&](const QString&) { ++reports; };
    editor.load(QStringLiteral("Some text\n"), 4);
    const qint64 restyles = CoordinatorFixture::restyles();
    // Stays on over both the insertion and the selection, as each would otherwise reach the
    // binding, the styler or the selection report.
    editor.coordinator.isUpdatingFromCode = true;
    editor.view.insertText(QStringLiteral("more "), TextRange{0, 0});
    editor.caret(2, 3);
    editor.coordinator.isUpdatingFromCode = false;
    EXPECT_EQ(editor.bindingWrites, 0);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(CoordinatorFixture::restyles(), restyles);
    EXPECT_FALSE(editor.coordinator.critiqueChecker->typedWord());
    // The load emptied the queue, so this shows that the silenced edit did not even defer work.
    EXPECT_TRUE(editor.scheduler.queue.empty());
}

TEST(CoordinatorFanOut, MarkedTextWritesTheBindingButDoesNotRestyle)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("ab\n"), 2);
    editor.view.setFocus();
    const qint64 restyles = CoordinatorFixture::restyles();
    // "ka" is preedit text: it stands in the view and in the binding while composing, but is not
    // yet committed.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(&editor.view, &composing);
    ASSERT_TRUE(editor.view.hasMarkedText());
    EXPECT_EQ(editor.bound, QStringLiteral("abka\n"));
    EXPECT_EQ(CoordinatorFixture::restyles(), restyles);
    // This event has no preedit text, so it ends the composition: the committed character takes
    // the place of "ka" at offset 2.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(&editor.view, &commit);
    EXPECT_EQ(editor.bound, QStringLiteral("abか\n"));
    // The commit, unlike the composing step, is styled at once.
    EXPECT_EQ(editor.coordinator.styler.lastStyledRevision(), editor.coordinator.textRevision);
}

TEST(CoordinatorFanOut, TheSelectionReportGivesTheSubstringThenEmptyOnce)
{
    CoordinatorFixture editor;
    std::vector<QString> reports;
    editor.coordinator.onSelectionChange = [&](const QString& selected) { reports.push_back(selected); };
    editor.load(QStringLiteral("Hello world\n"), 0);
    // The steps build on each other. The caret at 3 follows a selection and reports one empty
    // string; the caret at 4 follows a caret and reports nothing. Selecting again makes the next
    // empty report due.
    const struct {
        TextRange selection;
        std::vector<QString> reported;
    } steps[] = {
        {{6, 5}, {QStringLiteral("world")}},
        {{3, 0}, {QString()}},
        {{4, 0}, {}},
        {{0, 5}, {QStringLiteral("Hello")}},
        {{1, 0}, {QString()}},
    };
    for (const auto& step : steps) {
        // Cleared before each move, so a step sees its own reports and not those of earlier ones.
        reports.clear();
        editor.caret(step.selection.location, step.selection.length);
        EXPECT_EQ(reports, step.reported) << step.selection.location;
    }
}

TEST(CoordinatorFanOut, OwnEditsLeaveTheCheckersTypedWordAlone)
{
    CoordinatorFixture editor;
    editor.coordinator.critiqueChecker = englishChecker();
    editor.load(QStringLiteral("Some words\n"), 4);
    // Typed after "Some", so the checker has a typed word to remember before the coordinator's own
    // edit begins.
    editor.type(QStringLiteral("x"));
    const std::optional<TextRange> typed = editor.coordinator.critiqueChecker->typedWord();
    ASSERT_TRUE(typed);
    {
        // Marks the edits as the coordinator's own until the closing brace, so the block's extent
        // matters.
        const Coordinator::OwnEdit own(editor.coordinator);
        // Goes in before the final line feed and after the typed word, so the remembered range
        // needs no shift and can be compared as it stands.
        editor.view.insertText(QStringLiteral(" end"), TextRange{editor.view.string().size() - 1, 0});
        editor.view.setSelectedRange({editor.view.string().size() - 2, 0});
    }
    EXPECT_EQ(editor.coordinator.critiqueChecker->typedWord(), typed);
}

TEST(CoordinatorFanOut, TooltipsAndSpellingStayOutOfInternalLinksAndCode)
{
    CoordinatorFixture editor;
    // "between" sits after one closing marker and before the next opening one, so pairing the
    // markers wrongly would count it as code.
    const QString text = QStringLiteral("Prose\n\n```\ncode\n```\n\nbetween\n\n```\nmore\n```\n");
    editor.load(text, 0);
    Coordinator& c = editor.coordinator;
    EXPECT_EQ(c.willDisplayToolTip(QStringLiteral("zav-wiki://x/Note"), 0), std::nullopt);
    EXPECT_EQ(c.willDisplayToolTip(QStringLiteral("https://example.com"), 0), QStringLiteral("https://example.com"));
    const qsizetype code = text.indexOf(u"code");
    const qsizetype between = text.indexOf(u"between");
    // Code clears the state from 1 to 0. Prose passes it through, so 1 stays 1 and 0 stays 0.
    EXPECT_EQ(c.shouldSetSpellingState(1, {code, 4}), 0);
    EXPECT_EQ(c.shouldSetSpellingState(1, {between, 7}), 1);
    EXPECT_EQ(c.shouldSetSpellingState(0, {between, 7}), 0);
}

TEST(CoordinatorFanOut, NeverFlagRecordsThePhraseOnceAndTellsTheOwnerEachTime)
{
    CoordinatorFixture editor;
    editor.coordinator.critiqueChecker = englishChecker();
    std::vector<QString> told;
    editor.coordinator.onNeverFlag = [&](const QString& phrase) { told.push_back(phrase); };
    const CritiqueFlag flag{{0, 4}, CritiqueCategory::filler, QStringLiteral("very"), 1};
    editor.coordinator.neverFlag(QVariant::fromValue(flag));
    editor.coordinator.neverFlag(QVariant::fromValue(flag));
    // The variant holds a string and not a CritiqueFlag: it records nothing and tells no one.
    editor.coordinator.neverFlag(QVariant(QStringLiteral("not a flag")));
    // The coordinator and the checker each have a setup, and both must list the phrase, once,
    // after two calls.
    EXPECT_EQ(editor.coordinator.critiqueSetup.ignored, QStringList{QStringLiteral("very")});
    EXPECT_EQ(editor.coordinator.critiqueChecker->setup().ignored, QStringList{QStringLiteral("very")});
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("very"), QStringLiteral("very")}));
}

TEST(CoordinatorCaches, TextAndFencesAreComputedOncePerRevision)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("Intro\n\n```js\nlet a = 1;\n```\n\nEnd\n");
    editor.load(text, 0);
    Coordinator& c = editor.coordinator;
    // The text is the storage's own, shared: nothing is copied. A planted answer at the current
    // revision is what the fence cache gives: nothing is recomputed.
    EXPECT_EQ(c.currentText().constData(), editor.view.string().constData());
    // Scanned directly from the text, apart from the cache, to give the true fences to compare
    // with.
    const std::vector<MarkdownFormatting::CodeFence> fences = MarkdownFormatting::codeFences(text);
    ASSERT_EQ(fences.size(), 1u);
    MarkdownFormatting::CodeFence planted = fences.front();
    // A language that the text does not contain: seeing it later proves that the answer came from
    // the cache, while "js" means a new scan.
    planted.language = QStringLiteral("planted");
    c.fenceCache = Coordinator::FenceCache{c.textRevision, CodeFenceIndex({planted})};
    EXPECT_EQ(c.codeFences().front().language, QStringLiteral("planted"));

    // An edit outside any fence marker updates the cached fences instead of scanning again.
    editor.view.insertText(QStringLiteral("x"), TextRange{text.indexOf(u"let"), 0});
    EXPECT_EQ(c.currentText(), editor.view.string());
    ASSERT_EQ(c.codeFences().size(), 1u);
    EXPECT_EQ(c.codeFences().front().language, QStringLiteral("planted"));
    // The "x" went in before "let", inside the fence, so the kept content range grows by one.
    EXPECT_EQ(c.codeFences().front().contentRange.length, fences.front().contentRange.length + 1);

    // A typed fence marker rescans the text.
    editor.view.insertText(QStringLiteral("\n```\n"), TextRange{editor.view.string().indexOf(u"End"), 0});
    const std::vector<MarkdownFormatting::CodeFence> rescanned = c.codeFences();
    EXPECT_EQ(rescanned, MarkdownFormatting::codeFences(editor.view.string()));
    // The planted name is gone, which shows that the marker made the cache start over.
    EXPECT_EQ(rescanned.front().language, QStringLiteral("js"));
}

TEST(CoordinatorCaches, TheEndOfAnUnclosedFenceAtTheEndCountsAsCode)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("a\n```\ncode");
    editor.load(text, 0);
    // Offset 2 is the opening marker, which is not code. The text's end, offset 10, is code
    // because no closing marker comes before it.
    const struct {
        qsizetype location;
        bool inCode;
    } rows[] = {{0, false}, {text.indexOf(u"code"), true}, {text.size(), true}, {2, false}};
    for (const auto& row : rows)
        EXPECT_EQ(editor.coordinator.isInCode(row.location), row.inCode) << row.location;
}
