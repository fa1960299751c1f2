/*
 * Turns each announced replacement into an undo step that keeps the text it displaced, and lets
 * adjoining typing edits widen the newest step instead of adding another. Callers announce before
 * the storage changes, because the displaced text is read from it at that moment. The undo
 * manager's closure owns the step, while the recorder keeps just a weak reference for widening it.
 */
#include "platform/text/TextUndoRecorder.h"

#include <algorithm>

namespace zav {

TextUndoRecorder::TextUndoRecorder(UndoManager& manager, TextStorage& storage)
    : manager_(manager)
    , storage_(storage)
{
}

bool TextUndoRecorder::isCoalescing() const
{
    return !open_.expired() && openSerial_ == manager_.serial();
}

void TextUndoRecorder::breakCoalescing()
{
    open_.reset();
}

void TextUndoRecorder::willReplace(TextRange range, qsizetype replacementLength, Kind kind, const QString& actionName)
{
    if (manager_.isUndoing() || manager_.isRedoing())
        return;
    range = clampedRange(range, storage_.length());
    if (kind == Kind::typing && isCoalescing()) {
        const std::shared_ptr<Step> step = open_.lock();
        const qsizetype a = range.location;
        const qsizetype b = range.end();
        const qsizetype start = step->range.location;
        const qsizetype end = step->range.end();
        if (a <= end && b >= start) {
            AttributedString original;
            if (a < start)
                original = storage_.attributedSubstring({a, start - a});
            // What the edit removes outside the step's range predates the step, so it joins the
            // original on its own side; what it removes inside is the step's own typing and is
            // dropped.
            original.append(step->original);
            if (b > end)
                original.append(storage_.attributedSubstring({end, b - end}));
            const qsizetype newStart = std::min(a, start);
            // Backspacing the last unit of a step at {5, 3} gives a = 7, b = 8 and no replacement:
            // 8 - 5 - 1 + 0 leaves {5, 2}.
            step->range = {newStart, std::max(b, end) - newStart - (b - a) + replacementLength};
            step->original = std::move(original);
            return;
        }
    }
    auto step = std::make_shared<Step>(Step{{range.location, replacementLength}, storage_.attributedSubstring(range)});
    registerStep(step, actionName.isEmpty() && kind == Kind::typing ? QStringLiteral("Typing") : actionName);
    if (kind == Kind::typing) {
        open_ = step;
        openSerial_ = manager_.serial();
    } else {
        open_.reset();
    }
}

void TextUndoRecorder::registerStep(std::shared_ptr<Step> step, const QString& actionName)
{
    std::weak_ptr<bool> alive = alive_;
    manager_.registerUndo([this, alive, step, actionName] {
        if (alive.expired())
            return;
        // Put the original back and record the inverse, so redo (and undo of the redo) work.
        const TextRange range = clampedRange(step->range, storage_.length());
        // Read before the replacement below destroys this text.
        auto inverse = std::make_shared<Step>(Step{{range.location, step->original.length()}, storage_.attributedSubstring(range)});
        registerStep(inverse, actionName);
        storage_.replaceCharacters(range, step->original);
        if (selectionHandler_)
            selectionHandler_(inverse->range);
    });
    if (!actionName.isEmpty())
        manager_.setActionName(actionName);
}

} // namespace zav
