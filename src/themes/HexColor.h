#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace zav {

// Hex colour text: six (RRGGBB) or eight (RRGGBBAA) hex digits with an optional leading "#",
// white space around it allowed. Anything else is no colour. Uncached; Theme::color caches.
std::optional<QColor> colorFromHex(const std::optional<QString>& hex);

// The "%02X" text of a colour's sRGB channels, "#RRGGBB", with alpha appended when not opaque.
QString hexText(const QColor& colour);

} // namespace zav
