/*
 * Writes strings to the system clipboard under platform type names and gives read access to what
 * it holds. A writer first declares the types, then sets a string for each; declaring and setting
 * both republish the full set. Reading goes to the clipboard itself, not to the stored strings, so
 * it also sees what other programs put there.
 */
#include "platform/Pasteboard.h"

#include "platform/MainActor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zav {

const QString Pasteboard::htmlType = QStringLiteral("public.html");
const QString Pasteboard::stringType = QStringLiteral("public.utf8-plain-text");
const QString Pasteboard::tabSeparatedType = QStringLiteral("public.utf8-tab-separated-values-text");
const QString Pasteboard::pngType = QStringLiteral("public.png");
const QString Pasteboard::tiffType = QStringLiteral("public.tiff");
const QString Pasteboard::fileURLType = QStringLiteral("public.file-url");
const QString Pasteboard::webArchiveType = QStringLiteral("com.apple.webarchive");
const QString Pasteboard::legacyWebArchiveType = QStringLiteral("Apple Web Archive pasteboard type");

Pasteboard& Pasteboard::general()
{
    assertMainActor("Pasteboard::general");
    static Pasteboard pasteboard;
    return pasteboard;
}

// Used for writing and reading alike, so both sides must agree on it. An unlisted type such as
// "com.apple.webarchive" becomes "application/x-zav-pasteboard.com.apple.webarchive".
QString Pasteboard::mimeType(const QString& type)
{
    if (type == htmlType)
        return QStringLiteral("text/html");
    if (type == stringType)
        return QStringLiteral("text/plain");
    if (type == tabSeparatedType)
        return QStringLiteral("text/tab-separated-values");
    if (type == pngType)
        return QStringLiteral("image/png");
    if (type == tiffType)
        return QStringLiteral("image/tiff");
    if (type == fileURLType)
        return QStringLiteral("text/uri-list");
    // Other platform types travel under a private MIME type that keeps their name.
    return QStringLiteral("application/x-zav-pasteboard.") + type;
}

void Pasteboard::clearContents()
{
    assertMainActor("Pasteboard::clearContents");
    declared_.clear();
    strings_.clear();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

void Pasteboard::declareTypes(const QStringList& types)
{
    assertMainActor("Pasteboard::declareTypes");
    declared_ = types;
    // Strings of the previous declaration must go, or publish() would offer them again for a type
    // declared both times.
    strings_.clear();
    publish();
}

bool Pasteboard::setString(const QString& string, const QString& type)
{
    assertMainActor("Pasteboard::setString");
    // An undeclared type changes nothing, neither the stored strings nor the clipboard.
    if (!declared_.contains(type))
        return false;
    strings_[type] = string;
    publish();
    return true;
}

std::optional<QString> Pasteboard::string(const QString& type) const
{
    assertMainActor("Pasteboard::string");
    return contents().string(type);
}

PasteboardContents Pasteboard::contents() const
{
    // The result points into the clipboard's own data, so read it before the clipboard changes;
    // with no clipboard it is an empty view.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return PasteboardContents(clipboard ? clipboard->mimeData() : nullptr);
}

void Pasteboard::publish()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The clipboard owns its data and may have handed it out already, so every change
    // publishes a fresh object holding all strings set since the types were declared.
    auto* data = new QMimeData;
    // Walking the declared list rather than the map adds the formats in order of preference. Types
    // still without a string are skipped: with HTML and text declared and only text set, only text
    // is offered.
    for (const QString& type : declared_) {
        const auto found = strings_.find(type);
        if (found == strings_.end())
            continue;
        if (type == stringType)
            data->setText(found->second);
        else
            data->setData(mimeType(type), found->second.toUtf8());
    }
    // The clipboard takes ownership of the object and disposes of the one it replaces.
    clipboard->setMimeData(data);
}

} // namespace zav
