/*
 * Tests how the coordinator holds the scroll position while layout above the viewport changes, and
 * how it finishes work it has put off. The scroll tests lay out and scroll a long note, grow its
 * first paragraph inside an anchored operation and compare the scroll offset before and after. The
 * deferred-work tests queue invalidations or catch-up styling on a hand-run scheduler, so they
 * choose when a queued turn runs and can look at the state in between.
 */
#include "CoordinatorFixture.h"

#include "critique/CritiqueLayoutFragment.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;
using MarkdownEditorView::Coordinator;

namespace {

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Line %1 of a long note.\n\n").arg(i);
    return text;
}

// A first paragraph that the test makes taller by a fraction of a point.
struct GrowingFirstParagraph {
    double extra = 0;
};

class GrowingFragment : public CritiqueLayoutFragment {
public:
    GrowingFragment(const TextLayoutManager* manager, double extra)
        : CritiqueLayoutFragment(manager)
        , extra_(extra)
    {
    }
    // The base layout has to run first, because the extra height is added to the frame it leaves
    // behind.
    void layout(const TextLayoutContext& context) override
    {
        CritiqueLayoutFragment::layout(context);
        setSize(QSizeF(frame().width(), frame().height() + extra_));
    }

private:
    double extra_;
};

// An editor scrolled well into a long note, whose first paragraph grows on demand.
struct ScrolledEditor : CoordinatorFixture {
    GrowingFirstParagraph growth;

    ScrolledEditor()
    {
        load(lines(300), 0);
        // The factory reads `growth.extra` when it builds a fragment, so a new value shows only
        // after paragraph 0 has been invalidated and laid out again. It captures `this`, so the
        // editor must stay where it was constructed.
        view.layoutManager().setFragmentFactory([this](TextRange paragraph) -> std::unique_ptr<TextLayoutFragment> {
            if (paragraph.location == 0)
                return std::make_unique<GrowingFragment>(&view.layoutManager(), growth.extra);
            return std::make_unique<CritiqueLayoutFragment>(&view.layoutManager());
        });
        // Laying out the whole text first gives the document its full height, so the scroll bar
        // can reach 2000.
        view.layoutManager().ensureLayout(TextRange{0, view.string().size()});
        view.verticalScrollBar()->setValue(2000);
        settle();
        scheduler.runAll();
    }

    // Grows the first paragraph by `extra` inside an anchored operation; `editAt` also edits the
    // storage's attributes there.
    void grow(double extra, std::optional<qsizetype> editAt)
    {
        coordinator.preservingScroll([&] {
            growth.extra = extra;
            if (editAt) {
                view.textStorage().beginEditing();
                // An attribute edit with a length change of 0: the storage reports a place that
                // was edited while the characters and their offsets stay the same.
                view.textStorage().edited(EditedAttributes, {*editAt, 1}, 0);
                view.textStorage().endEditing();
            }
            view.layoutManager().invalidateLayout({0, 1});
            // Laid out again before the closure returns, so the new height is already in place
            // when `preservingScroll` finishes.
            view.layoutManager().ensureLayout(TextRange{0, 0});
        });
    }
};

} // namespace

TEST(CoordinatorScrollAnchoring, TheTextUnderTheViewportStaysPut)
{
    const struct {
        const char* name;
        double extra;
        bool editAbove; // else the edit lies below the viewport
        int scrolledBy;
    } rows[] = {
        {"half a point is ignored", 0.5, true, 0},
        {"three points are corrected exactly", 3, true, 3},
        {"forty points are corrected exactly", 40, true, 40},
        {"an edit below the viewport corrects nothing", 40, false, 0},
    };
    for (const auto& row : rows) {
        // A new editor for each row, since the growth and scroll offset of one row would otherwise
        // carry into the next.
        ScrolledEditor editor;
        const int before = editor.scrollY();
        // The text ends in two line feeds, so size - 2 is the first of them: a one-character range
        // there stays inside the text and lies far below the viewport.
        editor.grow(row.extra, row.editAbove ? std::optional<qsizetype>(0) : std::optional<qsizetype>(editor.view.string().size() - 2));
        EXPECT_EQ(editor.scrollY() - before, row.scrolledBy) << row.name;
    }
}

TEST(CoordinatorScrollAnchoring, AnOperationThatEditsNothingLeavesTheScrollAlone)
{
    ScrolledEditor editor;
    const int before = editor.scrollY();
    editor.grow(40, std::nullopt);
    EXPECT_EQ(editor.scrollY(), before);
}

TEST(CoordinatorScrollAnchoring, WithoutAStorageObserverTheCorrectionAlwaysRuns)
{
    ScrolledEditor editor;
    // With the observer gone, the same growth without an edit that moved nothing in the test above
    // must now scroll by 40.
    editor.coordinator.storageObserver.reset();
    const int before = editor.scrollY();
    editor.grow(40, std::nullopt);
    EXPECT_EQ(editor.scrollY() - before, 40);
}

// A change far from the viewport waits in the offscreen list; scrolling to it lays it out.
TEST(CoordinatorScrollAnchoring, ScrollingToAChangeLeftForLaterLaysItOut)
{
    CoordinatorFixture editor;
    editor.load(lines(600), 0);
    TextLayoutManager& layout = editor.view.layoutManager();
    const qsizetype far = editor.view.string().indexOf(QStringLiteral("Line 500 "));
    layout.ensureLayout(TextRange{far, 1});
    const qsizetype farParagraph = layout.paragraphIndexForOffset(far);
    ASSERT_TRUE(layout.isLaidOut(farParagraph));

    editor.coordinator.scheduleInvalidation({{far, 1}}, true);
    editor.scheduler.runAll();
    EXPECT_EQ(editor.coordinator.offscreenPreviewAnchors, (std::vector<TextRange>{{far, 1}}));
    EXPECT_TRUE(layout.isLaidOut(farParagraph));

    editor.view.scrollRangeToVisible({far, 1});
    // Cleared after the scroll, so a match in the log below means the paragraph was laid out anew
    // from here on.
    editor.fragmentLog.clear();
    editor.scheduler.runAll();
    layout.ensureLayout(TextRange{far, 1});
    EXPECT_TRUE(editor.coordinator.offscreenPreviewAnchors.empty());
    EXPECT_NE(std::find(editor.fragmentLog.begin(), editor.fragmentLog.end(), layout.paragraphRange(farParagraph)),
        editor.fragmentLog.end())
        << "the changed paragraph keeps its old layout";
}

TEST(CoordinatorCatchUp, OneTurnIsQueuedAtATimeAndThePaintersRepaintOnce)
{
    CoordinatorFixture editor;
    editor.coordinator.styler.viewportLimits = {2000, 500, 500};
    // Each reading of the clock is 5 ms later: a turn's budget runs out after a chunk or two,
    // however fast the machine.
    editor.coordinator.styler.clock = [now = std::chrono::nanoseconds(0)]() mutable {
        return now += std::chrono::milliseconds(5);
    };
    editor.coordinator.authorshipPainter.isEnabled = true;
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis*.\n\n").arg(i);
    editor.coordinator.isUpdatingFromCode = true;
    editor.view.setPlainText(text);
    editor.coordinator.isUpdatingFromCode = false;
    editor.coordinator.restyle(false);
    ASSERT_FALSE(editor.coordinator.styler.unstyled().empty());
    editor.settle();
    EXPECT_FALSE(editor.coordinator.authorshipPainter.isScheduled());

    int turns = 0;
    // A piece's writing may take several turns, and this clock makes every reading cost 5 ms:
    // a few hundred turns, never an endless run.
    while (!editor.coordinator.styler.unstyled().empty() && turns < 1000) {
        editor.coordinator.scheduleCatchUp();
        editor.coordinator.scheduleCatchUp();
        ASSERT_TRUE(editor.coordinator.catchUpScheduled);
        // Only the catch-up turn is queued (no invalidation: nothing is drawn differently).
        const std::size_t queued = editor.scheduler.queue.size();
        EXPECT_LE(queued, 2u);
        editor.scheduler.runQueued();
        ++turns;
        // While text is still unstyled the painter must stay idle; the turn that empties the list
        // is exempt, as it is the one that schedules the repaint.
        if (!editor.coordinator.styler.unstyled().empty()) {
            EXPECT_FALSE(editor.coordinator.authorshipPainter.isScheduled()) << "turn " << turns;
        }
    }
    // With a single turn the check between turns would never have run.
    EXPECT_GT(turns, 1);
    EXPECT_TRUE(editor.coordinator.styler.unstyled().empty());
    EXPECT_TRUE(editor.coordinator.authorshipPainter.isScheduled());
}

TEST(CoordinatorCatchUp, AQueuedTurnDoesNothingOnceTheCoordinatorIsGone)
{
    ManualScheduler scheduler;
    // Declared outside the block, the scheduler and the view outlive the coordinator, and work
    // still queued can run after its destruction.
    MarkdownTextView view;
    {
        Coordinator coordinator;
        coordinator.scheduler = &scheduler;
        coordinator.styler.viewportLimits = {2000, 500, 500};
        coordinator.install(view);
        coordinator.observeStorage();
        // Two characters replace two, so the length stays 5000: a paragraph of 50 letters, two
        // line feeds, then 4948 letters.
        view.setPlainText(QString(5000, u'a').replace(50, 2, QStringLiteral("\n\n")));
        coordinator.restyle(false);
        ASSERT_TRUE(coordinator.catchUpScheduled || coordinator.styler.unstyled().empty());
    }
    // Passing means getting through this call: a queued turn that still used the destroyed
    // coordinator would be undefined behaviour.
    scheduler.runAll();
    SUCCEED();
}
