// The previewed note's decoding and cutting: the cut keeps at most the limit and never less than
// three bytes under it, valid UTF-8 cut in the middle of a character stays valid, and decoding
// always gives text (valid UTF-8 exactly as written).
#include "preview/PreviewText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the limit, so cuts land everywhere in short inputs.
    const qsizetype limit = data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QByteArray head = PreviewText::cut(bytes, limit);
    if (head.size() > std::max(limit, qsizetype(0)) && bytes.size() > limit)
        std::abort();
    if (bytes.size() <= limit && head != bytes)
        std::abort();
    if (bytes.size() > limit && head.size() < limit - 3)
        std::abort();
    if (!bytes.startsWith(head))
        std::abort();
    const bool valid = PreviewText::decodeUtf8(bytes).has_value();
    if (valid && !PreviewText::decodeUtf8(head))
        std::abort();
    const QString text = PreviewText::decode(bytes);
    if (valid && text != *PreviewText::decodeUtf8(bytes))
        std::abort();
    // Replacement decoding only ever takes text that is more UTF-8 than not.
    if (!valid && PreviewText::isMostlyUtf8(bytes) && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")
        && text != QString::fromUtf8(bytes))
        std::abort();
    (void)PreviewText::decode(head);
    return 0;
}
