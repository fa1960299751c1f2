#pragma once

#include "app/Shortcut.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <stdexcept>

namespace zav {

// The user's changes to menu key equivalents, stored as the shortcut-override JSON:
// {"changes": {"<command id>": {"shortcut": {"key": "e", "modifierBits": 1048576}, "original": {...}}}}
struct ShortcutTable {
    struct Change {
        std::optional<Shortcut> shortcut; // absent: the user cleared it
        std::optional<Shortcut> original; // absent: the item had none
        friend bool operator==(const Change&, const Change&) = default;
    };

    // A malformed override document.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::map<QString, Change> changes;

    QByteArray toJson() const;
    // Throws DecodeError. Modifier masks are read as exact unsigned 64-bit integers.
    static ShortcutTable fromJson(const QByteArray& json);

    friend bool operator==(const ShortcutTable&, const ShortcutTable&) = default;
};

} // namespace zav
