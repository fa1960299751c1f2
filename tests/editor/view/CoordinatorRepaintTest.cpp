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
