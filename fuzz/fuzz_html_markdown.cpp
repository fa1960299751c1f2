// Rich paste must never crash or hang on any page or archive, and always give well-formed text.
#include "editor/text/paste/HTMLMarkdown.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void requireValidUTF16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                std::abort();
            ++i;
        } else if (c.isLowSurrogate()) {
            std::abort();
        }
    }
}

// The converter marks its own syntax with noncharacters while it works; none may be left over.
void requireFinishedMarkdown(const QString& markdown)
{
    requireValidUTF16(markdown);
    for (const QChar c : markdown) {
        if (c.unicode() >= 0xFDD0 && c.unicode() <= 0xFDEF)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 256 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The first byte picks the pasteboard form: an HTML string or a web archive.
    if (data[0] & 1) {
        if (const auto html = zav::HTMLMarkdown::webArchiveHTML(bytes)) {
            requireValidUTF16(*html);
            if (const auto markdown = zav::HTMLMarkdown::markdown(*html))
                requireFinishedMarkdown(*markdown);
        }
        return 0;
    }
    if (const auto markdown = zav::HTMLMarkdown::markdown(QString::fromUtf8(bytes)))
        requireFinishedMarkdown(*markdown);
    return 0;
}
