#pragma once

#include "platform/plist/PropertyList.h"

#include <QByteArray>

#include <optional>

namespace zav::XMLPropertyList {

// Reads an XML property list ("<plist>" around one value); nothing for anything malformed.
// No external entity or DTD is ever loaded.
std::optional<PropertyList> read(const QByteArray& bytes);

} // namespace zav::XMLPropertyList
