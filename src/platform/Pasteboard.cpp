#include "platform/Pasteboard.h"

#include "platform/MainActor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zav {

const QString Pasteboard::htmlType = QStringLiteral("public.html");
const QString Pasteboard::stringType = QStringLiteral("public.utf8-plain-text");
const QString Pasteboard::tabSeparatedType = QStringLiteral("public.utf8-tab-separated-values-text");

Pasteboard& Pasteboard::general()
{
    assertMainActor("Pasteboard::general");
    static Pasteboard pasteboard;
    return pasteboard;
}

QString Pasteboard::mimeType(const QString& type)
{
    if (type == htmlType)
        return QStringLiteral("text/html");
    if (type == stringType)
        return QStringLiteral("text/plain");
    if (type == tabSeparatedType)
        return QStringLiteral("text/tab-separated-values");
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
    strings_.clear();
    publish();
}

bool Pasteboard::setString(const QString& string, const QString& type)
{
    assertMainActor("Pasteboard::setString");
    if (!declared_.contains(type))
        return false;
    strings_[type] = string;
    publish();
    return true;
}

std::optional<QString> Pasteboard::string(const QString& type) const
{
    assertMainActor("Pasteboard::string");
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return std::nullopt;
    // Text and HTML may arrive under variants such as "text/plain;charset=utf-8"; Qt reads those.
    if (type == stringType)
        return data->hasText() ? std::optional<QString>(data->text()) : std::nullopt;
    if (type == htmlType)
        return data->hasHtml() ? std::optional<QString>(data->html()) : std::nullopt;
    const QString mime = mimeType(type);
    if (!data->hasFormat(mime))
        return std::nullopt;
    return QString::fromUtf8(data->data(mime));
}

void Pasteboard::publish()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The clipboard owns its data and may have handed it out already, so every change
    // publishes a fresh object holding all strings set since the types were declared.
    auto* data = new QMimeData;
    for (const QString& type : declared_) {
        const auto found = strings_.find(type);
        if (found == strings_.end())
            continue;
        if (type == stringType)
            data->setText(found->second);
        else
            data->setData(mimeType(type), found->second.toUtf8());
    }
    clipboard->setMimeData(data);
}

} // namespace zav
