#pragma once

#include <QAccessible>

#include <functional>
#include <memory>

class QObject;

namespace zav {

// Posts accessibility notifications (a menu opened or closed, a selection changed) to assistive
// technologies and to in-process listeners. Qt drops the notifications while no assistive
// technology is active, so a listener here is how an embedder or a test hears them anyway.
// Main thread only.
namespace AccessibilityNotifier {

using Listener = std::function<void(QObject* object, QAccessible::Event event)>;

// Listening lasts as long as the returned handle.
class Listening {
public:
    virtual ~Listening() = default;
};

void post(QObject* object, QAccessible::Event event);
[[nodiscard]] std::unique_ptr<Listening> listen(Listener listener);

} // namespace AccessibilityNotifier

} // namespace zav
