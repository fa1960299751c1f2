/*
 * Holds the observable theme state and turns theme files into Theme values. The setters for the
 * list, the selected name and the system appearance store a new value and then signal, and do
 * nothing when the value is unchanged. Loading runs from loadThemes(), which lists and sorts a
 * folder, to loadTheme() or loadThemeFolder() for each entry, and on to the JSON or CSS reader;
 * entries that give no theme are dropped. The static functions work only on their arguments and
 * the file system, so a caller passes the loaded list to setThemes() and theme() itself.
 */
#include "themes/ThemeManager.h"

#include "themes/ObsidianTheme.h"

#include "platform/AppPaths.h"
#include "platform/FileError.h"
#include "platform/MainActor.h"
#include "shared/FolderWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zav {

ThemeManager::ThemeManager(std::unique_ptr<FolderWatcher> watcher, QObject* parent)
    : QObject(parent)
    , watcher_(std::move(watcher))
{
    assertMainActor("ThemeManager");
}

// Defined here rather than in the header because deleting the watcher through unique_ptr needs the
// complete FolderWatcher type, which the header only declares.
ThemeManager::~ThemeManager()
{
    assertMainActor("ThemeManager::~ThemeManager");
    QObject::disconnect(appearanceObserver_);
}

void ThemeManager::setThemes(std::vector<Theme> themes)
{
    assertMainActor("ThemeManager::setThemes");
    // A theme holding a NaN never compares equal, so a list with one is stored and signalled even
    // when nothing changed.
    if (themes == themes_)
        return;
    // The member is updated before the signal, so directly connected slots already read the new
    // list.
    themes_ = std::move(themes);
    emit themesChanged();
}

void ThemeManager::setSelectedName(const QString& name)
{
    assertMainActor("ThemeManager::setSelectedName");
    if (name == selectedName_)
        return;
    selectedName_ = name;
    emit selectedNameChanged();
}

void ThemeManager::setSystemIsDark(bool dark)
{
    assertMainActor("ThemeManager::setSystemIsDark");
    if (dark == systemIsDark_)
        return;
    systemIsDark_ = dark;
    emit systemIsDarkChanged();
}

void ThemeManager::setAppearanceObserver(QMetaObject::Connection observer)
{
    assertMainActor("ThemeManager::setAppearanceObserver");
    // Drops the previous observation first, so that replacing it does not leave two running.
    // Disconnecting an empty connection does nothing.
    QObject::disconnect(appearanceObserver_);
    appearanceObserver_ = observer;
}

std::optional<QString> ThemeManager::themesFolder()
{
    const QString support = AppPaths::applicationSupportDirectory();
    if (support.isEmpty())
        return std::nullopt;
    const QString folder = QDir(support).filePath(QStringLiteral("Zav/Themes"));
    QDir().mkpath(folder); // a folder that cannot be made just holds no themes
    return folder;
}

QString ThemeManager::shippedThemesFolder() { return AppPaths::resourcesDirectory() + QStringLiteral("/themes"); }

QString ThemeManager::fileName(const QString& themeName)
{
    // Separators are replaced before the ends are trimmed, and dashes are kept: " ../Night:2. "
    // becomes " ..-Night-2. " and then "-Night-2". Different names can give the same result, as
    // "a/b" and "a:b" do.
    QString name = themeName;
    for (QChar separator : {u'/', u':', u'\\'})
        name.replace(separator, u'-');
    qsizetype begin = 0;
    qsizetype end = name.size();
    // Trimming dots along with white space also means the result cannot begin with a dot, which
    // would hide the file on Unix systems.
    const auto trimmable = [](QChar c) { return c.isSpace() || c == u'.'; };
    while (begin < end && trimmable(name.at(begin)))
        ++begin;
    while (end > begin && trimmable(name.at(end - 1)))
        --end;
    name = name.mid(begin, end - begin);
    return name.isEmpty() ? QStringLiteral("Theme") : name;
}

std::optional<Theme> ThemeManager::loadTheme(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = readFile(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (info.suffix().toLower() == u"json")
        return Theme::fromJson(bytes);
    // The file name is passed on without its last suffix only: "night.v2.css" gives "night.v2". A
    // JSON theme takes its name from its contents instead.
    return ObsidianTheme::theme(QString::fromUtf8(bytes), info.completeBaseName());
}

std::optional<Theme> ThemeManager::loadThemeFolder(const QString& folderPath)
{
    const QDir dir(folderPath);
    QByteArray css;
    try {
        // The sheet is required, so a failure here ends the load, while a failure to read the
        // manifest below is tolerated.
        css = readFile(dir.filePath(QStringLiteral("theme.css")));
    } catch (const FileError&) {
        return std::nullopt;
    }
    QString name = dir.dirName();
    try {
        // Malformed JSON does not throw: it gives an empty object, so `declared` is empty and the
        // folder's name stays. The same holds for a name that is not a string or is only white
        // space.
        const QJsonDocument manifest = QJsonDocument::fromJson(readFile(dir.filePath(QStringLiteral("manifest.json"))));
        const QString declared = manifest.object().value(QStringLiteral("name")).toString().trimmed();
        if (!declared.isEmpty())
            name = declared;
    } catch (const FileError&) {
        // No manifest: the folder names the theme.
    }
    return ObsidianTheme::theme(QString::fromUtf8(css), name);
}

std::vector<Theme> ThemeManager::loadThemes(const std::optional<QString>& folder, const std::optional<QString>& prefix)
{
    assertMainActor("ThemeManager::loadThemes");
    if (!folder)
        return {};
    const QDir dir(*folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix != u"css" && suffix != u"json")
            continue;
        if (prefix && !name.startsWith(*prefix))
            continue;
        names.append(name);
    }
    if (!prefix) {
        // Only folders that directly contain a theme.css file are listed; deeper levels are not
        // searched.
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
            if (QFileInfo(dir.filePath(name) + QStringLiteral("/theme.css")).isFile())
                names.append(name);
    }
    // Files and folders are sorted together, and the order matters beyond display: theme() prefers
    // later entries, so among themes of the same name the last file name wins.
    std::sort(names.begin(), names.end()); // by UTF-16 code unit: "Zeta" before "alpha"
    std::vector<Theme> themes;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (auto theme = QFileInfo(path).isDir() ? loadThemeFolder(path) : loadTheme(path))
            themes.push_back(std::move(*theme));
    }
    return themes;
}

Theme ThemeManager::theme(const QString& name, const std::vector<Theme>& themes)
{
    assertMainActor("ThemeManager::theme");
    // Later entries win: a user theme overrides a shipped one of the same name.
    for (const QString& wanted : {name, QStringLiteral("Zav")}) {
        // Searching from the back finds the last match. With "Zav", "Night", "Night" in the list,
        // asking for "Night" returns the third entry, and asking for "night" returns "Zav", since
        // case counts.
        const auto found = std::find_if(themes.rbegin(), themes.rend(), [&](const Theme& t) { return t.name == wanted; });
        if (found != themes.rend())
            return *found;
    }
    return Theme::defaultTheme();
}

} // namespace zav
