#pragma once

#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace zav {

class ViewAnimator;

namespace TitleBarAutoHide {

// Fades one window's title bar (the view holding its standard buttons) out and back in.
// When to hide and reveal is the owner's decision. Main thread only.
class Coordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds hideDuration{400};
    static constexpr std::chrono::milliseconds revealDuration{120};

    explicit Coordinator(ViewAnimator* animator = nullptr, QObject* parent = nullptr);

    QPointer<Window> window;
    std::shared_ptr<void> monitor; // an event monitor installed by the owner
    bool isHidden = false;
    bool isEnabled = true;

    void setHidden(bool hidden);

public slots:
    void reveal() { setHidden(false); }

private:
    ViewAnimator& animator_;
};

} // namespace TitleBarAutoHide

} // namespace zav
