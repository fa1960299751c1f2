/*
 * Digs the page's HTML out of a web archive, a property list whose main resource holds the bytes;
 * a missing key or a value of the wrong type at either level gives nullopt.
 */
#include "editor/text/paste/HTMLMarkdown.h"

#include "platform/MainActor.h"
#include "platform/plist/PropertyList.h"

#include <QStringDecoder>

namespace zav::HTMLMarkdown {

std::optional<QString> webArchiveHTML(const QByteArray& bytes)
{
    assertMainActor("HTMLMarkdown::webArchiveHTML");
    const auto archive = PropertyList::fromData(bytes);
    if (!archive || archive->dictionary() == nullptr)
        return std::nullopt;
    const PropertyList* mainResource = archive->valueForKey(u"WebMainResource");
    if (mainResource == nullptr || mainResource->dictionary() == nullptr)
        return std::nullopt;
    const PropertyList* data = mainResource->valueForKey(u"WebResourceData");
    if (data == nullptr || data->data() == nullptr)
        return std::nullopt;
    // Stateless decoding reports a sequence cut off at the end as an error too. Latin-1 then maps
    // each byte to one character, so the fallback cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString html = utf8.decode(*data->data());
    if (utf8.hasError())
        return QString::fromLatin1(*data->data());
    return html;
}

} // namespace zav::HTMLMarkdown
