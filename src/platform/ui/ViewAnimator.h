#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace zav {

// Animates a view's opacity (its "alpha") over a duration, as one animation group.
class ViewAnimator {
public:
    virtual ~ViewAnimator() = default;
    virtual void animateAlpha(QWidget* view, double alpha, std::chrono::milliseconds duration);
    // The alpha a view shows or is animating to (1 when never animated).
    static double alpha(const QWidget* view);
    static ViewAnimator& shared();
};

} // namespace zav
