#include "platform/web/WebEngine.h"

#include "platform/MainActor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

namespace zav {

namespace {

WebEngine* loadedEngine = nullptr;

// The one named by $ZAV_WEB_ENGINE_MODULE; else beside the program (an installed program), then
// where the build put it.
QStringList moduleCandidates()
{
    const QString fromEnv = qEnvironmentVariable("ZAV_WEB_ENGINE_MODULE");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    QStringList candidates;
    const QString fileName = QFileInfo(QStringLiteral(ZAV_BUILD_WEB_ENGINE_MODULE)).fileName();
    if (QCoreApplication::instance() != nullptr)
        candidates.append(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    candidates.append(QStringLiteral(ZAV_BUILD_WEB_ENGINE_MODULE));
    return candidates;
}

} // namespace

WebEngine& WebEngine::instance()
{
    assertMainActor("WebEngine::instance");
    if (loadedEngine)
        return *loadedEngine;
    QStringList errors;
    for (const QString& path : moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: the engine keeps threads and objects until the process ends.
        QLibrary module(path);
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (!module.load()) {
            errors.append(module.errorString());
            continue;
        }
        using Entry = WebEngine* (*)();
        if (const auto entry = reinterpret_cast<Entry>(module.resolve("zavWebEngine"))) {
            loadedEngine = entry();
            if (loadedEngine)
                return *loadedEngine;
        }
        errors.append(path + QStringLiteral(": no web engine in the module"));
    }
    if (errors.isEmpty())
        errors.append(QStringLiteral("the web engine module is missing: ") + moduleCandidates().join(QStringLiteral(", ")));
    qFatal("%s", qPrintable(errors.join(QLatin1Char('\n'))));
}

bool WebEngine::isLoaded()
{
    return loadedEngine != nullptr;
}

void WebEngine::presetEnvironment()
{
    // What Qt WebEngine Core writes while it loads, always with these values.
    static constexpr std::pair<const char*, const char*> engineVariables[] = {
        {"force_s3tc_enable", "true"},
    };
    for (const auto& [name, value] : engineVariables) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, value);
    }
}

} // namespace zav
