#pragma once

namespace zav {

// The appearance colours are drawn in. A theme's own setting (Theme::Appearance, which can
// also follow the viewer) resolves to one of these two.
enum class DrawingAppearance { light, dark };

} // namespace zav
