// The trailing annotation block reader on arbitrary text: the body is a prefix of the text, the
// block's raw text a suffix, and they do not overlap.
#include "authorship/MarkdownAnnotations.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto split = MarkdownAnnotations::split(text);
    if (!text.startsWith(split.body))
        std::abort();
    if (split.block) {
        if (!text.endsWith(split.block->raw) || split.body.size() + split.block->raw.size() > text.size())
            std::abort();
        if (!split.block->hash && split.block->authors.empty())
            std::abort();
    } else if (split.body != text) {
        std::abort();
    }
    return 0;
}
