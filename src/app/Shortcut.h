#pragma once

#include "platform/QtHash.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace zav {

// A key equivalent: its key and the raw bits of the modifier flags of a menu item.
struct Shortcut {
    QString key;
    std::uint64_t modifierBits = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

} // namespace zav

template <>
struct std::hash<zav::Shortcut> {
    std::size_t operator()(const zav::Shortcut& s) const noexcept
    {
        return qHashMulti(0, s.key, static_cast<quint64>(s.modifierBits));
    }
};
