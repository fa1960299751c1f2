// A keystroke repaints the lines it changed and what they moved, as the bare text view does, and
// not the whole window: the code marks and the authorship colours that only moved with the edit
// ask for no repaint of their own. Whatever is left alone must look as a full repaint draws it.
#include "CoordinatorFixture.h"

#include "authorship/AuthorshipTracker.h"
#include "support/RepaintRecorder.h"

#include <QImage>
#include <QStyleHints>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

struct CoordinatorRepaintCase {
    const char* name;
    const char* before; // text before the caret's place, found in the note
    QString keys;
    // Whether the paragraph at the bottom of the window, below the code, must be left alone.
    bool leavesTheBottomAlone;
};

} // namespace

TEST(CoordinatorRepaint, AKeystrokeRepaintsWhatChangedNotTheWindow)
{
    // A blinking caret would repaint by itself.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // Code without a language (no highlighter) draws continuation marks in preview mode.
    const QString note = QStringLiteral(
        "First paragraph of the note, short.\n\nSecond paragraph, also short.\n\n"
        "```\nint a = 1;\nint b = 2;\n```\n\nA paragraph below the code.\n\nThe last paragraph.\n");
    const CoordinatorRepaintCase cases[] = {
        {"a letter in a paragraph above code", "First par", QStringLiteral("x"), true},
        {"a letter in the second paragraph", "Second par", QStringLiteral("y"), true},
        {"a line break above code moves everything below", "First par", QStringLiteral("\n"), false},
    };
    for (const CoordinatorRepaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture editor(EditorMode::preview, QSize(600, 500));
        editor.coordinator.authorshipTracker = std::make_unique<AuthorshipTracker>(Authorship(), editor.view);
        editor.view.authorshipTracker = editor.coordinator.authorshipTracker.get();
        editor.coordinator.authorshipPainter.isEnabled = true;
        editor.load(note, note.indexOf(QString::fromUtf8(c.before)) + qsizetype(qstrlen(c.before)));
        editor.view.setFocus();
        editor.settle();
        ASSERT_FALSE(editor.view.codeContinuations.empty());

        TextLayoutManager& layout = editor.view.layoutManager();
        const qsizetype lastStart = note.indexOf(QStringLiteral("The last paragraph."));
        const QImage before = editor.view.viewport()->grab().toImage();
        RepaintRecorder recorder;
        editor.view.viewport()->installEventFilter(&recorder);
        editor.type(c.keys);
        for (int turn = 0; turn < 5; ++turn) {
            editor.scheduler.runAll();
            editor.settle();
        }
        editor.view.viewport()->removeEventFilter(&recorder);
        const QImage after = editor.view.viewport()->grab().toImage();
        ASSERT_EQ(before.size(), after.size());

        const RepaintRecorder::Changes changes = recorder.changesBetween(before, after);
        EXPECT_GT(changes.changed, 0);
        EXPECT_EQ(changes.missed, 0) << "pixels that changed but were not repainted";
        if (c.leavesTheBottomAlone) {
            const qsizetype index = layout.paragraphIndexForOffset(lastStart + qsizetype(c.keys.size()));
            const double top = layout.paragraphTop(index) - editor.view.documentOffset().y();
            const QRect bottom = QRectF(0, top, editor.view.viewport()->width(), layout.paragraphHeight(index)).toAlignedRect();
            ASSERT_TRUE(editor.view.viewport()->rect().contains(bottom));
            EXPECT_FALSE(recorder.painted.intersects(bottom)) << "repainted the last paragraph, far below the edit";
        }
    }
}

// Catch-up styling code far below the window gives that code its marks; they draw when the code
// is scrolled to, so the window is not repainted for them (on a long note with code every catch-up
// turn repainted the whole window, and typing then waited for those paints).
TEST(CoordinatorRepaint, CodeMarksFoundFarBelowTheWindowRepaintNothing)
{
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    QString note = QStringLiteral("A paragraph at the top of the window.\n\n");
    for (int i = 0; i < 80; ++i)
        note += QStringLiteral("Prose paragraph %1 that keeps the code far below the window.\n\n").arg(i);
    for (int i = 0; i < 12; ++i)
        note += QStringLiteral("```\nint value%1 = %1;\nint other%1 = %1;\n```\n\n").arg(i);
    CoordinatorFixture editor(EditorMode::preview, QSize(600, 400));
    editor.coordinator.styler.viewportLimits = {2000, 500, 500};
    editor.coordinator.isUpdatingFromCode = true;
    editor.view.setPlainText(note);
    editor.view.setSelectedRange({0, 0});
    editor.coordinator.isUpdatingFromCode = false;
    editor.coordinator.restyle(false);
    editor.settle();
    const std::size_t marksBefore = editor.view.codeContinuations.size();

    RepaintRecorder recorder;
    editor.view.viewport()->installEventFilter(&recorder);
    for (int turn = 0; turn < 50 && !editor.scheduler.queue.empty(); ++turn) {
        editor.scheduler.runQueued();
        editor.settle();
    }
    editor.view.viewport()->removeEventFilter(&recorder);

    ASSERT_GT(editor.view.codeContinuations.size(), marksBefore) << "catch-up found no code below";
    TextLayoutManager& layout = editor.view.layoutManager();
    const qsizetype top = layout.paragraphIndexForOffset(0);
    const QRect first = QRectF(0, layout.paragraphTop(top) - editor.view.documentOffset().y(),
        editor.view.viewport()->width(), layout.paragraphHeight(top)).toAlignedRect();
    EXPECT_FALSE(recorder.painted.intersects(first)) << "catch-up far below repainted the top of the window";
}

// The painters' work after a keystroke (authorship colours, the critique's check) refines what the
// window shows; it waits behind the keystroke's own repaint, so the typed character is drawn
// first and the colours follow in a paint of their own.
TEST(CoordinatorRepaint, TheKeystrokeIsDrawnBeforeThePaintersWork)
{
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    CoordinatorFixture editor(EditorMode::preview, QSize(600, 400));
    editor.coordinator.authorshipTracker = std::make_unique<AuthorshipTracker>(Authorship(), editor.view);
    editor.view.authorshipTracker = editor.coordinator.authorshipTracker.get();
    editor.coordinator.authorshipPainter.isEnabled = true;
    const QString note = QStringLiteral("A heading\n=========\n\nA paragraph of prose.\n");
    editor.load(note, 1);
    editor.view.setFocus();
    editor.settle();

    const auto painterPaints = [] { return perfSignposter().totals(QStringLiteral("AuthorshipPainter.paint")).count; };
    struct PaintOrder : QObject {
        std::function<qint64()> count;
        std::vector<qint64> paintsSeenByEachRepaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                paintsSeenByEachRepaint.push_back(count());
            return false;
        }
    } order;
    order.count = painterPaints;
    const qint64 before = painterPaints();
    editor.view.viewport()->installEventFilter(&order);
    editor.type(QStringLiteral("x"));
    editor.settle();
    editor.view.viewport()->removeEventFilter(&order);

    ASSERT_FALSE(order.paintsSeenByEachRepaint.empty());
    EXPECT_EQ(order.paintsSeenByEachRepaint.front(), before) << "the painter ran before the keystroke was drawn";
    EXPECT_GT(painterPaints(), before) << "the painter never ran";
}
