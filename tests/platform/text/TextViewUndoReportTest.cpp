#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace zav;

// Observers of a change must be able to tell an undo or redo from an edit: they leave what undo
// brought back alone (reformatting it would undo the undo and drop the redo).
TEST(TextViewUndoReport, ChangesOfUndoAndRedoArriveWhileTheManagerIsUndoingOrRedoing)
{
    TextView view;
    std::vector<std::pair<bool, bool>> reports; // (undoing, redoing) at each change report
    QObject::connect(&view, &TextView::textChanged, [&] {
        reports.emplace_back(view.undoManager().isUndoing(), view.undoManager().isRedoing());
    });
    view.insertText(QStringLiteral("abc"));
    view.undo();
    view.redo();
    view.undo();
    view.undo(); // nothing left to undo: still reported, as before, as no undo
    EXPECT_EQ(view.string(), QString());
    const std::vector<std::pair<bool, bool>> expected{{false, false}, {true, false}, {false, true}, {true, false}, {false, false}};
    EXPECT_EQ(reports, expected);
}
