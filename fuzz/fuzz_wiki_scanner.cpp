// The wiki reference scanner on arbitrary text: references lie inside the text with their label
// inside their range, syntax ranges and label cover the range exactly, and link values read back
// into the same reference.
#include "markdown/WikiLink.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto excluded = WikiLink::codeExclusionRanges(text);
    for (const TextRange& r : excluded) {
        if (r.location < 0 || r.length < 0 || r.end() > text.size())
            std::abort();
    }
    qsizetype previousEnd = 0;
    for (const WikiLink& link : WikiLink::scan(text, std::nullopt, excluded)) {
        const TextRange r = link.range;
        if (r.location < previousEnd || r.end() > text.size() || link.labelRange.location < r.location
            || link.labelRange.end() > r.end())
            std::abort();
        previousEnd = r.end();
        qsizetype covered = link.labelRange.length;
        for (const TextRange& s : link.syntaxRanges)
            covered += s.length;
        if (covered != r.length)
            std::abort();
        if (link.reference.target.isEmpty() && link.reference.anchor.isNone())
            std::abort();
        (void)WikiLink::isAloneOnLine(r, text);
        const qsizetype innerStart = r.location + (link.isEmbed ? 3 : 2);
        const QString inner = text.mid(innerStart, r.end() - 2 - innerStart);
        if (WikiLink::Reference::fromURL(WikiLink::linkURL(inner)) != link.reference)
            std::abort();
    }
    for (const auto& [id, range] : WikiLink::blockIdRanges(text)) {
        if (range.location < 0 || range.end() > text.size() || text.mid(range.location + 1, range.length - 1) != id)
            std::abort();
    }
    return 0;
}
