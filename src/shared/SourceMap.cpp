#include "shared/SourceMap.h"

#include <algorithm>

namespace zav {

namespace {

// UTF-16 units a UTF-8 byte contributes, counted at lead bytes.
inline int utf16Units(unsigned char b)
{
    if (b >= 0xF0)
        return 2;
    if (b >= 0x80 && b < 0xC0)
        return 0;
    return 1;
}

} // namespace

SourceMap::SourceMap(QStringView text, std::int64_t offset)
    : SourceMap(Built{}, text.toUtf8(), offset)
{
}

SourceMap SourceMap::fromUtf8(QByteArray utf8, std::int64_t offset) { return SourceMap(Built{}, std::move(utf8), offset); }

SourceMap::SourceMap(Built, QByteArray utf8, std::int64_t offset)
    : utf8_(std::move(utf8))
    , offset_(offset)
{
    lineStartsUTF16_.push_back(0);
    lineStartsUTF8_.push_back(0);
    std::int64_t u = 0;
    bool ascii = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8_.constData());
    const std::int64_t size = utf8_.size();
    bool allASCII = true;
    for (std::int64_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (i % blockBytes == 0 && !allASCII)
            utf16AtBlock_.push_back(u);
        if (b < 0x80) {
            ++u;
            if (b == '\n') {
                lineStartsUTF16_.push_back(u);
                lineStartsUTF8_.push_back(i + 1);
                lineIsASCII_.push_back(ascii);
                ascii = true;
            }
        } else {
            if (allASCII) {
                // Until the first other byte every byte was one unit: the blocks so far are known.
                allASCII = false;
                utf16AtBlock_.reserve(static_cast<std::size_t>(size / blockBytes + 1));
                for (std::int64_t block = 0; block * blockBytes <= i; ++block)
                    utf16AtBlock_.push_back(block * blockBytes);
            }
            u += utf16Units(b);
            ascii = false;
        }
    }
    if (!allASCII && size % blockBytes == 0)
        utf16AtBlock_.push_back(u); // a lookup may stop at the very end
    lineIsASCII_.push_back(ascii);
    utf16Length_ = u;
}

std::optional<std::int64_t> SourceMap::utf16Offset(std::int64_t line, std::int64_t column) const
{
    if (line < 1 || line > lineCount())
        return std::nullopt;
    const auto index = static_cast<std::size_t>(line - 1);
    const std::int64_t s = lineStartsUTF8_[index];
    const std::int64_t e = index + 1 < lineStartsUTF8_.size() ? lineStartsUTF8_[index + 1] - 1 : utf8_.size();
    const std::int64_t k = std::max<std::int64_t>(column - 1, 0);
    const std::int64_t base = offset_ + lineStartsUTF16_[index];
    if (lineIsASCII_[index])
        return base + std::min(k, e - s);
    // The units before `stop` from the nearest block start, less those before the line.
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8_.constData());
    const std::int64_t stop = std::min(s + k, e);
    const std::int64_t block = stop / blockBytes;
    std::int64_t count = utf16AtBlock_[static_cast<std::size_t>(block)];
    for (std::int64_t i = block * blockBytes; i < stop; ++i)
        count += utf16Units(bytes[i]);
    return base + count - lineStartsUTF16_[index];
}

std::vector<std::int64_t> SourceMap::utf16LineStarts(QStringView text)
{
    // UTF-16 counting directly on the text gives the same starts as the byte walk.
    std::vector<std::int64_t> starts{0};
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    }
    return starts;
}

} // namespace zav
