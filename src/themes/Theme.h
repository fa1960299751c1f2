#pragma once

#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <map>
#include <optional>
#include <vector>

namespace zav {

// The one appearance record: fonts, sizes, spacing, heading scales, code theme, bullets and
// optional colours, with an optional dark variant. A plain value; copies are independent.
// Colours stay hex texts here and become QColors only where they are used (color()).
struct Theme {
    // Which appearance a theme is made for. `system` and `automatic` ("auto") both follow the
    // viewer. Not to be confused with DrawingAppearance, the light or dark a colour is drawn in.
    enum class Appearance { system, light, dark, automatic };

    struct AuthorshipColors {
        std::optional<QStringList> ai;
        std::optional<QString> reference;
        std::optional<QString> human;
        bool operator==(const AuthorshipColors&) const = default;
    };

    struct Colors {
        std::optional<QString> text;
        std::optional<QString> background;
        std::optional<QString> accent;
        std::optional<QString> link;
        std::optional<QString> marker;
        std::optional<QString> codeBackground;
        std::optional<QString> blockquote;
        std::optional<QString> highlight;
        std::optional<QString> math;
        std::optional<QStringList> headings;
        std::optional<QString> listMarker;
        std::optional<QString> blockquoteBar;
        std::optional<QString> blockquoteBackground;
        std::optional<QString> tableBorder;
        std::optional<QString> tableHeaderBackground;
        std::optional<std::map<QString, QString>> tableHighlight;
        std::optional<QString> rule;
        std::optional<QString> wikiUnresolved;
        std::optional<AuthorshipColors> authorship;
        std::optional<QString> critique;
        std::optional<QString> bold;
        std::optional<QString> italic;
        std::optional<QString> code;
        // Links to the web when they differ from links to notes (`link`), and the text on a
        // highlight; absent, web links take `link` and marked text a colour readable on it.
        std::optional<QString> externalLink;
        std::optional<QString> highlightText;
        bool operator==(const Colors&) const = default;
    };

    struct DarkVariant {
        std::optional<QString> codeTheme;
        Colors colors;
        bool operator==(const DarkVariant&) const = default;
    };

    // Key of the process-wide font cache. NaN sizes never match; 0.0 and -0.0 hash alike.
    struct FontKey {
        QString name;
        double size = 0;
        bool bold = false;
        bool operator==(const FontKey&) const = default;
    };

    static std::vector<double> defaultHeadingScales() { return {2.0, 1.6, 1.4, 1.2, 1.05, 0.95}; }

    QString name;
    Appearance appearance = Appearance::system;
    double baseFontSize = 14.0;
    std::optional<QString> fontFamily;
    std::optional<QString> codeFontFamily;
    std::vector<double> headingScales = defaultHeadingScales();
    double paragraphSpacing = 8.0;
    double lineHeight = 1.3;
    std::optional<double> contentWidth;
    bool numberHeadings = false;
    std::optional<QString> codeTheme;
    std::optional<QString> bullet;
    std::optional<QStringList> bullets;
    Colors colors;
    std::optional<DarkVariant> dark;
    bool dimsSyntax = false;

    // The ranges theme numbers are kept in, whatever a theme file or a setting says.
    static constexpr double minFontSize = 1.0;
    static constexpr double maxFontSize = 1000.0;
    static constexpr double maxSpacing = 1000.0;
    static constexpr double maxWidth = 100000.0;
    static constexpr double minScale = 0.1;
    static constexpr double maxScale = 10.0;

    // Brings every number into its range (font size 1 to 1,000, paragraph spacing -1,000 to 1,000,
    // content width 0 to 100,000, line height and heading scales 0.1 to 10); a NaN takes the
    // built-in value. Readers of themes and settings call it.
    void clampNumbers();

    // Numbers compare numerically, so a theme holding a NaN never equals anything.
    bool operator==(const Theme&) const = default;

    // The built-in theme "Default", built once and shared read-only; the last fallback of
    // every lookup.
    static const Theme& defaultTheme();

    // Reads a JSON theme file; none when the document is no object, "name" is missing or not a
    // string, a present member has the wrong type, or "appearance" is not one of the four values.
    static std::optional<Theme> fromJson(const QByteArray& json);
    static std::optional<Theme> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;

    static std::optional<Appearance> appearanceFromString(QStringView text);
    static QString appearanceName(Appearance appearance);

    // True for `system` and `auto` themes and for any theme with a dark variant.
    bool adaptsToAppearance() const;
    // The theme as used for one viewer appearance; the result never adapts again.
    Theme resolved(bool dark) const;
    // Whether a resolved theme draws dark; only `dark` counts as dark.
    bool isDark() const { return appearance == Appearance::dark; }
    DrawingAppearance drawingAppearance() const { return isDark() ? DrawingAppearance::dark : DrawingAppearance::light; }

    // Colours and fonts through the process-wide caches.
    static std::optional<QColor> color(const std::optional<QString>& hex);
    static std::optional<QFont> font(const QString& name, double size, bool bold);

    // `colour` flattened onto the theme's background (else the system text background), both
    // resolved for `appearance`; an opaque colour comes back as resolved.
    QColor opaqueColor(const DynamicColor& colour, DrawingAppearance appearance) const;
    // The heading colour for `level` (1 = top); levels past the list reuse its last entry.
    std::optional<QColor> headingColor(int level) const;
    // The AI authorship palette, never empty (one colour is given twice).
    std::vector<QColor> aiColors() const;
    QColor referenceColor() const;
    QColor humanColor() const;
    QColor critiqueColor() const;
};

struct ThemeFontKeyHash {
    std::size_t operator()(const Theme::FontKey& key) const noexcept;
};

} // namespace zav
