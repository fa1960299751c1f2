/*
 * Keeps observers in a map keyed by a rising token, so a post reaches those registered under its
 * name in the order they were added.
 */
#include "platform/ui/NotificationCenter.h"

#include <vector>

namespace zav {

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer)
{
    const Token token = next_++;
    observers_.emplace(token, Entry{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) { observers_.erase(token); }

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    // Observers may add or remove observers while being told: deliver to a snapshot.
    std::vector<Observer> targets;
    for (const auto& [token, entry] : observers_) {
        if (entry.name == name)
            targets.push_back(entry.observer);
    }
    // An observer removed by an earlier one in this loop is still called; one added meanwhile
    // waits for the next post.
    for (const auto& observer : targets)
        observer(object);
}

} // namespace zav
