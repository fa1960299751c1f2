#pragma once

#include "platform/plist/PropertyList.h"

#include <QByteArray>

#include <optional>

namespace zav::BinaryPropertyList {

bool hasHeader(const QByteArray& bytes);

// Reads a "bplist00" list; nothing for a truncated or inconsistent file, an object cycle, nesting
// beyond PropertyList::maxDepth, or shared objects that would expand beyond a fixed budget.
std::optional<PropertyList> read(const QByteArray& bytes);

} // namespace zav::BinaryPropertyList
