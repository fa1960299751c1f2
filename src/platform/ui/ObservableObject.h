#pragma once

#include "platform/MainActor.h"

#include <QObject>
#include <QString>

#include <utility>

namespace zav {

// A main-thread model object whose observed fields announce their changes.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted on the main thread after an observed field took a new value.
    void fieldChanged(const QString& field);

protected:
    friend class ObservedBase;
    void notifyChanged(const char* field)
    {
        assertMainActor(field);
        emit fieldChanged(QString::fromLatin1(field));
    }
};

class ObservedBase {
protected:
    static void notify(ObservableObject* owner, const char* name) { owner->notifyChanged(name); }
};

// An observed field: set() notifies the owner's observers when the value really changes.
template <typename T>
class Observed : ObservedBase {
public:
    Observed(ObservableObject* owner, const char* name, T initial = T{})
        : owner_(owner)
        , name_(name)
        , value_(std::move(initial))
    {
    }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const char* name() const { return name_; }

    void set(T value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        notify(owner_, name_);
    }

private:
    ObservableObject* owner_;
    const char* name_;
    T value_;
};

} // namespace zav
