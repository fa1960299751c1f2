/*
 * Reads the user's settings into plain fields and lays them over a copy of a theme. A zero, an
 * empty text or a missing map entry means the theme's own value stays. The constructor stores span
 * colours under the keys that colorKey builds and color() looks them up the same way, so both
 * sides must keep using that one function.
 */
#include "themes/AppearanceOverrides.h"

#include "platform/UserDefaults.h"

namespace zav {

namespace {

// The result refers into the caller's colours, so assigning to it changes that theme and it must
// not outlive it.
std::optional<QString>& spanField(Theme::Colors& colors, AppearanceOverrides::Span span)
{
    switch (span) {
    case AppearanceOverrides::Span::bold: return colors.bold;
    case AppearanceOverrides::Span::italic: return colors.italic;
    case AppearanceOverrides::Span::highlight: return colors.highlight;
    case AppearanceOverrides::Span::code: return colors.code;
    }
    return colors.bold;
}

} // namespace

AppearanceOverrides::AppearanceOverrides(const UserDefaults& defaults)
{
    fontSize = defaults.number(QStringLiteral("editorFontSize")).value_or(0);
    contentWidth = defaults.number(QStringLiteral("editorContentWidth")).value_or(0);
    fontFamily = defaults.string(QStringLiteral("editorFontFamily")).value_or(QString());
    // Text that matches no preset becomes normal, whose two factors are 1 and change nothing.
    spacing = spacingFromString(defaults.string(QStringLiteral("editorSpacing")).value_or(QString()))
                  .value_or(Spacing::normal);
    dimsSyntax = defaults.boolean(QStringLiteral("dimSyntax")).value_or(false);
    for (Span span : allSpans) {
        for (bool dark : {false, true}) {
            const QString key = colorKey(span, dark);
            const QString value = defaults.string(key).value_or(QString());
            // Empty text is not stored, so color() finds no entry and the theme's colour stays.
            if (!value.isEmpty())
                colors[key] = value;
        }
    }
}

Theme AppearanceOverrides::apply(const Theme& resolvedTheme) const
{
    Theme theme = resolvedTheme;
    if (fontSize > 0)
        theme.baseFontSize = fontSize;
    if (!fontFamily.isEmpty())
        theme.fontFamily = fontFamily;
    // The factors multiply the theme's own values, so applying twice compounds: relaxed makes a
    // spacing of 10 into 15, and a second pass would make it 22.5 before clamping.
    theme.paragraphSpacing *= paragraphSpacingFactor(spacing);
    theme.lineHeight *= lineHeightFactor(spacing);
    if (contentWidth > 0)
        theme.contentWidth = contentWidth;
    // Assigned without a condition, unlike the fields above: false also switches off dimming that
    // the theme had on.
    theme.dimsSyntax = dimsSyntax;
    const bool dark = theme.appearance == Theme::Appearance::dark;
    for (Span span : allSpans)
        if (auto text = color(span, dark))
            spanField(theme.colors, span) = *text; // validated where the colour is used
    // Comes after the numeric overrides so that it sees the final sizes, not the theme's.
    theme.clampNumbers();
    return theme;
}

QString AppearanceOverrides::colorKey(Span span, bool dark)
{
    // Span::code in the dark appearance gives "codeColorDark".
    return spanName(span) + QStringLiteral("Color") + (dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
}

std::optional<QString> AppearanceOverrides::color(Span span, bool dark) const
{
    const auto it = colors.find(colorKey(span, dark));
    if (it == colors.end())
        return std::nullopt;
    return it->second;
}

QString AppearanceOverrides::spacingName(Spacing spacing)
{
    switch (spacing) {
    case Spacing::compact: return QStringLiteral("compact");
    case Spacing::normal: return QStringLiteral("normal");
    case Spacing::relaxed: return QStringLiteral("relaxed");
    }
    return QStringLiteral("normal");
}

std::optional<AppearanceOverrides::Spacing> AppearanceOverrides::spacingFromString(QStringView text)
{
    // The comparison is exact, so "Compact" with a capital is no preset.
    for (Spacing spacing : allSpacings)
        if (text == spacingName(spacing))
            return spacing;
    return std::nullopt;
}

double AppearanceOverrides::paragraphSpacingFactor(Spacing spacing)
{
    switch (spacing) {
    case Spacing::compact: return 0.5;
    case Spacing::normal: return 1.0;
    case Spacing::relaxed: return 1.5;
    }
    return 1.0;
}

double AppearanceOverrides::lineHeightFactor(Spacing spacing)
{
    switch (spacing) {
    case Spacing::compact: return 0.9;
    case Spacing::normal: return 1.0;
    case Spacing::relaxed: return 1.12;
    }
    return 1.0;
}

QString AppearanceOverrides::spanName(Span span)
{
    switch (span) {
    case Span::bold: return QStringLiteral("bold");
    case Span::italic: return QStringLiteral("italic");
    case Span::highlight: return QStringLiteral("highlight");
    case Span::code: return QStringLiteral("code");
    }
    return QStringLiteral("bold");
}

} // namespace zav
