#pragma once

#include <QHashFunctions>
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

// Hashed by its raw value, so sets of categories hash the same way their stored form does.
inline size_t qHash(CritiqueCategory category, size_t seed = 0) { return qHash(CritiqueCategoryValues::rawValue(category), seed); }

} // namespace zav
