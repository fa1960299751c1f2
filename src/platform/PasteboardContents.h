#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

class QMimeData;

namespace zav {

// What a pasteboard holds, read by the platform's type names: the general pasteboard's contents
// (Pasteboard::general().contents()) or a drag's data. A short-lived view over Qt's MIME data:
// it does not own the data, and the data must outlive it. Main thread only.
class PasteboardContents {
public:
    explicit PasteboardContents(const QMimeData* data) : data_(data) { }

    // The platform types present, in a fixed order: string, HTML, tab-separated values, PNG,
    // TIFF, file URL, then the two web-archive types.
    QStringList types() const;
    bool hasType(const QString& type) const { return types().contains(type); }

    // The string of a type; text and HTML also arrive under charset variants, which Qt reads.
    std::optional<QString> string(const QString& type) const;
    // The bytes of a type. PNG is also given for an image Qt holds decoded (encoded on the way out).
    std::optional<QByteArray> data(const QString& type) const;
    // The file URLs carried, in order; other URLs are left out.
    std::vector<QUrl> fileURLs() const;

private:
    const QMimeData* data_;
};

} // namespace zav
