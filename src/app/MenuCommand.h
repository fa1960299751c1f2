#pragma once

#include "app/Shortcut.h"

#include <QStringList>

#include <optional>

namespace zav {

// One menu item: the titles from the menu bar down to it, its key equivalent and state.
struct MenuCommand {
    QStringList path;
    std::optional<Shortcut> shortcut;
    bool isEnabled = true;
    bool isOn = false;

    // The path joined with the unit separator U+001F: the key of the table of changes.
    QString id() const { return path.join(QChar(0x1F)); }

    friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

} // namespace zav

template <>
struct std::hash<zav::MenuCommand> {
    std::size_t operator()(const zav::MenuCommand& c) const noexcept
    {
        std::size_t h = qHash(c.path);
        h = qHashMulti(h, c.shortcut.has_value(), c.shortcut ? std::hash<zav::Shortcut>{}(*c.shortcut) : 0);
        return qHashMulti(h, c.isEnabled, c.isOn);
    }
};
