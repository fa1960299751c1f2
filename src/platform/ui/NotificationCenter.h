#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>

namespace zav {

// Process-wide named notifications with an object, delivered synchronously on the posting thread.
class NotificationCenter {
public:
    using Observer = std::function<void(const QVariant& object)>;
    using Token = std::uint64_t;

    static NotificationCenter& shared();

    Token addObserver(const QString& name, Observer observer);
    void removeObserver(Token token);
    void post(const QString& name, const QVariant& object = {});

private:
    struct Entry {
        QString name;
        Observer observer;
    };
    std::map<Token, Entry> observers_;
    Token next_ = 1;
};

} // namespace zav
