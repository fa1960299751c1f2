#pragma once

#include "themes/DynamicColor.h"

namespace zav {

// The system's named colours, each with its light and dark value (our own table).
namespace SystemColors {

DynamicColor blue();
DynamicColor green();
DynamicColor purple();
DynamicColor orange();
DynamicColor red();
DynamicColor gray();
// Behind editable text.
DynamicColor textBackground();
DynamicColor text();

} // namespace SystemColors

} // namespace zav
