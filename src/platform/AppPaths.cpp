/*
 * Finds the per-user folders and the shipped resources by trying an environment variable first and
 * then falling back to fixed places.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zav::AppPaths {

namespace {

QString fromEnvironment(const char* name, const QString& fallbackBelowHome)
{
    // An unset variable and an empty one both read as empty here, so both lead to the fallback.
    const QString value = qEnvironmentVariable(name);
    // XDG says relative values are invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

QString configDirectory() { return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")); }

QString applicationSupportDirectory() { return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString resourcesDirectory()
{
    const QString fromEnv = qEnvironmentVariable("ZAV_RESOURCES_DIR");
    if (!fromEnv.isEmpty() && QFileInfo(fromEnv).isDir())
        return QDir::cleanPath(fromEnv);
    // applicationDirPath() needs the application object, so before it exists the installed folder
    // is not tried.
    if (QCoreApplication::instance() != nullptr) {
        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zav/resources");
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
    }
    // The last resort is returned without checking that it exists; resourcePath() still tests the
    // file it builds from it.
    return QStringLiteral(ZAV_BUILD_RESOURCES_DIR);
}

QString resourcePath(const QString& relative)
{
    const QString path = resourcesDirectory() + QLatin1Char('/') + relative;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace zav::AppPaths
