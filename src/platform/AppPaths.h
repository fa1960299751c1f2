#pragma once

#include <QString>

namespace zav::AppPaths {

// $XDG_CONFIG_HOME, else ~/.config.
QString configDirectory();
// Application Support: $XDG_DATA_HOME, else ~/.local/share. The user's themes live in
// applicationSupportDirectory() + "/Zav/Themes".
QString applicationSupportDirectory();
// The folder of shipped resources: $ZAV_RESOURCES_DIR, else the installed share/zav/resources
// beside the program, else the build tree's resources folder.
QString resourcesDirectory();
// A file inside the resources folder ("themes/theme-zav.json"); empty when it does not exist.
QString resourcePath(const QString& relative);

} // namespace zav::AppPaths
