/*
 * Sends each event to Qt first, then to the in-process listeners in the order they registered. A
 * listener is an Entry that adds itself to a shared list when built and leaves it when its handle
 * is destroyed.
 */
#include "platform/ui/AccessibilityNotifier.h"

#include <algorithm>
#include <vector>

namespace zav::AccessibilityNotifier {

namespace {

struct Entry;
std::vector<Entry*>& listeners()
{
    static std::vector<Entry*> list;
    return list;
}

struct Entry : Listening {
    explicit Entry(Listener l)
        : listener(std::move(l))
    {
        listeners().push_back(this);
    }
    ~Entry() override
    {
        auto& list = listeners();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    Listener listener;
};

} // namespace

void post(QObject* object, QAccessible::Event event)
{
    QAccessibleEvent accessibleEvent(object, event);
    QAccessible::updateAccessibility(&accessibleEvent);
    // A listener may stop listening while it is told.
    const std::vector<Entry*> current = listeners();
    // Looping over a copy allows the list to change meanwhile; the lookup skips entries destroyed
    // by an earlier listener.
    for (Entry* entry : current)
        if (std::find(listeners().begin(), listeners().end(), entry) != listeners().end())
            entry->listener(object, event);
}

std::unique_ptr<Listening> listen(Listener listener)
{
    return std::make_unique<Entry>(std::move(listener));
}

} // namespace zav::AccessibilityNotifier
