#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace zav {

// The notes beside a previewed file: a one-level listing of its folder, by lower-cased name
// without extension.
struct QuickLookVault {
    static constexpr int maxEntries = 4000;

    QUrl directory;
    std::map<QString, QUrl> notes;

    // Never fails: a folder that cannot be listed gives no notes.
    explicit QuickLookVault(const QUrl& directory);

    // Note file extensions, lower-case.
    static bool isNoteExtension(const QString& extension);

    // The note a wiki target names: a path relative to the folder when it holds "/", else a note
    // of the listing by name. Targets that would leave the folder (absolute, with "..", or through
    // a symbolic link, judged on the canonical path) name none.
    std::optional<QUrl> resolve(const QString& target) const;

    // Whether a path, symbolic links resolved, lies inside the folder (the folder itself does not).
    bool contains(const QString& path) const;
    // The same for any folder: both paths are judged with symbolic links resolved; a path that
    // does not exist lies nowhere.
    static bool isInside(const QString& path, const QString& folder);

private:
    QString canonicalDirectory_;
};

} // namespace zav
