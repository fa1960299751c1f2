#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zav {

// Holds the view placed in a window's title bar as an accessory, and its controller.
class TitleBarAccessoryCoordinator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<QObject> controller;
    QPointer<QWidget> hosting;
};

} // namespace zav
