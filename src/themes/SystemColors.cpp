/*
 * Builds a light and dark pair for each named colour afresh on every call, with no shared state.
 * Solid colours go through one helper; labels and separators are black or white with a low alpha,
 * so the background shows through.
 */
#include "themes/SystemColors.h"

namespace zav::SystemColors {

namespace {

// QColor::fromRgb ignores the alpha bits, so six-digit values come out opaque.
DynamicColor pair(QRgb light, QRgb dark) { return DynamicColor(QColor::fromRgb(light), QColor::fromRgb(dark)); }

} // namespace

DynamicColor blue() { return pair(0x007AFF, 0x0A84FF); }
DynamicColor green() { return pair(0x28CD41, 0x32D74B); }
DynamicColor purple() { return pair(0xAF52DE, 0xBF5AF2); }
DynamicColor orange() { return pair(0xFF9500, 0xFF9F0A); }
DynamicColor red() { return pair(0xFF3B30, 0xFF453A); }
DynamicColor gray() { return pair(0x8E8E93, 0x98989D); }
DynamicColor teal() { return pair(0x30B0C7, 0x40C8E0); }
DynamicColor textBackground() { return pair(0xFFFFFF, 0x1E1E1E); }
DynamicColor text() { return pair(0x000000, 0xFFFFFF); }
// Alpha is out of 255: 66 is about 26%.
DynamicColor tertiaryLabel() { return DynamicColor(QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)); }
DynamicColor quaternaryLabel() { return DynamicColor(QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)); }
DynamicColor secondaryLabel() { return DynamicColor(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)); }
DynamicColor separator() { return DynamicColor(QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)); }

} // namespace zav::SystemColors
