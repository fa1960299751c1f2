#include "NoteFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace zav::NoteFile {

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

// Every line break is CR LF, and there is at least one.
bool endsEveryLineWithCrlf(QStringView text)
{
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))
                return false;
            any = true;
            ++i;
        } else if (text[i] == QLatin1Char('\n')) {
            return false;
        }
    }
    return any;
}

// Writes the parts as UTF-8 in small slices, and learns the stamp of the bytes on the way. One
// UTF-8 copy of a long note (after a copy joining the two) made a save of megabytes cost tens of
// milliseconds in fresh memory alone, after the last key and before the file lands. No slice
// ends inside a surrogate pair, so the bytes are the whole text's own.
class SliceWriter {
public:
    SliceWriter(QSaveFile& file, bool crlf)
        : file_(file)
        , crlf_(crlf)
    {
    }

    void write(const QByteArray& bytes)
    {
        file_.write(bytes);
        digest_.addData(bytes);
        size_ += bytes.size();
    }

    void write(QStringView part)
    {
        constexpr qsizetype slice = 8192;
        for (qsizetype at = 0; at < part.size();) {
            qsizetype end = std::min(part.size(), at + slice);
            if (end < part.size() && part[end - 1].isHighSurrogate())
                ++end;
            const QStringView piece = part.sliced(at, end - at);
            write(crlf_ ? withCrlf(piece) : piece.toUtf8());
            at = end;
        }
    }

    Stamp stamp() { return {true, size_, digest_.result()}; }

private:
    // A held LF is written as CR LF; one that already follows a CR (across slices too) stays.
    // The slice is converted first and copied run by run between line feeds: CR and LF are
    // single bytes in UTF-8, and no other character's bytes can be taken for them.
    QByteArray withCrlf(QStringView piece)
    {
        const QByteArray utf8 = piece.toUtf8();
        QByteArray out;
        out.reserve(utf8.size() + utf8.size() / 16);
        qsizetype from = 0;
        for (qsizetype lf = utf8.indexOf('\n'); lf >= 0; lf = utf8.indexOf('\n', from)) {
            const char before = lf > 0 ? utf8[lf - 1] : previous_;
            out.append(utf8.constData() + from, lf - from);
            if (before != '\r')
                out.append('\r');
            out.append('\n');
            from = lf + 1;
        }
        out.append(utf8.constData() + from, utf8.size() - from);
        if (!utf8.isEmpty())
            previous_ = utf8.back();
        return out;
    }

    QSaveFile& file_;
    bool crlf_;
    char previous_ = 0;
    QCryptographicHash digest_{QCryptographicHash::Sha1};
    qint64 size_ = 0;
};

} // namespace

Stamp Stamp::of(const QByteArray& bytes)
{
    return {true, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)};
}

std::optional<Contents> decode(const QByteArray& bytes)
{
    Contents contents;
    contents.stamp = Stamp::of(bytes);
    contents.format.byteOrderMark = bytes.startsWith(byteOrderMark);
    const QByteArrayView body = QByteArrayView(bytes).sliced(contents.format.byteOrderMark ? byteOrderMark.size() : 0);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    contents.text = utf8.decode(body);
    if (utf8.hasError())
        return std::nullopt;
    contents.format.crlf = endsEveryLineWithCrlf(contents.text);
    if (contents.format.crlf)
        contents.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return contents;
}

std::optional<QByteArray> readBytes(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

Stamp stampOf(const QString& path)
{
    // Read through the digest in pieces: a save or a change report holds no copy of a long note.
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return {};
    return {true, file.size(), digest.result()};
}

SizeAndTime sizeAndTimeOf(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    return {true, file.size(), file.lastModified()};
}

std::optional<Stamp> write(const QString& path, Format format, std::initializer_list<QStringView> parts, QString* error)
{
    QSaveFile file(path);
    // A folder the writer may not add files to still holds notes the writer may change.
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        SliceWriter writer(file, format.crlf);
        if (format.byteOrderMark)
            writer.write(byteOrderMark);
        for (const QStringView part : parts)
            writer.write(part);
        if (file.commit())
            return writer.stamp();
    }
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace zav::NoteFile
