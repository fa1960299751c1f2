// Reads an arbitrary rule line; a rule that reads must write a line that reads back equal,
// and a draft made from it must give a rule that its own draft gives back unchanged.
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
        // A rule made from a draft of a rule is the draft's own: made into a draft again it comes
        // back unchanged, over the same area. (The draft writes comparisons with text in quotes,
        // so "= Done" comes back as = "Done"; and it cannot hold a comparison with the empty
        // text, so "> """ gives no rule.)
        const std::optional<zav::TableHighlight::Rule> drafted = zav::TableHighlightDraft(*rule).rule();
        if (!drafted)
            continue;
        const std::optional<zav::TableHighlight::Rule> redrafted = zav::TableHighlightDraft(*drafted).rule();
        if (!redrafted || !(*redrafted == *drafted) || !(drafted->area == rule->area))
            std::abort();
    }
    (void)zav::TableHighlight::Area::parse(line);
    (void)zav::TableHighlight::Condition::parse(line);
    return 0;
}
