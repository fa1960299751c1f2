/*
 * Fades a window's title bar by animating the alpha of the view that holds its close button, and
 * does nothing in full screen.
 */
#include "app/TitleBarAutoHide.h"

#include "platform/MainActor.h"
#include "platform/ui/ViewAnimator.h"

#include <QAbstractButton>

namespace zav::TitleBarAutoHide {

Coordinator::Coordinator(ViewAnimator* animator, QObject* parent)
    : QObject(parent)
    , animator_(animator != nullptr ? *animator : ViewAnimator::shared())
{
}

void Coordinator::setHidden(bool hidden)
{
    assertMainActor("TitleBarAutoHide::Coordinator::setHidden");
    if (hidden == isHidden || window.isNull())
        return;
    if (window->styleMask() & Window::fullScreenStyleBit)
        return;
    QAbstractButton* close = window->standardWindowButton(Window::StandardButton::close);
    QWidget* titleBar = close != nullptr ? close->parentWidget() : nullptr;
    if (titleBar == nullptr)
        return;
    // Recorded only after the checks have passed, so a call refused in full screen can be repeated
    // later and still take effect.
    isHidden = hidden;
    animator_.animateAlpha(titleBar, hidden ? 0.0 : 1.0, hidden ? hideDuration : revealDuration);
}

} // namespace zav::TitleBarAutoHide
