#pragma once

#include <QString>

#include <optional>

namespace zav {

// Requests for files kept in a cloud store that may not be downloaded yet.
class CloudFiles {
public:
    virtual ~CloudFiles() = default;
    // Asks for the item at `path` to be downloaded; an error text when the request fails.
    // Desktop Linux has no such store: nothing can be pending, so the request fails and callers
    // go on at once.
    virtual std::optional<QString> startDownloading(const QString& path)
    {
        return QStringLiteral("No cloud download is pending for %1").arg(path);
    }
    static CloudFiles& shared()
    {
        static CloudFiles files;
        return files;
    }
};

} // namespace zav
