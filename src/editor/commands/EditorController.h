#pragma once

// The editor's controller: the state under the caret and the commands of the formatting bar.
// So far it holds where a clicked Markdown link leads and how it is opened, which the
// coordinator's link following uses without a controller instance. Main thread only.

#include "platform/ui/ObservableObject.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zav {

class EditorController : public ObservableObject {
    Q_OBJECT
public:
    // Where a link's destination leads.
    struct LinkTarget {
        enum class Kind {
            address, // a URL with a scheme
            note,    // an existing Markdown note
            file,    // any other existing file or folder
            missing, // no base to resolve against, or nothing at the resolved path
        };
        Kind kind = Kind::missing;
        QUrl url; // empty for missing

        static LinkTarget address(QUrl url) { return {Kind::address, std::move(url)}; }
        static LinkTarget note(QUrl url) { return {Kind::note, std::move(url)}; }
        static LinkTarget file(QUrl url) { return {Kind::file, std::move(url)}; }
        static LinkTarget missing() { return {}; }
        friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
    };

    // Opens a note in the editor (a new tab or window of the host).
    using NoteOpener = std::function<void(const QUrl& note)>;

    using ObservableObject::ObservableObject;

    // The text with its percent escapes decoded; none when an escape is malformed or the bytes
    // it gives are no UTF-8 (callers then take the text as written).
    static std::optional<QString> percentDecoded(const QString& text);

    // Lower-cased extensions of Markdown notes: "md", "markdown", "mdown", "mkd", "mdwn".
    static const QSet<QString>& noteExtensions();

    // A destination with a scheme is an address; anything else is a path (percent escapes
    // decoded), absolute or relative to `base` (a folder), standardised and then looked up.
    static LinkTarget resolve(const QString& destination, const std::optional<QUrl>& base);

    // A note goes to `openNote` (without one it opens like any other file); an address or a
    // file goes to the shared link opener, which asks before anything but a web or mail address
    // opens and never runs a program; a missing target beeps.
    static void open(const LinkTarget& target, const NoteOpener& openNote = {});
};

} // namespace zav
