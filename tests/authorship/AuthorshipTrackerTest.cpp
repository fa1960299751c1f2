/*
 * Attaches a tracker to a live text view and checks that runs, length, fingerprint and history
 * keep up with typing, undo, suspension and edits that do not fit. start() sets the text first and
 * creates the tracker afterwards; type() then edits through the view, and the tracker learns of it
 * by observing the text. Tests steer who gets the new characters through the pending attribution,
 * the writing tools callback or the suspension count.
 */
#include "authorship/AuthorshipTracker.h"

#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <memory>

namespace zav {
namespace {

const Author writer{Author::Kind::ai, QString("Writer"), std::nullopt};

AuthorRun trackedRun(std::int64_t location, std::int64_t length, const Author& author) { return {{location, length}, author}; }

struct TrackerFixture : ::testing::Test {
    void start(const QString& text, std::vector<AuthorRun> runs)
    {
        view.setPlainText(text);
        // Leaves the undo stack empty, so undo() in a test reaches only what type() did.
        view.undoManager().removeAllActions();
        tracker = std::make_unique<AuthorshipTracker>(Authorship(std::move(runs)), view,
                                                      [this](const Authorship&) { ++changes; });
    }
    void type(qsizetype at, const QString& text)
    {
        // Makes each call an undo step of its own; the undo test calls undo() once per typed piece
        // and would otherwise take back several at once.
        view.breakUndoCoalescing();
        view.setSelectedRange({at, 0});
        view.insertText(text);
    }
    const std::vector<AuthorRun>& runs() const { return tracker->authorship().runs(); }

    // Declared before the tracker, so the tracker is destroyed first, while the view it observes
    // still exists.
    TextView view;
    std::unique_ptr<AuthorshipTracker> tracker;
    int changes = 0;
};

TEST_F(TrackerFixture, startsWithOneSnapshotOfTheText)
{
    start("good day", {trackedRun(0, 8, writer)});
    EXPECT_EQ(tracker->length(), 8);
    ASSERT_EQ(tracker->history().size(), 1u);
    EXPECT_EQ(tracker->history().front().length, 8);
    EXPECT_EQ(tracker->fingerprint(), TextFingerprint::compute(u"good day"));
}

TEST_F(TrackerFixture, attributesByPendingAttributionThenWritingToolsThenOwner)
{
    start("good day", {trackedRun(0, 8, writer)});
    type(2, "x"); // the owner takes the whole AI word over
    EXPECT_EQ(runs(), (std::vector{trackedRun(5, 4, writer)}));
    EXPECT_EQ(changes, 1);

    bool rewriting = true;
    tracker->setWritingToolsActive([&] { return rewriting; });
    type(0, "ab");
    EXPECT_EQ(tracker->authorship().author(0), AuthorshipTracker::writingToolsAuthor());
    EXPECT_EQ(AuthorshipTracker::writingToolsAuthor().name, "Apple Intelligence");

    {
        // The editor's own change takes its neighbours' author, even while the tools rewrite.
        InheritingAttributionScope scope(tracker.get());
        type(1, "c");
        EXPECT_EQ(tracker->authorship().author(1), AuthorshipTracker::writingToolsAuthor());
    }
    // Leaving the scope must clear the pending attribution, or later typing would go on
    // inheriting.
    EXPECT_FALSE(tracker->attribution().has_value());
    rewriting = false;
    tracker->setAttribution(Authorship::Attribution(writer));
    type(0, "z");
    EXPECT_EQ(tracker->authorship().author(0), writer);
}

TEST_F(TrackerFixture, attributeOnlyEditsTouchNothing)
{
    start("good day", {trackedRun(0, 8, writer)});
    // Changes a colour but no characters, so it must neither count as a change nor add a snapshot.
    view.textStorage().addAttribute({0, 4}, AttributeName::foregroundColor, QColor(Qt::red));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tracker->history().size(), 1u);
    EXPECT_EQ(runs(), (std::vector{trackedRun(0, 8, writer)}));
}

TEST_F(TrackerFixture, suspendedEditsAreFollowedButNotAttributed)
{
    start("good day", {trackedRun(5, 3, writer)});
    tracker->setSuspensions(1);
    type(0, "very ");
    // Attributed, the 5 inserted units would have moved the run to {10, 3}; while suspended it
    // stays at 5, though the length goes from 8 to 13.
    EXPECT_EQ(runs(), (std::vector{trackedRun(5, 3, writer)}));
    EXPECT_EQ(tracker->length(), 13);
    EXPECT_EQ(tracker->fingerprint(), TextFingerprint::compute(u"very good day"));
    EXPECT_EQ(changes, 0);
    tracker->setSuspensions(0);
    tracker->setAttribution(Authorship::Attribution(writer));
    type(13, "!");
    EXPECT_EQ(runs(), (std::vector{trackedRun(5, 3, writer), trackedRun(13, 1, writer)}));
}

// Undo and redo bring the exact authorship of a held state back, not the inherited guess; once
// the state has left the 200 kept, the inherited result stays.
TEST_F(TrackerFixture, undoRestoresHeldStates)
{
    // The start, the x and the k's make 12 states in the first case, all still held, so the last
    // undo restores {0, 8}. In the second they make 202 and the first is gone: removing x from
    // "goxod day" only shifts {5, 4} to {4, 4}, and "good" stays without an author.
    struct Case {
        int typedAfter;
        std::vector<AuthorRun> afterUndoingAll;
    } cases[] = {
        {10, {trackedRun(0, 8, writer)}},
        {200, {trackedRun(4, 4, writer)}},
    };
    for (const Case& c : cases) {
        start("good day", {trackedRun(0, 8, writer)});
        type(2, "x");
        // Copied, because runs() returns a reference into the tracker, whose runs change with the
        // edits below.
        const std::vector<AuthorRun> afterX = runs();
        for (int i = 0; i < c.typedAfter; ++i)
            type(0, "k");
        for (int i = 0; i < c.typedAfter; ++i)
            view.undo();
        EXPECT_EQ(view.string(), "goxod day");
        if (c.typedAfter < 100) {
            EXPECT_EQ(runs(), afterX);
        }
        view.undo();
        EXPECT_EQ(view.string(), "good day");
        EXPECT_EQ(runs(), c.afterUndoingAll) << c.typedAfter;
        EXPECT_LE(tracker->history().size(), AuthorshipTracker::historyLimit);
        view.redo();
        EXPECT_EQ(runs(), afterX) << c.typedAfter;
    }
}

TEST_F(TrackerFixture, anEditThatDoesNotFitTheFollowedTextResynchronises)
{
    start("good day", {trackedRun(0, 8, writer)});
    type(8, "!");
    ASSERT_EQ(tracker->history().size(), 2u);
    changes = 0;
    // A reported edit reaching past the text: the runs stay, the history starts over.
    view.textStorage().edited(EditedCharacters, {6, 50}, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(runs(), (std::vector{trackedRun(0, 8, writer)}));
    EXPECT_EQ(tracker->history().size(), 1u);
    EXPECT_EQ(tracker->fingerprint(), TextFingerprint::compute(u"good day!"));
}

TEST_F(TrackerFixture, aTrackerDestroyedFirstLeavesNoObserverBehind)
{
    start("good day", {});
    tracker.reset();
    type(0, "x"); // would reach the freed tracker if its observer stayed
    EXPECT_EQ(view.string(), "xgood day");
}

} // namespace
} // namespace zav
