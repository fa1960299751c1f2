#pragma once

#include <functional>

namespace zav {

// The GUI thread's event loop stands in for the main actor and the main queue.
bool isMainThread();

// Aborts with a message when called off the GUI thread; used by main-bound types.
void assertMainActor(const char* where);

// Queues `work` to run on the GUI thread's event loop (never inline, even on that thread).
void postToMain(std::function<void()> work);

// Queues `work` (from the GUI thread) behind the repaints already asked for: Qt sends a window's paint request at low
// priority, after every ordinary queued job, so work that only refines what a keystroke shows
// (colours, marks) would otherwise hold back the keystroke's own pixels.
void postToMainBehindPaints(std::function<void()> work);

} // namespace zav
