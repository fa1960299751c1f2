#include "preview/PreviewText.h"

#include "platform/FileError.h"

#include <QStringDecoder>

#include <optional>

namespace zav::PreviewText {

namespace {

std::optional<QString> strictly(const QByteArray& data, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Bytes at the end of `data` that begin a UTF-8 sequence the data does not complete.
qsizetype incompleteTail(const QByteArray& data)
{
    const qsizetype size = data.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: keep looking for the lead
        qsizetype length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

// Length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0 when none starts there.
qsizetype sequenceLength(const QByteArray& data, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > data.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

bool isMostlyUtf8(const QByteArray& data)
{
    qsizetype multiByte = 0;
    qsizetype invalid = 0;
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype length = sequenceLength(data, at);
        if (length == 0) {
            ++invalid;
            ++at;
            continue;
        }
        if (length > 1)
            ++multiByte;
        at += length;
    }
    return multiByte > invalid;
}

QByteArray cut(const QByteArray& data, qsizetype limit)
{
    if (data.size() <= limit)
        return data;
    QByteArray head = data.left(limit);
    if (const qsizetype tail = incompleteTail(head); tail > 0) {
        // Move back only for a real UTF-8 character that the cut splits: its continuation
        // bytes go on past the cut, and everything before it is UTF-8.
        const auto lead = static_cast<unsigned char>(head[limit - tail]);
        const qsizetype length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        bool continues = limit - tail + length <= data.size();
        for (qsizetype i = limit; continues && i < limit - tail + length; ++i)
            continues = (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80;
        QByteArray trimmed = head.left(limit - tail);
        if (continues && strictly(trimmed, QStringConverter::Utf8))
            return trimmed;
    }
    return head;
}

std::optional<QString> decodeUtf8(const QByteArray& data)
{
    return strictly(data, QStringConverter::Utf8);
}

QString decode(const QByteArray& data)
{
    if (auto text = decodeUtf8(data))
        return *text;
    const bool littleBOM = data.startsWith("\xFF\xFE");
    const bool bigBOM = data.startsWith("\xFE\xFF");
    if (littleBOM || bigBOM) {
        if (auto text = strictly(data, littleBOM ? QStringConverter::Utf16LE : QStringConverter::Utf16BE))
            return *text;
    }
    // A UTF-8 text with a few damaged bytes stays UTF-8, each damaged byte a replacement character.
    if (isMostlyUtf8(data))
        return QString::fromUtf8(data);
    return QString::fromLatin1(data);
}

QString read(const QString& path)
{
    // Never more than the cut needs: the limit, and enough past it to finish a character.
    return decode(cut(readFile(path, maxBytes + 3)));
}

} // namespace zav::PreviewText
