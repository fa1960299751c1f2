#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zav {

// A writing-critique category; stored in settings by its raw value, which equals its name.
enum class CritiqueCategory { filler, cliche, clutter, hedge, passive, longSentence, dialogue };

namespace CritiqueCategoryValues {
inline constexpr std::array<CritiqueCategory, 7> allCases{CritiqueCategory::filler, CritiqueCategory::cliche, CritiqueCategory::clutter, CritiqueCategory::hedge, CritiqueCategory::passive, CritiqueCategory::longSentence, CritiqueCategory::dialogue};
QString rawValue(CritiqueCategory value);
std::optional<CritiqueCategory> fromRawValue(const QString& raw);
} // namespace CritiqueCategoryValues

} // namespace zav
