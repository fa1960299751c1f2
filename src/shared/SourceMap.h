#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace zav {

// Converts the parser's positions (1-based line, 1-based UTF-8 byte column) into UTF-16 offsets
// of the document. Constant time: ASCII lines by one lookup; a text with other characters also
// keeps, built once with the map, the UTF-16 count at every 64th byte, so a lookup walks at most
// 63 bytes however long its line is.
class SourceMap {
public:
    SourceMap(QStringView text = {}, std::int64_t offset = 0);
    // From UTF-8 bytes the caller already has (the parser's input).
    static SourceMap fromUtf8(QByteArray utf8, std::int64_t offset = 0);

    std::optional<std::int64_t> utf16Offset(std::int64_t line, std::int64_t column) const;
    static std::vector<std::int64_t> utf16LineStarts(QStringView text);

    const QByteArray& utf8() const { return utf8_; }
    const std::vector<std::int64_t>& lineStartsUTF16() const { return lineStartsUTF16_; }
    const std::vector<std::int64_t>& lineStartsUTF8() const { return lineStartsUTF8_; }
    const std::vector<bool>& lineIsASCII() const { return lineIsASCII_; }
    std::int64_t utf16Length() const { return utf16Length_; }
    std::int64_t offset() const { return offset_; }
    std::int64_t lineCount() const { return static_cast<std::int64_t>(lineStartsUTF8_.size()); }

private:
    static constexpr std::int64_t blockBytes = 64;
    struct Built {};
    SourceMap(Built, QByteArray utf8, std::int64_t offset);

    QByteArray utf8_;
    std::vector<std::int64_t> lineStartsUTF16_;
    std::vector<std::int64_t> lineStartsUTF8_;
    std::vector<bool> lineIsASCII_;
    std::vector<std::int64_t> utf16AtBlock_; // UTF-16 units before byte i * blockBytes; empty for ASCII text
    std::int64_t utf16Length_ = 0;
    std::int64_t offset_ = 0;
};

} // namespace zav
