// Any text that holds a pipe table parses; writing the table and parsing the written text gives
// the same cells, alignments and stored widths, and writing that again gives the same text.
#include "tables/MarkdownTable.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

bool sameContent(const MarkdownTable& a, const MarkdownTable& b)
{
    // Without distinct stored widths the writer sizes columns by their content, so only the
    // alignments must survive.
    if (a.columns.size() != b.columns.size())
        return false;
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        if (a.columns[i].alignment != b.columns[i].alignment)
            return false;
    }
    if (a.columnWeights() && a.columns != b.columns)
        return false;
    if (a.linePrefix != b.linePrefix || a.header.size() != b.header.size()
        || a.rows.size() != b.rows.size())
        return false;
    auto sameCells = [](const std::vector<MarkdownTable::Cell>& x, const std::vector<MarkdownTable::Cell>& y) {
        // The writer pads short rows to the column count with empty cells.
        const std::size_t n = std::max(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i) {
            const QString tx = i < x.size() ? x[i].text : QString();
            const QString ty = i < y.size() ? y[i].text : QString();
            if (tx != ty)
                return false;
        }
        return true;
    };
    if (!sameCells(a.header, b.header))
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        if (!sameCells(a.rows[r], b.rows[r]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype location = text.isEmpty() ? 0 : data[0] % (text.size() + 1);
    const auto table = MarkdownTable::parse(text, location);
    if (!table)
        return 0;
    (void)table->cellPosition(location, text);
    (void)table->sorted(0, true);
    (void)table->fillDown({1, 0}, {2, 1});
    const QString written = table->markdown();
    const auto again = MarkdownTable::parse(written, 0);
    if (!again || !sameContent(*table, *again))
        std::abort();
    if (again->markdown() != written)
        std::abort();
    return 0;
}
