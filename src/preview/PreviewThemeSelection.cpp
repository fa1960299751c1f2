/*
 * Finds the theme for a preview from the name in the shared settings. The search runs from the
 * cheapest and most specific place to the widest: user files named after the theme, then shipped
 * themes, then every user theme. Only when all of these miss is the fallback list built, and the
 * notice uses the same search, so it speaks up exactly when the preview falls back.
 */
#include "preview/PreviewThemeSelection.h"

#include "platform/MainActor.h"
#include "platform/UserDefaults.h"
#include "themes/AppearanceOverrides.h"
#include "themes/ThemeManager.h"

#include <QDir>
#include <QFileInfo>

namespace zav::PreviewThemeSelection {

namespace {

QString selectedName()
{
    return UserDefaults::suite().string(QStringLiteral("selectedTheme")).value_or(QStringLiteral("Zav"));
}

std::vector<Theme> shippedThemes()
{
    // The built-in theme comes first, so a later theme of the same name wins over it in
    // `lastNamed`.
    std::vector<Theme> themes{Theme::defaultTheme()};
    for (Theme& theme : ThemeManager::loadThemes(ThemeManager::shippedThemesFolder(), QStringLiteral("theme-")))
        themes.push_back(std::move(theme));
    return themes;
}

std::optional<Theme> lastNamed(const std::vector<Theme>& themes, const QString& name)
{
    // Walks from the back: with two themes named "Zav" in the list, the later one is returned.
    for (auto it = themes.rbegin(); it != themes.rend(); ++it) {
        if (it->name == name)
            return *it;
    }
    return std::nullopt;
}

} // namespace

std::optional<Theme> findThemeNamed(const QString& name)
{
    const auto userFolder = ThemeManager::themesFolder();
    if (userFolder && QFileInfo(*userFolder).isDir()) {
        const QString base = QDir(*userFolder).filePath(ThemeManager::fileName(name));
        // When both files exist and both hold the name, the ".css" one is taken.
        for (const QString& extension : {QStringLiteral(".css"), QStringLiteral(".json")}) {
            const QString path = base + extension;
            if (!QFileInfo(path).isFile())
                continue;
            // The file name only narrows the search; the theme inside must carry the name too, or
            // the search goes on.
            if (auto theme = ThemeManager::loadTheme(path); theme && theme->name == name)
                return *theme;
        }
        if (QFileInfo(base).isDir()) {
            if (auto theme = ThemeManager::loadThemeFolder(base); theme && theme->name == name)
                return *theme;
        }
    }

    assertMainActor("PreviewThemeSelection::findThemeNamed");
    if (auto shipped = lastNamed(shippedThemes(), name))
        return shipped;
    // Reached by a user theme whose file is named differently from the theme it holds; a shipped
    // theme of that name has already won.
    return lastNamed(ThemeManager::loadThemes(userFolder), name);
}

Theme quickLookTheme(bool dark)
{
    // Light or dark is settled first, so the user's overrides land on the final variant and are
    // not replaced by it.
    const Theme resolved = quickLookThemeNamed(selectedName()).resolved(dark);
    return AppearanceOverrides(UserDefaults::suite()).apply(resolved);
}

Theme quickLookThemeNamed(const QString& name)
{
    if (auto found = findThemeNamed(name))
        return *found;
    // The fallback: a user theme named "Zav" wins over the shipped one, as later entries do.
    std::vector<Theme> themes = shippedThemes();
    for (Theme& theme : ThemeManager::loadThemes(ThemeManager::themesFolder()))
        themes.push_back(std::move(theme));
    return ThemeManager::theme(name, themes);
}

std::optional<QString> missingThemeNotice()
{
    const QString name = selectedName();
    if (findThemeNamed(name))
        return std::nullopt;
    const auto folder = ThemeManager::themesFolder();
    // The three values are filled in together, so a theme name that itself contains "%2" is shown
    // as it is.
    return QStringLiteral("theme \"%1\" not found (looked in %2 and the shipped themes); previewing with \"%3\"")
        .arg(name, folder.value_or(QStringLiteral("no themes folder")), quickLookThemeNamed(name).name);
}

} // namespace zav::PreviewThemeSelection
