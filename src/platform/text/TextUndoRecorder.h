#pragma once

#include "platform/text/TextStorage.h"
#include "platform/text/UndoManager.h"

#include <memory>

namespace zav {

// Registers undo for replacements in a text storage, coalescing typing.
//
// The coalescing rule: a typing edit (typed text or a backspace/forward delete) that touches the
// range produced by the open typing step, with nothing else registered in between, extends that
// step, so one undo removes the whole run of typing. The step closes on breakCoalescing() (the
// view calls it on a selection change it did not make by typing, and its own timing rules may
// call it), on an edit that does not touch the step's range, on any other registration, and on
// undo or redo. Edits made by undo and redo are never recorded here (the manager records their
// inverse) and never coalesce.
class TextUndoRecorder {
public:
    enum class Kind { typing, other };
    // Told the range to select after an undo or redo put text back.
    using SelectionHandler = std::function<void(TextRange)>;

    TextUndoRecorder(UndoManager& manager, TextStorage& storage);

    // Call just before `range` of the storage is replaced by `replacementLength` units.
    void willReplace(TextRange range, qsizetype replacementLength, Kind kind, const QString& actionName = {});
    void breakCoalescing();
    bool isCoalescing() const;

    void setSelectionHandler(SelectionHandler handler) { selectionHandler_ = std::move(handler); }

private:
    struct Step {
        TextRange range;           // the step's text as it stands in the storage now
        AttributedString original; // what that text replaced
    };
    void registerStep(std::shared_ptr<Step> step, const QString& actionName);

    UndoManager& manager_;
    TextStorage& storage_;
    std::weak_ptr<Step> open_;
    quint64 openSerial_ = 0;
    SelectionHandler selectionHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zav
