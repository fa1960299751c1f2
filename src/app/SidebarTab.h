#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zav {

// The sidebar tab in front. Stored and shown by its raw value.
enum class SidebarTab { files, outline, links };

namespace SidebarTabValues {
inline constexpr std::array<SidebarTab, 3> allCases{SidebarTab::files, SidebarTab::outline, SidebarTab::links};
QString rawValue(SidebarTab value);
std::optional<SidebarTab> fromRawValue(const QString& raw);
} // namespace SidebarTabValues

} // namespace zav
