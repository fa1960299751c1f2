/*
 * Fades a widget through an opacity effect that is installed on first use and reused by later
 * fades, with the goal stored on the widget itself.
 */
#include "platform/ui/ViewAnimator.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace zav {

namespace {
const char* targetAlphaProperty = "zavTargetAlpha";
} // namespace

void ViewAnimator::animateAlpha(QWidget* view, double alpha, std::chrono::milliseconds duration)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(view);
        // Qt creates the effect at 0.7, so without this the first fade would start from an already
        // dimmed view.
        effect->setOpacity(1.0);
        view->setGraphicsEffect(effect);
    }
    // alpha() reads this goal and not the effect: right after a fade from 1 to 0 begins, it
    // already answers 0.
    view->setProperty(targetAlphaProperty, alpha);
    // A new animation replaces one still running, starting from the alpha reached so far.
    for (auto* running : effect->findChildren<QPropertyAnimation*>())
        running->stop();
    // As a child of the effect, the animation can be found and stopped by the next call.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setStartValue(effect->opacity());
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

double ViewAnimator::alpha(const QWidget* view)
{
    const QVariant target = view->property(targetAlphaProperty);
    return target.isValid() ? target.toDouble() : 1.0;
}

ViewAnimator& ViewAnimator::shared()
{
    static ViewAnimator animator;
    return animator;
}

} // namespace zav
