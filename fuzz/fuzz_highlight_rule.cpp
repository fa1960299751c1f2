// Reads an arbitrary rule line; a rule that reads must write a line that reads back equal,
// and a draft made from it must give that rule back.
#include "tables/TableHighlight.h"
#include "tables/TableHighlightDraft.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& candidate : {line, QStringLiteral("highlight B2:C9 ") + line, QStringLiteral("highlight B2:C9 ") + line + QStringLiteral(" : red")}) {
        const std::optional<zav::TableHighlight::Rule> rule = zav::TableHighlight::Rule::parse(candidate);
        if (!rule)
            continue;
        const std::optional<zav::TableHighlight::Rule> again = zav::TableHighlight::Rule::parse(rule->text());
        if (!again || !(*again == *rule))
            std::abort();
        (void)rule->area.cells(20, 5);
        // A draft made from a rule and left untouched gives that rule back.
        const std::optional<zav::TableHighlight::Rule> drafted = zav::TableHighlightDraft(*rule).rule();
        if (!drafted || !(*drafted == *rule))
            std::abort();
    }
    (void)zav::TableHighlight::Area::parse(line);
    (void)zav::TableHighlight::Condition::parse(line);
    return 0;
}
