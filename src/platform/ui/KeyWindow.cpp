/*
 * Activates a window again, leaving null or hidden ones alone.
 */
#include "platform/ui/KeyWindow.h"

namespace zav::KeyWindow {

void takeBack(QWidget* window)
{
    if (window && window->isVisible())
        window->activateWindow();
}

} // namespace zav::KeyWindow
