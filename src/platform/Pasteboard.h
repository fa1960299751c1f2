#pragma once

#include "platform/PasteboardContents.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace zav {

// The system pasteboard, addressed by the platform's type names ("public.html",
// "public.utf8-plain-text", "public.utf8-tab-separated-values-text", ...). Each type name is
// carried on the clipboard as a MIME type (mimeType()); the three common ones map to their
// standard MIME types so other applications read them.
class Pasteboard {
public:
    static const QString htmlType;        // "public.html"
    static const QString stringType;      // "public.utf8-plain-text"
    static const QString tabSeparatedType; // "public.utf8-tab-separated-values-text"
    static const QString pngType;          // "public.png"
    static const QString tiffType;         // "public.tiff"
    static const QString fileURLType;      // "public.file-url"
    static const QString webArchiveType;   // "com.apple.webarchive"
    static const QString legacyWebArchiveType; // "Apple Web Archive pasteboard type"

    // The application's clipboard. Main thread only.
    static Pasteboard& general();

    // Empties the pasteboard and forgets the declared types.
    void clearContents();

    // Declares the types about to be written, in order of preference. Strings are only
    // accepted for declared types; declaring again starts a new set of contents.
    void declareTypes(const QStringList& types);

    // Sets the string of a declared type; false for a type that was not declared.
    bool setString(const QString& string, const QString& type);

    // The string the pasteboard holds for a type, or nothing.
    std::optional<QString> string(const QString& type) const;

    // Everything the pasteboard holds now, for readers of more than strings.
    PasteboardContents contents() const;

    // The MIME type that stands for a pasteboard type.
    static QString mimeType(const QString& type);

private:
    Pasteboard() = default;
    void publish();

    QStringList declared_;
    std::map<QString, QString> strings_;
};

} // namespace zav
