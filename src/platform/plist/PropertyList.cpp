/*
 * Sends input to the binary or the XML reader by its header, and looks up dictionary entries with
 * a linear scan.
 */
#include "platform/plist/PropertyList.h"

#include "platform/plist/BinaryPropertyList.h"
#include "platform/plist/XMLPropertyList.h"

namespace zav {

std::optional<PropertyList> PropertyList::fromData(const QByteArray& bytes)
{
    if (BinaryPropertyList::hasHeader(bytes))
        return BinaryPropertyList::read(bytes);
    // Anything without the binary header ends up here, empty input included.
    return XMLPropertyList::read(bytes);
}

const PropertyList* PropertyList::valueForKey(QStringView key) const
{
    const Dictionary* entries = dictionary();
    if (entries == nullptr)
        return nullptr;
    for (const auto& [entryKey, entryValue] : *entries) {
        // The pointer leads into this list's own storage and must not outlive it.
        if (entryKey == key)
            return &entryValue;
    }
    return nullptr;
}

} // namespace zav
