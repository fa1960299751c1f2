// Image sources turned into URLs: a result is a web, file or data URL; a file URL made from a
// relative path is clean (no "." or ".." segments) and lies under the base folder unless the
// source climbs out with "..".
#include "render/ImageLoader.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/notes/folder/"));
    for (const std::optional<QUrl>& resolvedBase : {std::optional<QUrl>(base), std::optional<QUrl>()}) {
        const auto url = ImageLoader::resolve(source, resolvedBase);
        if (!url)
            continue;
        const QString scheme = url->scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")
            && scheme != QLatin1String("data"))
            std::abort();
        const QString trimmed = source.trimmed();
        const bool relative = !trimmed.startsWith(QLatin1Char('/')) && scheme == QLatin1String("file")
            && !trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
        if (!relative)
            continue;
        if (!resolvedBase)
            std::abort(); // a relative path needs a base
        // ".." that climbs above the root stays at the root's start (the system reads it as the root).
        QString path = url->toLocalFile();
        while (path.startsWith(QLatin1String("/..")) && (path.size() == 3 || path[3] == QLatin1Char('/')))
            path = path.mid(3);
        if (path.contains(QLatin1String("/../")) || path.contains(QLatin1String("/./")) || path.endsWith(QLatin1String("/..")))
            std::abort();
        path = url->toLocalFile();
        // "." names the folder itself.
        if (!trimmed.contains(QLatin1String("..")) && path != QLatin1String("/notes/folder")
            && !path.startsWith(QLatin1String("/notes/folder/")))
            std::abort();
    }
    return 0;
}
