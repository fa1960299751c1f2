/*
 * Keeps undo and redo as two stacks of closures. Registrations gather in open groups, an outermost
 * group lands on a stack when it closes, and perform runs a popped group while its closures
 * register their inverses. The undoing_ and redoing_ flags steer those inverses to the opposite
 * stack, so both directions share one path.
 */
#include "platform/text/UndoManager.h"

#include <utility>

namespace zav {

std::vector<UndoManager::Group>& UndoManager::target()
{
    return undoing_ ? redo_ : undo_;
}

void UndoManager::push(Group group)
{
    // Returning before the redo stack is touched means that a group opened and closed without
    // registrations leaves redo available.
    if (group.actions.empty())
        return;
    if (!undoing_ && !redoing_)
        redo_.clear();
    target().push_back(std::move(group));
}

void UndoManager::beginUndoGrouping()
{
    open_.push_back({});
}

void UndoManager::endUndoGrouping()
{
    if (open_.empty())
        return;
    Group group = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
        Group& outer = open_.back();
        for (Action& action : group.actions)
            outer.actions.push_back(std::move(action));
        if (outer.name.isEmpty())
            outer.name = group.name;
        return;
    }
    push(std::move(group));
}

void UndoManager::registerUndo(Action action)
{
    ++serial_;
    if (!open_.empty()) {
        open_.back().actions.push_back(std::move(action));
        // Redo goes with the first edit, not when the group closes, so canRedo is already false
        // while the group is open.
        if (!undoing_ && !redoing_)
            redo_.clear();
        return;
    }
    Group group;
    group.actions.push_back(std::move(action));
    push(std::move(group));
}

void UndoManager::setActionName(const QString& name)
{
    if (!open_.empty())
        open_.back().name = name;
    else if (!target().empty())
        target().back().name = name;
}

QString UndoManager::undoActionName() const
{
    return undo_.empty() ? QString() : undo_.back().name;
}

QString UndoManager::redoActionName() const
{
    return redo_.empty() ? QString() : redo_.back().name;
}

bool UndoManager::canUndo() const
{
    if (!undo_.empty())
        return true;
    for (const Group& group : open_)
        if (!group.actions.empty())
            return true;
    return false;
}

void UndoManager::perform(std::vector<Group>& from, bool& flag, const Action& report)
{
    while (!open_.empty())
        endUndoGrouping();
    if (from.empty() || undoing_ || redoing_)
        return;
    Group group = std::move(from.back());
    from.pop_back();
    ++serial_;
    flag = true;
    beginUndoGrouping();
    // Last registered runs first: A, B, C are undone as C, B, A. Their inverses are registered in
    // that order, so redo reverses them again.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        (*it)();
    // Set after the actions have run, so the step keeps its name on the other stack whatever name
    // they set.
    open_.back().name = group.name;
    endUndoGrouping();
    if (report)
        report();
    flag = false;
    ++serial_;
}

void UndoManager::undo(const Action& report)
{
    perform(undo_, undoing_, report);
}

void UndoManager::redo(const Action& report)
{
    perform(redo_, redoing_, report);
}

void UndoManager::removeAllActions()
{
    undo_.clear();
    redo_.clear();
    open_.clear();
    ++serial_;
}

} // namespace zav
