#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace zav {

// Undo and redo stacks of grouped actions. Registrations go into the innermost open group
// (groups nest; an inner group becomes part of its outer one); a registration with no group open
// forms a group of its own. Actions registered while undoing go to the redo stack, while redoing
// to the undo stack; any other registration clears the redo stack. Main thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return static_cast<int>(open_.size()); }

    void registerUndo(Action action);
    // Names the group being built (the open group, or else the last registered one).
    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;

    bool canUndo() const;
    bool canRedo() const { return !redo_.empty(); }
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Close every open group first, then undo (redo) the last group as one step. `report` runs
    // after the step while the manager still counts as undoing (redoing), as the platform's
    // change notifications do, so observers can tell an undo from an edit; it does not run
    // when there was nothing to undo (redo).
    void undo(const Action& report = {});
    void redo(const Action& report = {});
    void removeAllActions();

    // Grows with every registration, undo and redo: a coalescing client uses it to know that
    // nothing came between two of its edits.
    quint64 serial() const { return serial_; }

private:
    struct Group {
        std::vector<Action> actions;
        QString name;
    };
    std::vector<Group>& target();
    void push(Group group);
    void perform(std::vector<Group>& from, bool& flag, const Action& report);

    std::vector<Group> undo_;
    std::vector<Group> redo_;
    std::vector<Group> open_;
    bool undoing_ = false;
    bool redoing_ = false;
    quint64 serial_ = 0;
};

} // namespace zav
