#pragma once

// Helpers the styler's tests share: the settings they start from, and compact printing of ranges
// and of per-character masks.
#include "markdown/styler/MarkdownStyling.h"
#include "themes/DynamicColor.h"

#include <string>
#include <vector>

namespace zav::test {

// The settings a styler test starts from: a 14-point base font, no caret unless given.
inline MarkdownStyler::Settings stylerSettings(EditorMode mode, const Theme& theme = Theme{},
    std::optional<qsizetype> caret = std::nullopt)
{
    MarkdownStyler::Settings settings;
    settings.mode = mode;
    settings.cursorPosition = caret;
    settings.baseFontSize = 14;
    settings.theme = theme;
    return settings;
}

inline QColor light(const DynamicColor& colour) { return colour.resolved(DrawingAppearance::light); }

// "location+length" of each range, space-separated.
inline std::string ranges(const std::vector<TextRange>& list)
{
    std::string out;
    for (const TextRange& r : list)
        out += (out.empty() ? "" : " ") + std::to_string(r.location) + "+" + std::to_string(r.length);
    return out;
}

// The positions of the text whose attributes pass `has(attributes, letter)`, as a string as long
// as the text: `letter` there, "." elsewhere.
template <typename Has>
std::string mask(const AttributedString& text, char letter, Has has)
{
    std::string result;
    for (qsizetype i = 0; i < text.length(); ++i)
        result += has(text.attributes(i), letter) ? letter : '.';
    return result;
}

} // namespace zav::test
