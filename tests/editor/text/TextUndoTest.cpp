/*
 * Checks how recorded text edits turn into undo steps, first through a small editor, then on a
 * bare UndoManager. The editor hands each edit to the recorder, which is built on the undo manager
 * and the storage, and then changes the storage, in that order. Undo and redo are judged by the
 * resulting text, and in one test also by the selection that comes back through a handler.
 */
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextUndoRecorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zav;

namespace {

// Applies edits the way the text view does: record, then replace.
struct UndoEditor {
    // Members are built in declaration order and the recorder is constructed from storage and
    // undo, so both must stay declared above it.
    ZavTextStorage storage{AttributedString("hello world")};
    UndoManager undo;
    TextUndoRecorder recorder{undo, storage};
    TextRange selection;

    UndoEditor() { recorder.setSelectionHandler([this](TextRange r) { selection = r; }); }

    void type(qsizetype at, const QString& text) { replace({at, 0}, text, TextUndoRecorder::Kind::typing); }
    // The position is the caret, and the character before it goes: backspace(8) removes {7, 1}. It
    // must be at least 1.
    void backspace(qsizetype at) { replace({at - 1, 1}, QString(), TextUndoRecorder::Kind::typing); }
    void replace(TextRange range, const QString& text, TextUndoRecorder::Kind kind)
    {
        // The range refers to the text before the edit. At this point the storage still holds the
        // characters about to go; after the replacement they could no longer be read from it.
        recorder.willReplace(range, text.size(), kind);
        storage.replaceCharacters(range, text);
    }
};

enum class Op { type, backspace, paste, breakStep };
struct Step {
    Op op;
    // Ignored for breakStep, which touches no text.
    qsizetype at;
    QString text;
};

} // namespace

TEST(TextUndo, TypingCoalescesUntilSomethingBreaksIt)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Listed from the newest step to the oldest, and complete, since nothing may be left to
        // undo after the last entry. The paste case reaches "helloaPPc world" and needs three
        // undos, one each for "c", "PP" and "a".
        std::vector<QString> afterEachUndo; // text after each successive undo
    };
    const std::vector<Case> cases = {
        {"consecutive typing is one step", {{Op::type, 5, "a"}, {Op::type, 6, "b"}, {Op::type, 7, "c"}},
            {"hello world"}},
        {"backspace within the typing shrinks the step", {{Op::type, 5, "abc"}, {Op::backspace, 8, {}}, {Op::type, 7, "X"}},
            {"hello world"}},
        {"backspace past the typed text joins the deleted text", {{Op::type, 5, "a"}, {Op::backspace, 6, {}}, {Op::backspace, 5, {}}},
            {"hello world"}},
        {"a break closes the step", {{Op::type, 5, "a"}, {Op::breakStep, 0, {}}, {Op::type, 6, "b"}},
            {"helloa world", "hello world"}},
        {"an edit elsewhere starts a new step", {{Op::type, 5, "a"}, {Op::type, 0, "b"}},
            {"helloa world", "hello world"}},
        {"a paste is never coalesced", {{Op::type, 5, "a"}, {Op::paste, 6, "PP"}, {Op::type, 8, "c"}},
            {"helloaPP world", "helloa world", "hello world"}},
    };
    for (const Case& c : cases) {
        UndoEditor e;
        for (const Step& s : c.steps) {
            if (s.op == Op::type)
                e.type(s.at, s.text);
            else if (s.op == Op::backspace)
                e.backspace(s.at);
            else if (s.op == Op::paste)
                e.replace({s.at, 0}, s.text, TextUndoRecorder::Kind::other);
            else
                e.recorder.breakCoalescing();
        }
        for (const QString& expected : c.afterEachUndo) {
            ASSERT_TRUE(e.undo.canUndo()) << c.name;
            e.undo.undo();
            EXPECT_EQ(e.storage.string(), expected) << c.name;
        }
        EXPECT_FALSE(e.undo.canUndo()) << c.name;
    }
}

TEST(TextUndo, UndoAndRedoRoundTripAndNeverCoalesce)
{
    UndoEditor e;
    e.type(5, "a");
    e.type(6, "b");
    e.replace({0, 5}, "HELLO", TextUndoRecorder::Kind::other);
    EXPECT_EQ(e.storage.string(), "HELLOab world");
    e.undo.undo();
    EXPECT_EQ(e.storage.string(), "helloab world");
    // Undoing the replacement hands the handler the range of the restored "hello", not a caret.
    EXPECT_EQ(e.selection, (TextRange{0, 5}));
    EXPECT_TRUE(e.undo.canRedo());
    e.undo.undo();
    EXPECT_EQ(e.storage.string(), "hello world");
    EXPECT_EQ(e.undo.undoActionName(), QString());
    EXPECT_EQ(e.undo.redoActionName(), "Typing");
    e.undo.redo();
    EXPECT_EQ(e.storage.string(), "helloab world");
    // Typing after a redo starts a new step and clears the redo stack.
    e.type(7, "c");
    // The undone "HELLO" replacement was still waiting to be redone until this edit.
    EXPECT_FALSE(e.undo.canRedo());
    e.undo.undo();
    // Position 7 directly follows the redone "ab", where uninterrupted typing would have joined
    // the step, yet one undo takes back just "c".
    EXPECT_EQ(e.storage.string(), "helloab world");
    e.undo.undo();
    EXPECT_EQ(e.storage.string(), "hello world");
}

TEST(UndoManager, GroupsNestAndNameTheirStep)
{
    UndoManager undo;
    std::vector<int> log;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log.push_back(1); });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log.push_back(2); });
    undo.setActionName("Inner");
    undo.endUndoGrouping();
    // The inner group has closed but the outer one is still open, so this name replaces "Inner"
    // for the whole step.
    undo.setActionName("Bold");
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), "Bold");
    bool wasUndoing = false;
    // Registered outside any group, this action forms a step of its own, so the first undo below
    // leaves the log untouched.
    undo.registerUndo([&] { wasUndoing = undo.isUndoing(); });
    undo.undo();
    EXPECT_TRUE(wasUndoing);
    undo.undo();
    EXPECT_EQ(log, (std::vector<int>{2, 1})); // actions of a step run in reverse order
    EXPECT_FALSE(undo.canUndo());
    undo.endUndoGrouping(); // unbalanced end is ignored
    EXPECT_EQ(undo.groupingLevel(), 0);
}
