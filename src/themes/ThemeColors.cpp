// The colour and font side of Theme: the process-wide caches and the shared colour rules.
#include "themes/Theme.h"

#include "themes/HexColor.h"
#include "themes/SystemColors.h"

#include "platform/QtHash.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace zav {

// Feeds the font cache in Theme::font(), combining name, size and weight flag. Any field added to
// FontKey's equality may be left out here, but a field that equality ignores must not be mixed in.
std::size_t ThemeFontKeyHash::operator()(const Theme::FontKey& key) const noexcept
{
    // FontKey's defaulted equality treats 0.0 and -0.0 as the same size, and an unordered_map
    // needs equal keys to have equal hashes.
    const double size = key.size == 0.0 ? 0.0 : key.size; // -0.0 hashes like 0.0
    std::size_t h = qHash(key.name);
    h = h * 31 + std::hash<double>()(size);
    return h * 31 + (key.bold ? 1 : 0);
}

namespace {

// Only successful parses are kept, so a bad text is parsed again each time.
std::optional<QColor> cachedColor(const QString& hex)
{
    static std::mutex mutex;
    static std::unordered_map<QString, QColor> cache;
    {
        // The lock covers the lookup only, so parsing runs outside it. Two threads may then parse
        // the same text at once; emplace keeps the first entry and both return the same colour.
        std::lock_guard lock(mutex);
        if (const auto it = cache.find(hex); it != cache.end())
            return it->second;
    }
    auto colour = colorFromHex(hex);
    if (colour) {
        std::lock_guard lock(mutex);
        cache.emplace(hex, *colour);
    }
    return colour;
}

// A size that is not finite and positive leaves the font as it is, because QFont accepts only
// point sizes above zero.
void applySize(QFont& font, double size)
{
    if (std::isfinite(size) && size > 0)
        font.setPointSizeF(size);
}

QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

// A font's own name: "Family Style" or the PostScript-like "FamilyStyle" spelling.
std::optional<QFont> fontByFullName(const QString& name, double size)
{
    // The first match in database order wins. For family "Open Sans" and style "Bold Italic",
    // "open sans bold italic" matches in any case, while "OpenSans-BoldItalic" must match exactly.
    for (const QString& family : QFontDatabase::families()) {
        for (const QString& style : QFontDatabase::styles(family)) {
            const QString full = family + QLatin1Char(' ') + style;
            const QString postScript = withoutSpaces(family) + QLatin1Char('-') + withoutSpaces(style);
            if (name.compare(full, Qt::CaseInsensitive) == 0 || name == postScript) {
                // The 12 only satisfies the integer size parameter; applySize() then sets the
                // real, possibly fractional size. It remains in force when the requested size is
                // unusable.
                QFont font = QFontDatabase::font(family, style, 12);
                applySize(font, size);
                return font;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> installedFamily(const QString& name)
{
    // Returns the database's own spelling rather than the caller's, so "arial" comes back as
    // "Arial" if that is how it is installed.
    for (const QString& family : QFontDatabase::families())
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return family;
    return std::nullopt;
}

bool familyHasBoldFace(const QString& family)
{
    const auto styles = QFontDatabase::styles(family);
    // Any face of weight 700 or more counts, so a family with only a Black face passes and one
    // that stops at DemiBold (600) does not.
    return std::any_of(styles.begin(), styles.end(),
                       [&](const QString& style) { return QFontDatabase::weight(family, style) >= QFont::Bold; });
}

std::optional<QFont> lookUpFont(const QString& name, double size, bool bold)
{
    // A full face name is tried before a plain family name, so a name that includes a style
    // selects that face. The family route below starts from an upright face of normal weight.
    std::optional<QFont> font = fontByFullName(name, size);
    if (!font) {
        const auto family = installedFamily(name);
        if (!family)
            return std::nullopt;
        QFont regular(*family);
        regular.setWeight(QFont::Normal);
        regular.setStyle(QFont::StyleNormal);
        applySize(regular, size);
        font = regular;
    }
    // A family without a bold face keeps the regular one rather than a synthesised bold.
    if (bold && familyHasBoldFace(font->family()))
        font->setWeight(QFont::Bold);
    return font;
}

// The light or dark literal is used when the theme names no colour or its text does not parse. The
// literal is dereferenced unchecked, so callers must pass valid hex. A theme whose appearance is
// not `dark` gets the light one, so resolve the theme first.
QColor fallback(const Theme& theme, const std::optional<QString>& themeHex, const char* light, const char* dark)
{
    if (auto colour = Theme::color(themeHex))
        return *colour;
    return *colorFromHex(QString::fromLatin1(theme.isDark() ? dark : light));
}

} // namespace

std::optional<QColor> Theme::color(const std::optional<QString>& hex)
{
    if (!hex)
        return std::nullopt;
    return cachedColor(*hex);
}

std::optional<QFont> Theme::font(const QString& name, double size, bool bold)
{
    static std::mutex mutex;
    static std::unordered_map<FontKey, std::optional<QFont>, ThemeFontKeyHash> cache;
    const FontKey key{name, size, bold};
    {
        std::lock_guard lock(mutex);
        if (const auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    // The lookup walks the font database, so it runs without the lock. Misses are stored as well,
    // which spares a second walk for an unknown name; an answer, once stored, stays for the life
    // of the process.
    auto font = lookUpFont(name, size, bold);
    std::lock_guard lock(mutex);
    cache.emplace(key, font); // a NaN size never matches its own key, so it just adds an entry
    return font;
}

QColor Theme::opaqueColor(const DynamicColor& colour, DrawingAppearance appearance) const
{
    const auto themeBackground = color(colors.background);
    // The theme's own background is used whatever `appearance` says; only the system fallback
    // depends on it.
    const QColor background = themeBackground ? *themeBackground : SystemColors::textBackground().resolved(appearance);
    const QColor resolvedColour = colour.resolved(appearance);
    // The small tolerance absorbs float rounding. An 8-bit alpha of 254 is about 0.996 and is
    // still blended.
    if (resolvedColour.alphaF() >= 0.999f)
        return resolvedColour;
    // Both colours go to RGB first so that the channels can be mixed, whatever colour model they
    // were stored in.
    const QColor fg = resolvedColour.toRgb();
    const QColor bg = background.toRgb();
    if (!fg.isValid() || !bg.isValid())
        return resolvedColour;
    const double a = fg.alphaF();
    // Ordinary source-over mixing: black at alpha 0.25 on white gives 0 * 0.25 + 1 * 0.75 = 0.75
    // in each channel. The background's own alpha plays no part.
    const auto mix = [a](float c, float b) { return float(double(c) * a + double(b) * (1 - a)); };
    return QColor::fromRgbF(mix(fg.redF(), bg.redF()), mix(fg.greenF(), bg.greenF()), mix(fg.blueF(), bg.blueF()), 1.0f);
}

std::optional<QColor> Theme::headingColor(int level) const
{
    if (!colors.headings || colors.headings->isEmpty())
        return std::nullopt;
    // The empty check above keeps the clamp's upper bound at 0 or more. With three colours, level
    // 1 gives index 0, level 5 gives index 2, and level 0 or below gives index 0.
    const qsizetype index = std::clamp<qsizetype>(qsizetype(level) - 1, 0, colors.headings->size() - 1);
    return color(colors.headings->at(index));
}

std::vector<QColor> Theme::aiColors() const
{
    std::vector<QColor> palette;
    if (colors.authorship && colors.authorship->ai)
        for (const QString& hex : *colors.authorship->ai)
            if (auto colour = color(hex))
                palette.push_back(*colour);
    // Counted after parsing, so a list of two texts of which one is unreadable also ends up as one
    // colour given twice.
    if (palette.size() == 1)
        palette.push_back(palette.front());
    if (!palette.empty())
        return palette;
    // Reached only when the theme supplied no colour that parses; a partly readable list is not
    // topped up from here.
    static const char* const light[] = {"#E0661A", "#D63A73", "#9147C9", "#2F72D6"};
    static const char* const dark[] = {"#FF9F5A", "#F7739B", "#C38CF5", "#6AB4FF"};
    for (const char* hex : isDark() ? dark : light)
        palette.push_back(*colorFromHex(QString::fromLatin1(hex)));
    return palette;
}

QColor Theme::referenceColor() const
{
    // A missing authorship block and a missing entry inside it are treated alike, and both lead to
    // the default pair.
    return fallback(*this, colors.authorship ? colors.authorship->reference : std::nullopt, "#5E7B8A", "#8FAAB8");
}

QColor Theme::humanColor() const
{
    return fallback(*this, colors.authorship ? colors.authorship->human : std::nullopt, "#8A6D3B", "#C9B48C");
}

QColor Theme::critiqueColor() const { return fallback(*this, colors.critique, "#B4443C", "#E3868C"); }

} // namespace zav
