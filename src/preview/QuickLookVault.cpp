/*
 * Lists the note files directly inside one folder and finds the one a wiki target names. The
 * constructor resolves the folder's canonical path and fills the name map once; a target without a
 * slash is looked up in that map, while one with a slash is looked up on disk and can reach
 * subfolders. Both ways end in the same containment test, which resolves symbolic links again at
 * the time of the call.
 */
#include "preview/QuickLookVault.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace zav {

namespace {

// Lower-case entries, since isNoteExtension lowers its argument before comparing. The order
// matters too: resolve tries the extensions from first to last.
const QStringList& noteExtensions()
{
    static const QStringList extensions = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
        QStringLiteral("mkd"), QStringLiteral("text"), QStringLiteral("txt")};
    return extensions;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The extension after the last dot of a name (none for a leading dot only).
QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool isInsideCanonical(const QString& canonicalPath, const QString& canonicalFolder)
{
    // An empty folder must be refused here: with the slash appended below it would become the
    // prefix "/" and match every absolute path.
    if (canonicalPath.isEmpty() || canonicalFolder.isEmpty())
        return false;
    if (canonicalFolder == QLatin1String("/"))
        return canonicalPath.startsWith(QLatin1Char('/'));
    // The slash keeps siblings out: "/notes-old/a.md" starts with "/notes" but not with "/notes/".
    // The root is handled above because its prefix would become "//".
    return canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace

bool QuickLookVault::contains(const QString& path) const
{
    return isInsideCanonical(QFileInfo(path).canonicalFilePath(), canonicalDirectory_);
}

bool QuickLookVault::isInside(const QString& path, const QString& folder)
{
    return isInsideCanonical(QFileInfo(path).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
}

bool QuickLookVault::isNoteExtension(const QString& extension)
{
    return noteExtensions().contains(extension.toLower());
}

QuickLookVault::QuickLookVault(const QUrl& folder)
    : directory(folder)
{
    if (!folder.isLocalFile())
        return;
    // Must be set before the loop, where contains() compares links against it. For a folder that
    // is not local it stays empty, and contains() is then false for every path.
    canonicalDirectory_ = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    QDirIterator it(folder.toLocalFile(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    int seen = 0;
    // The limit counts every entry, not just notes, so it bounds the listing time of any folder.
    while (it.hasNext() && seen < maxEntries) {
        it.next();
        ++seen;
        const QString name = it.fileName();
        if (!isNoteExtension(pathExtension(name)))
            continue;
        // A link that leads out of the folder is no note of it.
        if (it.fileInfo().isSymLink() && !contains(it.filePath()))
            continue;
        const QString key = withoutExtension(name).toLower();
        const auto found = notes.find(key);
        // Names that differ only in case or extension share a key. The smaller file name wins,
        // whatever order the folder is listed in: "Plan.markdown" is kept over "Plan.md".
        if (found == notes.end()) {
            notes.emplace(key, QUrl::fromLocalFile(it.filePath()));
        } else if (name < found->second.fileName()) {
            found->second = QUrl::fromLocalFile(it.filePath());
        }
    }
}

std::optional<QUrl> QuickLookVault::resolve(const QString& target) const
{
    const QString trimmed = trimSpacesAndTabs(target);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.contains(QLatin1Char('/'))) {
        if (!directory.isLocalFile() || trimmed.startsWith(QLatin1Char('/')))
            return std::nullopt;
        const QStringList parts = trimmed.split(QLatin1Char('/'));
        // Checked on whole components before cleanPath would fold them away: "a/../b" is refused,
        // "a..b/c" is not.
        if (parts.contains(QStringLiteral("..")))
            return std::nullopt;
        const QString path = QDir::cleanPath(QDir(directory.toLocalFile()).filePath(trimmed));
        QStringList candidates = {path};
        for (const QString& extension : noteExtensions())
            candidates << path + QLatin1Char('.') + extension;
        for (const QString& candidate : candidates) {
            // The first existing candidate decides: when it lies outside the folder the target
            // names nothing, and later extensions are not tried.
            if (QFileInfo::exists(candidate))
                return contains(candidate) ? std::optional<QUrl>(QUrl::fromLocalFile(candidate)) : std::nullopt;
        }
        return std::nullopt;
    }
    QString key = withoutExtension(trimmed).toLower();
    if (key.isEmpty())
        key = trimmed.toLower();
    // The file may have been removed or replaced by a link since the listing, so it is checked
    // again.
    if (const auto found = notes.find(key); found != notes.end() && contains(found->second.toLocalFile()))
        return found->second;
    return std::nullopt;
}

} // namespace zav
