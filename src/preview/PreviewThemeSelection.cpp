#include "preview/PreviewThemeSelection.h"

#include "platform/MainActor.h"
#include "platform/UserDefaults.h"
#include "themes/AppearanceOverrides.h"
#include "themes/ThemeManager.h"

#include <QDir>
#include <QFileInfo>

namespace zav::PreviewThemeSelection {

Theme quickLookTheme(bool dark)
{
    const UserDefaults& suite = UserDefaults::suite();
    const QString name = suite.string(QStringLiteral("selectedTheme")).value_or(QStringLiteral("Zav"));
    const Theme resolved = quickLookThemeNamed(name).resolved(dark);
    return AppearanceOverrides(suite).apply(resolved);
}

Theme quickLookThemeNamed(const QString& name)
{
    const auto userFolder = ThemeManager::themesFolder();
    if (userFolder && QFileInfo(*userFolder).isDir()) {
        const QString base = QDir(*userFolder).filePath(ThemeManager::fileName(name));
        for (const QString& extension : {QStringLiteral(".css"), QStringLiteral(".json")}) {
            const QString path = base + extension;
            if (!QFileInfo(path).isFile())
                continue;
            if (auto theme = ThemeManager::loadTheme(path); theme && theme->name == name)
                return *theme;
        }
    }

    assertMainActor("PreviewThemeSelection::quickLookThemeNamed");
    std::vector<Theme> themes{Theme::defaultTheme()};
    for (Theme& theme : ThemeManager::loadThemes(ThemeManager::shippedThemesFolder(), QStringLiteral("theme-")))
        themes.push_back(std::move(theme));
    for (auto it = themes.rbegin(); it != themes.rend(); ++it) {
        if (it->name == name)
            return *it;
    }
    for (Theme& theme : ThemeManager::loadThemes(userFolder))
        themes.push_back(std::move(theme));
    return ThemeManager::theme(name, themes);
}

} // namespace zav::PreviewThemeSelection
