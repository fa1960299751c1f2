#pragma once

// The editor's hub for the controls around the text view. After every text change and caret
// move the coordinator calls `refresh`, which works out what lies under the caret (link, code
// fence, table and cell, wiki link, selection and the formatting it carries) and publishes each
// value only when it changed. The formatting bar runs its commands here; every command becomes
// one insertion through the text view's input path, so undo and the change reports see typing.
// The class-level `resolve` and `open` decide where a clicked Markdown link leads and open it.
// The embedding application creates the controller and fills its references. Main thread only.

#include "editor/commands/SelectionFormat.h"
#include "editor/tables/EditorPopover.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "markdown/WikiLink.h"
#include "platform/ui/ObservableObject.h"
#include "tables/FormulaTable.h"
#include "themes/Theme.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zav {

class MermaidRenderer;
class TableWidgetHost;
class TextView;

class EditorController : public ObservableObject {
    Q_OBJECT
public:
    // The formatting the selection carries.
    using SelectionFormat = zav::SelectionFormat;

    // The caret's cell: row 0 is the header row.
    struct TablePosition {
        qint64 row = 0;
        qint64 column = 0;
        friend bool operator==(const TablePosition&, const TablePosition&) = default;
    };

    // The document's export settings, kept for the host's own use.
    struct ExportContext {
        Theme theme;
        std::optional<QUrl> baseURL;
        QString title;
        std::function<std::optional<QUrl>(const QString& target)> wikiResolve;
    };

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

    // ---- References, filled by the embedding application ----
    QPointer<TextView> textView;
    ExportContext exportContext;
    QPointer<MermaidRenderer> mermaidRenderer;
    TableWidgetHost* tableWidgets = nullptr; // not owned
    std::function<void(const WikiLink::Reference&)> onFollowWikiLink;

    // ---- State under the caret ----
    Observed<std::optional<MarkdownFormatting::Link>> linkUnderCursor{this, "linkUnderCursor"};
    Observed<std::optional<MarkdownFormatting::CodeFence>> fenceUnderCursor{this, "fenceUnderCursor"};
    Observed<std::optional<FormulaTable>> tableUnderCursor{this, "tableUnderCursor"};
    Observed<std::optional<TablePosition>> tablePositionUnderCursor{this, "tablePositionUnderCursor"};
    Observed<std::optional<WikiLink>> wikiLinkUnderCursor{this, "wikiLinkUnderCursor"};
    Observed<SelectionFormat> selectionFormat{this, "selectionFormat"};
    Observed<bool> hasSelection{this, "hasSelection", false};
    Observed<QPointer<EditorPopover>> tablePicker{this, "tablePicker"};

    // Recomputes every observed value but `tablePicker`; with the text view gone, clears them.
    void refresh();

    // The formatting a selection of `text` carries.
    static SelectionFormat format(const QString& text, TextRange selection);
    // The wiki link under (or just before) `location`, in document offsets; only its line is read.
    static std::optional<WikiLink> wikiLinkAt(const QString& text, qsizetype location);
    // The fence whose range holds `location`, or ends at it when it is the text's end.
    static std::optional<MarkdownFormatting::CodeFence> fenceAt(
        const std::vector<MarkdownFormatting::CodeFence>& fences, qsizetype location, qsizetype textLength);

    // ---- Commands (none does anything without a text view) ----
    // Toggles `marker` around the selection ("**", "*", "~~", "`", "==").
    void toggleInline(const QString& marker);
    // Applies an edit made elsewhere as one insertion, the inserted text taking its neighbours'
    // authors, and selects its selection.
    void apply(const MarkdownFormatting::Edit& edit);
    // Gives the selection's line that heading level (0: a plain paragraph); the current level
    // adds no undo step.
    void setHeadingLevel(int level);
    // Puts prefix + (selection or placeholder) + suffix in place of the selection and selects
    // `selectionLength` units from `selectionOffset` after the body.
    void wrap(const QString& prefix, const QString& suffix, const QString& placeholder, int selectionOffset,
        int selectionLength);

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

private:
    void clearState();
};

} // namespace zav
