/*
 * Turns a theme into JSON and back, and picks its light or dark form. Reading is strict: a member
 * of the wrong type rejects the whole theme, while a missing or null optional one keeps its
 * default. Numbers are brought into range as the last step of reading. Writing leaves out absent
 * values, so they are absent again when read. The key names appear once in the reading code and
 * once in the writing code, and the two must stay in step.
 */
#include "themes/Theme.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>

namespace zav {

namespace {

// Each reader leaves `out` absent for a missing or null member and fails on a wrong JSON type.
bool readString(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // The comma operator first clears `out` and then returns true, so an absent member counts as
    // success.
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readNumber(const QJsonObject& object, const char* key, std::optional<double>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    // A number written as a JSON string is refused, not converted.
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool readFlag(const QJsonObject& object, const char* key, std::optional<bool>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool readObject(const QJsonObject& object, const char* key, std::optional<QJsonObject>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

bool readStrings(const QJsonObject& object, const char* key, std::optional<QStringList>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    if (!value.isArray())
        return false;
    // Items are gathered in a local list, so a bad one fails the read without changing `out`. An
    // empty array gives an empty list, which differs from an absent one.
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return false;
        list.append(item.toString());
    }
    out = list;
    return true;
}

bool readNumbers(const QJsonObject& object, const char* key, std::optional<std::vector<double>>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return out = std::nullopt, true;
    if (!value.isArray())
        return false;
    // Kept local until each item has proved to be a number, as in readStrings.
    std::vector<double> list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isDouble())
            return false;
        list.push_back(item.toDouble());
    }
    out = list;
    return true;
}

bool readAuthorship(const QJsonObject& object, Theme::AuthorshipColors& out)
{
    // The chain stops at the first wrong type, with earlier members already stored. The caller
    // reads into a local object and drops it on failure.
    return readStrings(object, "ai", out.ai) && readString(object, "reference", out.reference)
        && readString(object, "human", out.human);
}

bool readColors(const QJsonObject& object, Theme::Colors& out)
{
    // Only the JSON type is checked here; whether a string is a readable colour is not. On failure
    // `out` may be partly filled, which fromJson never hands on because it then returns nothing.
    const bool plain = readString(object, "text", out.text) && readString(object, "background", out.background)
        && readString(object, "accent", out.accent) && readString(object, "link", out.link)
        && readString(object, "marker", out.marker) && readString(object, "codeBackground", out.codeBackground)
        && readString(object, "blockquote", out.blockquote) && readString(object, "highlight", out.highlight)
        && readString(object, "math", out.math) && readStrings(object, "headings", out.headings)
        && readString(object, "listMarker", out.listMarker) && readString(object, "blockquoteBar", out.blockquoteBar)
        && readString(object, "blockquoteBackground", out.blockquoteBackground)
        && readString(object, "tableBorder", out.tableBorder)
        && readString(object, "tableHeaderBackground", out.tableHeaderBackground)
        && readString(object, "rule", out.rule) && readString(object, "wikiUnresolved", out.wikiUnresolved)
        && readString(object, "critique", out.critique) && readString(object, "bold", out.bold)
        && readString(object, "italic", out.italic) && readString(object, "code", out.code)
        && readString(object, "externalLink", out.externalLink) && readString(object, "highlightText", out.highlightText);
    if (!plain)
        return false;

    std::optional<QJsonObject> tableHighlight;
    if (!readObject(object, "tableHighlight", tableHighlight))
        return false;
    if (tableHighlight) {
        // The member names are free, so each one is kept with its string. An empty object gives an
        // empty map, not an absent one, and one value that is not a string fails the whole read.
        std::map<QString, QString> map;
        for (auto it = tableHighlight->begin(); it != tableHighlight->end(); ++it) {
            if (!it.value().isString())
                return false;
            map[it.key()] = it.value().toString();
        }
        out.tableHighlight = map;
    }

    std::optional<QJsonObject> authorship;
    if (!readObject(object, "authorship", authorship))
        return false;
    if (authorship) {
        // Read into a local object first, so `out` gets either the complete set or nothing.
        Theme::AuthorshipColors colours;
        if (!readAuthorship(*authorship, colours))
            return false;
        out.authorship = colours;
    }
    return true;
}

// An absent value writes no member at all, which readString turns back into an absent value.
void put(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// An empty list is still written as an empty array, which keeps it distinct from an absent one.
void put(QJsonObject& object, const char* key, const std::optional<QStringList>& value)
{
    if (value)
        object.insert(QLatin1String(key), QJsonArray::fromStringList(*value));
}

// Each key here must match the one in readColors. A colour added to only one of the two would be
// lost on saving or on loading.
QJsonObject writeColors(const Theme::Colors& colors)
{
    QJsonObject object;
    put(object, "text", colors.text);
    put(object, "background", colors.background);
    put(object, "accent", colors.accent);
    put(object, "link", colors.link);
    put(object, "marker", colors.marker);
    put(object, "codeBackground", colors.codeBackground);
    put(object, "blockquote", colors.blockquote);
    put(object, "highlight", colors.highlight);
    put(object, "math", colors.math);
    put(object, "headings", colors.headings);
    put(object, "listMarker", colors.listMarker);
    put(object, "blockquoteBar", colors.blockquoteBar);
    put(object, "blockquoteBackground", colors.blockquoteBackground);
    put(object, "tableBorder", colors.tableBorder);
    put(object, "tableHeaderBackground", colors.tableHeaderBackground);
    // Tests for presence, not for content, so an empty map is written as an empty object and
    // survives a round trip.
    if (colors.tableHighlight) {
        QJsonObject map;
        for (const auto& [name, hex] : *colors.tableHighlight)
            map.insert(name, hex);
        object.insert(QStringLiteral("tableHighlight"), map);
    }
    put(object, "rule", colors.rule);
    put(object, "wikiUnresolved", colors.wikiUnresolved);
    if (colors.authorship) {
        QJsonObject authorship;
        put(authorship, "ai", colors.authorship->ai);
        put(authorship, "reference", colors.authorship->reference);
        put(authorship, "human", colors.authorship->human);
        object.insert(QStringLiteral("authorship"), authorship);
    }
    put(object, "critique", colors.critique);
    put(object, "bold", colors.bold);
    put(object, "italic", colors.italic);
    put(object, "code", colors.code);
    put(object, "externalLink", colors.externalLink);
    put(object, "highlightText", colors.highlightText);
    return object;
}

QJsonArray numberArray(const std::vector<double>& numbers)
{
    QJsonArray array;
    for (double n : numbers)
        array.append(n);
    return array;
}

} // namespace

// Built once on first use, and the reference stays valid until the program ends. Only the name is
// set here; the other members keep the values the class gives them.
const Theme& Theme::defaultTheme()
{
    static const Theme theme = [] {
        Theme t;
        t.name = QStringLiteral("Default");
        return t;
    }();
    return theme;
}

// Compares against appearanceName, so both directions share one spelling. The match is exact and
// case-sensitive: "auto" is accepted, "automatic" is not. A new appearance must be added to this
// list as well as to the switch.
std::optional<Theme::Appearance> Theme::appearanceFromString(QStringView text)
{
    for (Appearance a : {Appearance::system, Appearance::light, Appearance::dark, Appearance::automatic})
        if (text == appearanceName(a))
            return a;
    return std::nullopt;
}

QString Theme::appearanceName(Appearance appearance)
{
    switch (appearance) {
    case Appearance::system: return QStringLiteral("system");
    case Appearance::light: return QStringLiteral("light");
    case Appearance::dark: return QStringLiteral("dark");
    case Appearance::automatic: return QStringLiteral("auto");
    }
    // Reached only when the value is none of the enumerators, such as one cast from a stray
    // integer.
    return QStringLiteral("system");
}

// Malformed JSON and a top level that is not an object, such as an array, both give nothing. The
// object overload does the rest.
std::optional<Theme> Theme::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<Theme> Theme::fromJson(const QJsonObject& object)
{
    Theme theme;
    // The name is the one required top-level member: missing, null or of another type, it rejects
    // the theme. An empty string is accepted.
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString())
        return std::nullopt;
    theme.name = name.toString();

    std::optional<QString> appearance;
    if (!readString(object, "appearance", appearance))
        return std::nullopt;
    // An unknown word rejects the theme instead of falling back to the default appearance.
    if (appearance) {
        const auto parsed = appearanceFromString(*appearance);
        if (!parsed)
            return std::nullopt;
        theme.appearance = *parsed;
    }

    // Members that are not optional in the theme are read into these locals first. A reader clears
    // its target when the member is missing, so the default has to be kept apart and chosen
    // afterwards.
    std::optional<double> baseFontSize, paragraphSpacing, lineHeight;
    std::optional<bool> numberHeadings, dimsSyntax;
    std::optional<std::vector<double>> headingScales;
    std::optional<QJsonObject> colors, dark;
    const bool ok = readNumber(object, "baseFontSize", baseFontSize)
        && readString(object, "fontFamily", theme.fontFamily)
        && readString(object, "codeFontFamily", theme.codeFontFamily)
        && readNumbers(object, "headingScales", headingScales)
        && readNumber(object, "paragraphSpacing", paragraphSpacing) && readNumber(object, "lineHeight", lineHeight)
        && readNumber(object, "contentWidth", theme.contentWidth) && readFlag(object, "numberHeadings", numberHeadings)
        && readString(object, "codeTheme", theme.codeTheme) && readString(object, "bullet", theme.bullet)
        && readStrings(object, "bullets", theme.bullets) && readObject(object, "colors", colors)
        && readObject(object, "dark", dark) && readFlag(object, "dimsSyntax", dimsSyntax);
    if (!ok)
        return std::nullopt;
    // The theme's own initial value is the fallback, so a missing member changes nothing.
    theme.baseFontSize = baseFontSize.value_or(theme.baseFontSize);
    theme.paragraphSpacing = paragraphSpacing.value_or(theme.paragraphSpacing);
    theme.lineHeight = lineHeight.value_or(theme.lineHeight);
    theme.numberHeadings = numberHeadings.value_or(false);
    theme.dimsSyntax = dimsSyntax.value_or(false);
    // The list is replaced as a whole, not merged with the default scales, and its length is not
    // checked here.
    if (headingScales)
        theme.headingScales = *headingScales;
    if (colors && !readColors(*colors, theme.colors))
        return std::nullopt;
    // A missing or null "dark" means no variant. Once it is there, its "colors" must be an object;
    // leaving it out rejects the whole theme, although the top-level "colors" may be left out.
    if (dark) {
        DarkVariant variant;
        const QJsonValue darkColors = dark->value(QLatin1String("colors"));
        if (!darkColors.isObject() || !readString(*dark, "codeTheme", variant.codeTheme)
            || !readColors(darkColors.toObject(), variant.colors))
            return std::nullopt;
        theme.dark = variant;
    }
    // Done after everything is read, so a theme that comes from JSON leaves here with its numbers
    // in range.
    theme.clampNumbers();
    return theme;
}

void Theme::clampNumbers()
{
    // A number outside its range is brought to the nearest end; one that is no number at all
    // (NaN) takes the built-in value.
    const auto clamp = [](double value, double low, double high, double fallback) {
        // NaN has to be caught first: it compares false with both ends, so std::clamp would hand
        // it straight back.
        return std::isnan(value) ? fallback : std::clamp(value, low, high);
    };
    baseFontSize = clamp(baseFontSize, minFontSize, maxFontSize, 14.0);
    // Spacing may be negative, down to the same distance below zero as above it.
    paragraphSpacing = clamp(paragraphSpacing, -maxSpacing, maxSpacing, 8.0);
    lineHeight = clamp(lineHeight, minScale, maxScale, 1.3);
    // An absent width stays absent; only a given one is limited, and NaN becomes 0.
    if (contentWidth)
        contentWidth = clamp(*contentWidth, 0.0, maxWidth, 0.0);
    // Each scale is corrected on its own, so the length and order of the list stay the same.
    for (double& scale : headingScales)
        scale = clamp(scale, minScale, maxScale, 1.0);
}

QJsonObject Theme::toJson() const
{
    // Members with a fixed value are written each time, defaults included, so a saved theme does
    // not depend on later defaults for them. Optional ones appear only when set.
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("appearance"), appearanceName(appearance));
    object.insert(QStringLiteral("baseFontSize"), baseFontSize);
    put(object, "fontFamily", fontFamily);
    put(object, "codeFontFamily", codeFontFamily);
    object.insert(QStringLiteral("headingScales"), numberArray(headingScales));
    object.insert(QStringLiteral("paragraphSpacing"), paragraphSpacing);
    object.insert(QStringLiteral("lineHeight"), lineHeight);
    if (contentWidth)
        object.insert(QStringLiteral("contentWidth"), *contentWidth);
    object.insert(QStringLiteral("numberHeadings"), numberHeadings);
    put(object, "codeTheme", codeTheme);
    put(object, "bullet", bullet);
    put(object, "bullets", bullets);
    object.insert(QStringLiteral("colors"), writeColors(colors));
    if (dark) {
        QJsonObject variant;
        put(variant, "codeTheme", dark->codeTheme);
        // Written even when no colour is set, because fromJson refuses a "dark" object without
        // "colors".
        variant.insert(QStringLiteral("colors"), writeColors(dark->colors));
        object.insert(QStringLiteral("dark"), variant);
    }
    object.insert(QStringLiteral("dimsSyntax"), dimsSyntax);
    return object;
}

QByteArray Theme::toJsonBytes() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Indented); }

// True when the theme follows its surroundings or carries a dark variant. A theme marked light
// therefore still adapts if it has a variant.
bool Theme::adaptsToAppearance() const
{
    return appearance == Appearance::system || appearance == Appearance::automatic || dark.has_value();
}

// Gives a theme settled on one appearance. One that does not adapt is returned unchanged, whatever
// `wantDark` says. An adapting theme without a variant keeps its colours in the dark and only its
// appearance changes.
Theme Theme::resolved(bool wantDark) const
{
    if (!adaptsToAppearance())
        return *this;
    Theme copy = *this;
    if (wantDark) {
        copy.appearance = Appearance::dark;
        if (dark) {
            copy.colors = dark->colors; // the variant replaces the colours as a whole
            // A variant without a code theme of its own keeps the one from the base theme.
            if (dark->codeTheme)
                copy.codeTheme = dark->codeTheme;
        }
    } else {
        copy.appearance = Appearance::light;
    }
    // With the variant gone and the appearance fixed, adaptsToAppearance is false for the copy, so
    // resolving it again changes nothing. If the variant stayed, a second call could still switch
    // the colours.
    copy.dark.reset();
    return copy;
}

} // namespace zav
