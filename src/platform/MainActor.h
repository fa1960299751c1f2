#pragma once

#include <functional>

namespace zav {

// The GUI thread's event loop stands in for the main actor and the main queue.
bool isMainThread();

// Aborts with a message when called off the GUI thread; used by main-bound types.
void assertMainActor(const char* where);

// Queues `work` to run on the GUI thread's event loop (never inline, even on that thread).
void postToMain(std::function<void()> work);

} // namespace zav
