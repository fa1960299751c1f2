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
DynamicColor teal();
// Behind editable text.
DynamicColor textBackground();
DynamicColor text();
// Faint label colours for de-emphasised text, such as visible markup.
DynamicColor tertiaryLabel();
DynamicColor quaternaryLabel();
DynamicColor secondaryLabel();
// Thin lines between and around content (grids, boxes, bars).
DynamicColor separator();

} // namespace SystemColors

} // namespace zav
