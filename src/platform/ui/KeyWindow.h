#pragma once

// The window that takes the keys after something that held them for a while (a popover's panel,
// a question asked over the window) has gone. A window manager hands the keys back to the window
// under what went; on a display without one they go nowhere: the window still gets the letters
// typed over it, but its shortcuts are dead until it is clicked. Main thread only.

#include <QPointer>
#include <QWidget>

#include <type_traits>

namespace zav::KeyWindow {

// `window` takes the keys again, when it is still shown.
void takeBack(QWidget* window);

// Asks `question` (a modal box over `window`, or what a test puts in its place) and, once it has
// closed, gives the keys back to `window`, so its shortcuts work at once. The answer, if any.
template <typename Question>
auto afterQuestion(QWidget* window, Question&& question)
{
    const QPointer<QWidget> asker(window);
    if constexpr (std::is_void_v<decltype(question())>) {
        question();
        takeBack(asker);
    } else {
        auto answer = question();
        takeBack(asker);
        return answer;
    }
}

} // namespace zav::KeyWindow
