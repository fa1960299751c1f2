#pragma once

#include "themes/Theme.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zav {

class FolderWatcher;

// The application's observable holder of the theme list, and the static operations that find
// theme files and choose a theme by name. The embedding application creates it, fills the
// observable fields and decides what the watcher watches and triggers. Main-thread bound.
class ThemeManager : public QObject {
    Q_OBJECT
public:
    explicit ThemeManager(std::unique_ptr<FolderWatcher> watcher, QObject* parent = nullptr);
    ~ThemeManager() override;

    const std::vector<Theme>& themes() const { return themes_; }
    void setThemes(std::vector<Theme> themes);
    const QString& selectedName() const { return selectedName_; }
    void setSelectedName(const QString& name);
    bool systemIsDark() const { return systemIsDark_; }
    void setSystemIsDark(bool dark);
    FolderWatcher* watcher() const { return watcher_.get(); }
    // The observation of the system appearance; disconnected when the manager goes away.
    void setAppearanceObserver(QMetaObject::Connection observer);

    // "<Application Support>/Zav/Themes", created when missing (a failure is ignored); none when
    // there is no Application Support folder.
    static std::optional<QString> themesFolder();
    // The shipped themes ("theme-*.json" and "theme-*.css") in the resources folder.
    static QString shippedThemesFolder();
    // A theme name made safe as a file name (without extension): path separators become "-",
    // white space and dots are trimmed from the ends, and nothing left gives "Theme".
    static QString fileName(const QString& themeName);
    // A ".json" file (any case) as a JSON theme, anything else imported as CSS; none when the
    // file cannot be read or is no valid JSON theme.
    static std::optional<Theme> loadTheme(const QString& path);
    // A theme kept as the note application keeps it: "<folder>/theme.css", named by the "name" of
    // the folder's "manifest.json" when it holds one, else by the folder's name (a "--zav-name"
    // in the sheet still wins). None without a readable "theme.css".
    static std::optional<Theme> loadThemeFolder(const QString& folderPath);
    // The loadable .css and .json themes of a folder, in file-name order; hidden files are
    // skipped and, with a prefix, files whose names do not begin with it (case-sensitive).
    // Without a prefix, theme folders ("<Name>/theme.css") count too, ordered by their names.
    static std::vector<Theme> loadThemes(const std::optional<QString>& folder,
                                         const std::optional<QString>& prefix = std::nullopt);
    // The last theme named `name`, else the last named "Zav", else the built-in default.
    static Theme theme(const QString& name, const std::vector<Theme>& themes);

signals:
    void themesChanged();
    void selectedNameChanged();
    void systemIsDarkChanged();

private:
    std::vector<Theme> themes_;
    QString selectedName_;
    bool systemIsDark_ = false;
    std::unique_ptr<FolderWatcher> watcher_;
    QMetaObject::Connection appearanceObserver_;
};

} // namespace zav
