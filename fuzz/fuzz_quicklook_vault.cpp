// Note targets resolved in a folder holding symbolic links out of it: whatever the target says,
// a resolved note lies inside the folder once every link is followed.
#include "preview/QuickLookVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

// The path as built from the temporary directory, which may itself run through a link;
// canonicalFolder is the same place with links followed, so only that one is fit for the prefix
// test.
QString folder;
QString canonicalFolder;

void write(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString root = QDir::temp().filePath(QStringLiteral("zav-fuzz-vault"));
    folder = QDir(root).filePath(QStringLiteral("notes"));
    write(QDir(folder).filePath(QStringLiteral("Plan.md")));
    write(QDir(folder).filePath(QStringLiteral("sub/Deep.txt")));
    write(QDir(root).filePath(QStringLiteral("Outside.md")));
    // QFile::link takes the target first and the link's name second, and leaves an existing entry
    // alone, so links from an earlier run are kept.
    QFile::link(QStringLiteral("/etc"), QDir(folder).filePath(QStringLiteral("etc")));
    QFile::link(root, QDir(folder).filePath(QStringLiteral("up")));
    QFile::link(QDir(root).filePath(QStringLiteral("Outside.md")), QDir(folder).filePath(QStringLiteral("Secret.md")));
    QFile::link(QStringLiteral("/proc/self"), QDir(folder).filePath(QStringLiteral("self")));
    // Has to follow the writes: canonicalFilePath gives an empty string for a path that does not
    // exist.
    canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input, by which time the initializer has set folder.
    static const QuickLookVault vault(QUrl::fromLocalFile(folder));
    const QString target = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto url = vault.resolve(target);
    if (!url)
        return 0;
    if (!url->isLocalFile())
        std::abort();
    const QString canonical = QFileInfo(url->toLocalFile()).canonicalFilePath();
    // The added slash keeps a sibling such as "notes2" from passing as "notes". An empty canonical
    // path, from a target that does not exist, aborts here too.
    if (!canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        std::abort();
    return 0;
}
