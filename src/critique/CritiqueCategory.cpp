/*
 * Turns a category into its stored text and back. The way back compares the text with rawValue of
 * the entries in allCases, so a category missing there could not be read.
 */
#include "critique/CritiqueCategory.h"

namespace zav {

QString CritiqueCategoryValues::rawValue(CritiqueCategory value)
{
    switch (value) {
    case CritiqueCategory::filler: return QStringLiteral("filler");
    case CritiqueCategory::cliche: return QStringLiteral("cliche");
    case CritiqueCategory::clutter: return QStringLiteral("clutter");
    case CritiqueCategory::hedge: return QStringLiteral("hedge");
    case CritiqueCategory::passive: return QStringLiteral("passive");
    case CritiqueCategory::longSentence: return QStringLiteral("longSentence");
    case CritiqueCategory::dialogue: return QStringLiteral("dialogue");
    }
    return {};
}

std::optional<CritiqueCategory> CritiqueCategoryValues::fromRawValue(const QString& raw)
{
    for (CritiqueCategory value : allCases) {
        // The match is exact, case included: "Filler" gives no category.
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace zav
