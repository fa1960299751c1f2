/*
 * Maps each sidebar tab to its fixed text and back; the reverse lookup compares that text over
 * allCases, so "Links" is found and "links" is not.
 */
#include "app/SidebarTab.h"

#include "app/RawValues.h"

namespace zav {

QString SidebarTabValues::rawValue(SidebarTab value)
{
    switch (value) {
    case SidebarTab::files: return QStringLiteral("Files");
    case SidebarTab::outline: return QStringLiteral("Outline");
    case SidebarTab::links: return QStringLiteral("Links");
    }
    return {};
}

std::optional<SidebarTab> SidebarTabValues::fromRawValue(const QString& raw) { return caseForRawValue(allCases, rawValue, raw); }

} // namespace zav
