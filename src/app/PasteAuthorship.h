#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zav {

// How pasted text is attributed. Stored and shown by its raw value.
enum class PasteAuthorship { ask, mine, ai };

namespace PasteAuthorshipValues {
inline constexpr std::array<PasteAuthorship, 3> allCases{PasteAuthorship::ask, PasteAuthorship::mine, PasteAuthorship::ai};
QString rawValue(PasteAuthorship value);
std::optional<PasteAuthorship> fromRawValue(const QString& raw);
} // namespace PasteAuthorshipValues

} // namespace zav
