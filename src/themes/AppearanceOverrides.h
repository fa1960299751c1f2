#pragma once

#include "themes/Theme.h"

#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <optional>

namespace zav {

class UserDefaults;

// The user's adjustments on top of any theme (text size, content width, font family, spacing
// preset, dimmed syntax and four span colours per appearance), read from the shared defaults
// suite and applied to a theme already resolved for its appearance.
struct AppearanceOverrides {
    enum class Spacing { compact, normal, relaxed };
    static constexpr std::array<Spacing, 3> allSpacings = {Spacing::compact, Spacing::normal, Spacing::relaxed};

    // The span colours that can be overridden; each names the Theme::Colors field of that name.
    enum class Span { bold, italic, highlight, code };
    static constexpr std::array<Span, 4> allSpans = {Span::bold, Span::italic, Span::highlight, Span::code};

    double fontSize = 0;     // replaces baseFontSize when > 0
    double contentWidth = 0; // replaces contentWidth when > 0
    QString fontFamily;      // replaces fontFamily when not empty
    Spacing spacing = Spacing::normal;
    bool dimsSyntax = false;
    std::map<QString, QString> colors; // defaults key ("boldColorDark") to hex colour text

    AppearanceOverrides() = default;
    // Never fails: missing or unconvertible values take their "no override" defaults.
    explicit AppearanceOverrides(const UserDefaults& defaults);

    bool operator==(const AppearanceOverrides&) const = default;

    Theme apply(const Theme& resolvedTheme) const;

    static QString colorKey(Span span, bool dark);
    std::optional<QString> color(Span span, bool dark) const;

    static QString spacingName(Spacing spacing);
    static std::optional<Spacing> spacingFromString(QStringView text);
    static double paragraphSpacingFactor(Spacing spacing);
    static double lineHeightFactor(Spacing spacing);
    static QString spanName(Span span);
};

} // namespace zav
