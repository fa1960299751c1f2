#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <variant>

namespace zav::TableHighlight {

enum class Color { red, orange, yellow, green, blue, purple, gray };

inline constexpr std::array<Color, 7> allColors{Color::red, Color::orange, Color::yellow, Color::green,
    Color::blue, Color::purple, Color::gray};

// The lower-case name of a colour ("red"), and the colour of exactly such a name.
QString colorName(Color color);
std::optional<Color> colorNamed(QStringView name);

// The background of one highlighted cell: a colour, or the mix of two colours at a position
// (0 = the first colour, 1 = the second).
struct Fill {
    struct Solid {
        Color color = Color::red;
        friend bool operator==(const Solid&, const Solid&) = default;
    };
    struct Blend {
        Color from = Color::red;
        Color to = Color::green;
        double position = 0;
        friend bool operator==(const Blend&, const Blend&) = default;
    };
    std::variant<Solid, Blend> value;

    Fill()
        : value(Solid{Color::red})
    {
    }
    Fill(Solid solid) // NOLINT(google-explicit-constructor): a solid colour is a fill
        : value(solid)
    {
    }
    Fill(Blend blend) // NOLINT(google-explicit-constructor): a blend is a fill
        : value(blend)
    {
    }

    friend bool operator==(const Fill&, const Fill&) = default;
};

} // namespace zav::TableHighlight
