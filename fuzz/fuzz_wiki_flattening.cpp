// Wiki references flattened with embed expansion over a real note folder, and note sections: any
// text flattens without crashing, the result holds no more embedded text than the budget allows,
// and a section is always a part of the note it was cut from.
#include "markdown/NoteSections.h"
#include "preview/QuickLookVault.h"
#include "preview/WikiLinkFlattening.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

QString folder;

void write(const char* name, const QByteArray& bytes)
{
    QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = QDir::temp().filePath(QStringLiteral("zav-fuzz-flattening"));
    QDir().mkpath(folder);
    write("A.md", "# A\nIntro [[B]] ![[B]]\n\n## Part\ntext ^id\n\n# Next\n[[A#Part]]\n");
    write("B.md", "body of b\n```\n[[A]]\n```\n");
    write("Big.md", QByteArray(200 * 1000, 'x'));
    QFile::link(QStringLiteral("/etc"), QDir(folder).filePath(QStringLiteral("etc")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QuickLookVault vault(QUrl::fromLocalFile(folder));
    const QString flattened = WikiLinkFlattening::flattenWikiLinks(
        text, [&](const QString& target) { return vault.resolve(target); },
        [&](const QString& target) -> std::optional<QString> {
            const auto url = vault.resolve(target);
            return url ? std::optional<QString>(url->toString()) : std::nullopt;
        });
    // Each reference adds at most its target's file URL besides the embedded text.
    const qsizetype urlRoom = (text.count(QStringLiteral("[[")) + 1) * (folder.size() + 64);
    if (flattened.size() > text.size() + WikiLinkFlattening::maxEmbeddedText + urlRoom)
        std::abort();
    for (const WikiLink& link : WikiLink::scan(text, std::nullopt, WikiLink::codeExclusionRanges(text))) {
        const auto part = NoteSections::section(text, link.reference.anchor);
        if (part && !text.contains(*part))
            std::abort();
    }
    return 0;
}
