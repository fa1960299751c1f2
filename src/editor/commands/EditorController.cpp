/*
 * Works out where a Markdown link leads and opens it, in two steps. `resolve` sorts a destination
 * into address, note, other file or missing, looking at the disk but opening nothing. `open` then
 * acts on that kind alone, without checking the path again.
 */
#include "editor/commands/EditorController.h"

#include "platform/MainActor.h"
#include "platform/ui/LinkOpener.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace zav {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Checks the escapes first, because Qt's decoder does not report malformed ones, then checks that
// the bytes are UTF-8. "a%20b" gives "a b"; "100%" fails as no two digits follow the sign; "%FF"
// is well formed but fails as UTF-8.
std::optional<QString> EditorController::percentDecoded(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '%' && (i + 2 >= bytes.size() || !isHexDigit(bytes[i + 1]) || !isHexDigit(bytes[i + 2])))
            return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(QByteArray::fromPercentEncoding(bytes));
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

const QSet<QString>& EditorController::noteExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
                                          QStringLiteral("mkd"), QStringLiteral("mdwn")};
    return extensions;
}

EditorController::LinkTarget EditorController::resolve(const QString& destination, const std::optional<QUrl>& base)
{
    // An empty destination would name the note's own folder.
    if (destination.trimmed().isEmpty())
        return LinkTarget::missing();
    const QUrl asURL(destination, QUrl::StrictMode);
    if (asURL.isValid() && !asURL.scheme().isEmpty())
        return LinkTarget::address(asURL);

    const QString path = percentDecoded(destination).value_or(destination);
    QString filePath;
    // An absolute path ignores the base; a relative one needs a local folder. Cleaning folds the
    // dots: "../b.md" under /notes/a becomes /notes/b.md.
    if (path.startsWith(QLatin1Char('/')))
        filePath = QDir::cleanPath(path);
    else if (!base || !base->isLocalFile())
        return LinkTarget::missing();
    else
        filePath = QDir::cleanPath(base->toLocalFile() + QLatin1Char('/') + path);

    const QFileInfo info(filePath);
    if (!info.exists())
        return LinkTarget::missing();
    const QUrl url = QUrl::fromLocalFile(filePath);
    // The file test keeps a folder named "x.md" from counting as a note. The set holds lower-case
    // suffixes, so "A.MD" matches only once lowered.
    if (info.isFile() && noteExtensions().contains(info.suffix().toLower()))
        return LinkTarget::note(url);
    return LinkTarget::file(url);
}

void EditorController::open(const LinkTarget& target, const NoteOpener& openNote)
{
    assertMainActor("EditorController::open");
    switch (target.kind) {
    case LinkTarget::Kind::missing:
        QApplication::beep();
        return;
    case LinkTarget::Kind::note:
        // Without an opener a note leaves the switch and reaches the link opener below, as
        // addresses and files do.
        if (openNote) {
            openNote(target.url);
            return;
        }
        break;
    case LinkTarget::Kind::address:
    case LinkTarget::Kind::file:
        break;
    }
    LinkOpener::shared().open(target.url);
}

} // namespace zav
