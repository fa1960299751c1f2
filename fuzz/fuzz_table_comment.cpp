// Reads arbitrary comment text, writes the block and reads it again: the second reading must
// give the same block (less spill entries without a formula, which are never written), and
// writing that must give the same text.
#include "tables/FormulaBlock.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qint64 bodyRows = data[0] % 12;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    for (const QString& candidate : {text, QStringLiteral("<!-- zav:table\n") + text + QStringLiteral("\n-->")}) {
        std::optional<zav::FormulaBlock> block = zav::FormulaBlock::read(candidate, bodyRows);
        if (!block)
            continue;
        std::erase_if(block->spilled, [&](const auto& entry) { return !block->formulas.count(entry.first); });
        const QString written = block->comment(bodyRows);
        const std::optional<zav::FormulaBlock> again = zav::FormulaBlock::read(written, bodyRows);
        if (!again || !(*again == *block))
            std::abort();
        if (again->comment(bodyRows) != written)
            std::abort();
    }
    return 0;
}
