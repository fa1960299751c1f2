/*
 * Converts highlight colours to their names and back. The lookup by name compares the text with
 * the forward conversion of each listed colour, so the spellings are held in one switch and a
 * differently cased name finds nothing.
 */
#include "tables/TableHighlightColor.h"

namespace zav {

QString TableHighlight::colorName(Color color)
{
    switch (color) {
    case Color::red:
        return QStringLiteral("red");
    case Color::orange:
        return QStringLiteral("orange");
    case Color::yellow:
        return QStringLiteral("yellow");
    case Color::green:
        return QStringLiteral("green");
    case Color::blue:
        return QStringLiteral("blue");
    case Color::purple:
        return QStringLiteral("purple");
    case Color::gray:
        return QStringLiteral("gray");
    }
    return {};
}

std::optional<TableHighlight::Color> TableHighlight::colorNamed(QStringView name)
{
    for (Color color : allColors)
        if (name == colorName(color))
            return color;
    return std::nullopt;
}

} // namespace zav
