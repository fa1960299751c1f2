/*
 * Maps each paste choice to its stored text and back, with rawValue as the one table for both
 * directions.
 */
#include "app/PasteAuthorship.h"

#include "app/RawValues.h"

namespace zav {

QString PasteAuthorshipValues::rawValue(PasteAuthorship value)
{
    switch (value) {
    case PasteAuthorship::ask: return QStringLiteral("ask");
    case PasteAuthorship::mine: return QStringLiteral("mine");
    case PasteAuthorship::ai: return QStringLiteral("ai");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<PasteAuthorship> PasteAuthorshipValues::fromRawValue(const QString& raw) { return caseForRawValue(allCases, rawValue, raw); }

} // namespace zav
