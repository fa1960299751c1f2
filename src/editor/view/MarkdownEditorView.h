#pragma once

// The live Markdown editor's event hub. The text view reports every edit, caret move, key
// command and link click here; the coordinator fans each one out in a fixed order to the styler,
// the previews, the floating controls and the owner, keeps the styling results of the last pass
// with their range indexes, and lays out again only the paragraphs whose drawing changed.
//
// The embedding application creates the coordinator, fills its fields, installs it on the text
// view (`install`) and keeps `textRevision`, `storageEdits`, `firstEditedLocation` and
// `fenceEdit` current from a text-storage observer. Main thread only. Work it defers to a later
// turn of the event loop holds it by QPointer, so it does nothing once the coordinator is gone.

#include "authorship/Authorship.h"
#include "authorship/AuthorshipPainter.h"
#include "critique/CritiqueFlag.h"
#include "critique/CritiquePainter.h"
#include "critique/CritiqueSetup.h"
#include "editor/text/MarkdownTextView.h"
#include "editor/text/editing/CodeFenceIndex.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/WikiLink.h"
#include "markdown/styler/BlockDecoration.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/styler/EditorMode.h"
#include "platform/text/ObserverList.h"
#include "shared/RangeIndex.h"
#include "tables/TableLayout.h"
#include "themes/Theme.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zav {

class AuthorshipPastePill;
class AuthorshipTracker;
class CodeFenceBar;
class CritiqueChecker;
class EditorController;
class FocusModeController;
class FormattingBarController;
class ImageLoader;
class ImageResizeHandle;
class LineNumberRulerView;
class MermaidRenderer;
class Scheduler;
class TableWidgetHost;
class TextLayoutFragment;
class TypewriterController;
class WikiEmbedLoader;
class WikiPeekController;

namespace MarkdownEditorView {

// A two-way binding to a value the owner keeps (the document text, its authorship record).
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// What a block preview draws, wherever its block sits: previews that only moved compare equal.
namespace BlockDrawing {
struct Preview {
    BlockPreviewKind kind;
    qsizetype anchorOffset = 0; // anchor location minus block location
    qsizetype anchorLength = 0;
    static Preview of(const BlockPreview& preview);
    friend bool operator==(const Preview&, const Preview&) = default;
};
struct Decoration {
    BlockDecoration::Kind kind; // a code block's content line starts are left out
    double indent = 0;
    static Decoration of(const BlockDecoration& decoration);
    // Whether two decorations draw the same: of(a) == of(b), without copying line starts.
    static bool same(const BlockDecoration& a, const BlockDecoration& b);
    friend bool operator==(const Decoration&, const Decoration&) = default;
};
} // namespace BlockDrawing

class Coordinator : public QObject, public TextSnapshotSource {
    Q_OBJECT
public:
    struct HeadingLabel {
        TextRange range;
        QString label;
        friend bool operator==(const HeadingLabel&, const HeadingLabel&) = default;
    };
    // The text of an earlier pass, read as the text now with one edited stretch put back: what
    // the edits since then replaced is kept instead of a copy of the whole earlier text (a copy
    // costs the note's size in memory, and a share of the storage's text makes its next edit copy
    // the whole note). A whole text converts to one with nothing edited; unknown, nothing can be
    // read from it.
    struct EarlierText {
        EarlierText(const QString& whole) : now(whole), edit{whole.size(), whole.size(), whole.size()} {}
        EarlierText(QStringView now, PendingEdit edit, std::optional<QStringView> replaced)
            : now(now), edit(edit), replaced(replaced.value_or(QStringView())), known(replaced.has_value())
        {
        }
        qsizetype size() const { return now.size() - (edit.newEnd - edit.oldEnd); }
        qsizetype lineFeeds(TextRange range) const;

        QStringView now;
        PendingEdit edit; // [start, oldEnd) of the earlier text became [start, newEnd) of `now`
        QStringView replaced; // the earlier [start, oldEnd)
        bool known = true;
    };
    struct FenceCache {
        qint64 revision = 0;
        CodeFenceIndex fences;
    };
    struct FenceEdit {
        qint64 base = 0; // the revision the edit was made on
        PendingEdit edit;
    };
    struct CodeIndex {
        std::vector<TextRange> ranges;
        RangeIndex index;
    };

    // `colours` replaces the styler's live code colouring (tests use a virtual one).
    explicit Coordinator(std::unique_ptr<LiveCodeColours> colours = nullptr, QObject* parent = nullptr);
    ~Coordinator() override;

    // Makes this coordinator the view's delegate: command, change, link and fragment hooks, the
    // change and selection signals, and the snapshot source.
    void install(MarkdownTextView& view);

    // ---- Fields, filled by the embedding application ----
    Binding<QString> text;
    Binding<Authorship> authorship;
    std::unique_ptr<AuthorshipTracker> authorshipTracker; // may be null
    AuthorshipPainter authorshipPainter;
    std::unique_ptr<CritiqueChecker> critiqueChecker; // may be null
    CritiquePainter critiquePainter;
    CritiqueSetup critiqueSetup;
    std::function<void(const QString& phrase)> onNeverFlag;
    std::function<void(const CritiqueTally&)> onCritique;
    CritiqueTally critiqueTally;
    QPointer<MarkdownTextView> textView;
    LineNumberRulerView* ruler = nullptr; // not owned; cleared by its owner before it goes
    bool isUpdatingFromCode = false;
    bool previewsEnabled = true;
    std::optional<QUrl> documentBaseURL;
    QMetaObject::Connection frameObserver;
    std::function<void(const QString& selected)> onSelectionChange;
    std::function<void(const WikiLink::Reference&)> onFollowWikiLink;
    // Opens a note a relative link leads to; unset, the note opens with the system like a file.
    std::function<void(const QUrl& note)> onOpenNote;
    // The controllers below are not owned; each is cleared by its owner before it goes, and every
    // call to one is skipped while it is null.
    WikiPeekController* wikiPeek = nullptr;
    FormattingBarController* formattingBar = nullptr;
    std::unique_ptr<AuthorshipPastePill> pastePill; // may be null
    QMetaObject::Connection scrollObserver;
    EditorController* controller = nullptr;
    bool lastReportedSelectionEmpty = false;
    bool caretWasOnLastLine = false;
    // What the character edits since the last post-style pass replaced: the stretch
    // `publishedEdit` of the text of that pass (empty with no edit; absent when an edit could
    // not tell).
    std::optional<QString> publishedReplaced = QString();
    Theme theme;
    std::vector<HeadingLabel> headingLabels;
    std::vector<BlockDecoration> blockDecorations;
    RangeIndex previewIndex;
    RangeIndex labelIndex;
    RangeIndex decorationIndex;
    double contentColumnWidth = 0; // 0 or less: the text container's width
    MarkdownSyntaxStyler styler;
    TableWidgetHost* tableWidgets = nullptr;
    TableLayoutCache tableLayouts;
    FocusModeController* focus = nullptr;
    TypewriterController* typewriter = nullptr;
    ImageLoader* imageLoader = nullptr;
    MermaidRenderer* mermaidRenderer = nullptr;
    WikiEmbedLoader* embedLoader = nullptr;
    std::vector<BlockPreview> blockPreviews;
    std::vector<qsizetype> diagramPreviewStarts; // of blockPreviews, rebuilt with it
    EditorMode mode = EditorMode::preview;
    bool focusEnabled = false;
    bool typewriterEnabled = false;
    bool autoPairEnabled = true;
    bool showLineNumbers = false;
    bool lineWrapping = true;
    bool smartPunctuation = false;
    int indentSize = 4;
    int wikiRevision = 0;
    bool didConfigure = false;
    std::optional<FenceCache> fenceCache;
    std::optional<FenceEdit> fenceEdit;
    qint64 textRevision = 0;
    ObserverHandle storageObserver;
    std::vector<QMetaObject::Connection> undoObservers;
    qint64 storageEdits = 0;
    qsizetype firstEditedLocation = std::numeric_limits<qsizetype>::max();
    bool isFormattingJSON = false;
    bool isPerformingAutoPair = false;
    bool isPreservingScroll = false;
    std::set<qsizetype> sourceTables;
    std::vector<TextRange> retiredPreviewAnchors;
    std::vector<TextRange> offscreenPreviewAnchors;
    bool catchUpScheduled = false;
    std::optional<qint64> pushedRevision; // of the text last written into the owner's copy
    CodeFenceBar* codeFenceBar = nullptr;
    std::optional<QPointF> lastHoverPoint;
    ImageResizeHandle* imageHandle = nullptr;
    CodeIndex codeIndex;
    // Where deferred work goes; tests replace it to count and run turns by hand.
    Scheduler* scheduler = nullptr;
    // The character edits since the last post-style pass, merged into one (new-text positions).
    std::optional<PendingEdit> publishedEdit;
    // Depth of the coordinator's own insertions (commands, pairing, bracket edits, JSON): the
    // critique's typed-word and caret tracking skip them.
    int ownEditDepth = 0;

    // Marks the coordinator's own insertions for as long as it lives.
    class OwnEdit {
    public:
        explicit OwnEdit(Coordinator& coordinator) : coordinator_(coordinator) { ++coordinator_.ownEditDepth; }
        ~OwnEdit() { --coordinator_.ownEditDepth; }
        OwnEdit(const OwnEdit&) = delete;
        OwnEdit& operator=(const OwnEdit&) = delete;

    private:
        Coordinator& coordinator_;
    };

    // The storage observer's work, for every processed edit of the view's storage: counts it,
    // lowers `firstEditedLocation`, and for a character edit moves `textRevision`, records
    // `fenceEdit` and hands the styler the edit it will style incrementally.
    void recordStorageEdit(const TextStorageEdit& edit);
    // Only the character part of it: the revision, `fenceEdit` and the styler's pending edit.
    void recordCharacterEdit(const TextStorageEdit& edit);
    // Brings `publishedReplaced` through one more character edit (`change`, read while the
    // storage tells what it replaced).
    void followPublishedReplaced(const PendingEdit& change);
    // Installs `recordStorageEdit` as the storage observer of the installed view.
    void observeStorage();
    // Two edits made in turn as one: `first` took the text from A to B, `second` from B to C.
    static PendingEdit merged(const PendingEdit& first, const PendingEdit& second);

    // ---- Text caches ----
    // The storage's own text, shared and never kept here between calls: a share held past the
    // next edit would make the storage copy the whole note.
    QString currentText() override;
    // Every fence; the lookups below cost no pass over them.
    const std::vector<MarkdownFormatting::CodeFence>& codeFences();
    std::optional<MarkdownFormatting::CodeFence> codeFenceAt(qsizetype location) override;
    std::optional<MarkdownFormatting::CodeFence> fenceWithCodeAt(qsizetype location) override;
    // The fences of the current text, carried through the last edit when it can be.
    CodeFenceIndex& fenceIndex();
    // Inside a fence's content; the very end of an unclosed fence at the end of the text counts.
    bool isInCode(qsizetype location);
    // Also inside the styler's inline code spans and indented code (between their edges), where
    // typing needs the same plain quotes and dashes as in fenced code.
    bool isInCodeOrCodeSpan(qsizetype location);

    // ---- Delegate callbacks ----
    void textDidChange();
    void textViewDidChangeSelection();
    TextAttributes shouldChangeTypingAttributes(const TextAttributes& old, const TextAttributes& proposed);
    // A named key command ("insertNewline", "insertTab", "insertBacktab", "deleteBackward",
    // "cancelOperation", ...); true when handled here.
    bool doCommandBySelector(const QString& command);
    // False when the coordinator made its own edit instead of the typed text.
    bool shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement);
    // The tooltip to show for a proposed one; none suppresses it.
    std::optional<QString> willDisplayToolTip(const QString& tooltip, qsizetype characterIndex);
    // The spelling state to set over a range: never inside code.
    int shouldSetSpellingState(int state, TextRange range);
    // True when the click was handled here.
    bool clickedOnLink(const QVariant& link, qsizetype index);
    // Critique menu actions; a represented object that is not a CritiqueFlag is ignored.
    void meanIt(const QVariant& representedObject);
    void neverFlag(const QVariant& representedObject);
    // The fragment for a paragraph laid out again.
    std::unique_ptr<TextLayoutFragment> textLayoutFragment(TextRange paragraph);
    // The preview fragment of a paragraph in preview mode; null when the plain one will do.
    std::unique_ptr<TextLayoutFragment> makeLayoutFragment(TextRange paragraph);

    // ---- Content that arrives after its paragraph was laid out ----
    // Diagrams and embedded notes a fragment was made without (still drawing or loading); the
    // renderer's and the loader's reports lay out again only the paragraphs whose content came.
    struct WaitingEmbed {
        WikiEmbed embed;
        double contentWidth = 0;
        bool dark = false;
        friend bool operator==(const WaitingEmbed&, const WaitingEmbed&) = default;
    };
    std::set<QString> waitingDiagrams; // the diagram renderer's cache keys
    std::vector<WaitingEmbed> waitingEmbeds;
    // For the diagram renderer's `onRender` and the embedded-note loader's `onLoad`.
    void diagramsDidRender();
    void embedsDidLoad();

    // ---- Key commands, links, JSON fences and source tables ----
    void applyInherited(const MarkdownFormatting::Edit& edit, TextView& view);
    void revealAnchor(const WikiLink::Anchor& anchor, TextView& view);
    void scheduleJSONFenceCheck();
    void updateSourceTables();
    // Shows the table at `key` as Markdown source, puts the caret in it and restyles.
    void showTableSource(qsizetype key);

    // ---- Restyle pipeline ----
    // Runs `body` keeping the text at the top of the viewport where it was.
    void preservingScroll(const std::function<void()>& body);
    void restyle(bool afterEdit);
    void runPostStylePass(const QString& text, bool afterEdit, bool repaint);
    // Without ranges: every preview and decoration, and the ranges left for later.
    void invalidatePreviewLayout(const std::optional<std::vector<TextRange>>& ranges = std::nullopt);
    void invalidatePreviewLayoutFrom(qsizetype from);
    void scheduleInvalidation(std::vector<TextRange> ranges, bool nearViewportOnly);
    // Lays out the ranges left for later that are now near the viewport (after a scroll).
    void drainOffscreenPreviewAnchors();
    std::optional<TextRange> nearViewportRange();
    void scheduleTableReconcile();

    // ---- Table widgets ----
    // Gives the host the view, routes its edits and source requests here, and reconciles its
    // widgets after every restyle and scroll.
    void installTableWidgets(TableWidgetHost& host);
    // A table's new text, applied at once like typing, as a step of its own.
    void applyTableEdit(TextRange range, const QString& replacement);
    // Caret moves in preview mode never end in a table's hidden source (its lines and metadata
    // comment): Up and Down enter the table's grid, in the row the grid's own arrows leave from
    // and the caret's column, and scroll the table into view; other moves, and vertical ones
    // into a table without a grid, step over the whole table. False for other commands and modes.
    bool moveCaretAroundTables(const QString& command);
    // The table key and the hidden source (lines and comment) of the table preview whose source
    // holds `location`, both ends included.
    std::optional<std::pair<qsizetype, TextRange>> hiddenTableSource(qsizetype location) const;
    // A selection extended in preview mode never ends inside a table's hidden source, where it
    // would take rows nobody sees selected: an end that lands there goes past the whole table the
    // way it moved (the grid then shows the table selected), or back to the table's edge.
    std::pair<qsizetype, qsizetype> extendSelectionAroundTables(qsizetype anchor, qsizetype head, bool forward) const;
    bool isMovingCaret = false;
    // Before the note shows as source, where no grid shows: what an open cell editor holds is
    // written into the note, the caret goes to the end of the text of the cell that was selected
    // or edited, and the text view takes the keys.
    void takeKeysFromTableGrids();
    // A plain click whose place in the text lies in a table's hidden source (a click beside the
    // table's grid, above its header or below its last row) would put typing there unseen: the
    // cell nearest the point is selected when the point lies level with the grid's rows (or above
    // a table that opens the note, where no line before it holds a caret), else the caret goes
    // before or after the table. True when the click was taken here.
    bool clickInTableBlock(qsizetype index, QPointF viewPoint);
    // A right click in a table's block acts as a left click there; when that selects a cell the
    // cell's menu opens and true is returned, else the text's menu opens at the caret it placed.
    bool contextClickInTableBlock(qsizetype index, QPointF viewPoint);
    // After the note shows in preview mode again, or an undo or redo selected what it put back: a
    // selection with an end inside a table's hidden source becomes a caret at its start; a caret
    // there selects the cell whose text holds it, the text's caret waiting beside the table; one
    // elsewhere in the source (its metadata comment) goes before the table (after it, for a table
    // that starts the text), where it shows.
    void moveCaretOutOfHiddenTables();
    // Widgets only in preview mode with previews on, in the theme's table colours.
    void reconcileTableWidgets();
    // A find match inside a table is marked in that table's grid, which is scrolled into view
    // (once it has a widget); a match elsewhere clears the mark.
    void revealFindMatch(TextRange match);
    bool tableReconcileScheduled = false;
    QMetaObject::Connection tableScrollObserver;
    // `afterEdit`: the turn waits for a pause in typing (see `typingPause`).
    void scheduleCatchUp(bool afterEdit = false);
    void catchUpTurn();
    void updateCodeGutters();
    void updateRulerLineStarts(const QString& text);
    void repaintOverlays();
    std::optional<std::vector<CritiqueFlag>> critiqueFlags();
    void updateStylerForSelection();
    void noteCaretOnLastLine();

    // ---- Writing modes ----
    // Turning focus mode on dims all but the caret's line at once; turning it off lights it all.
    void setFocusEnabled(bool on);
    // Turning typewriter mode on centres the caret's line at once.
    void setTypewriterEnabled(bool on);
    // Keeps the dimming current after a restyle or caret move, while focus mode is on.
    void refreshFocus();
    void centerCaretLineIfTypewriter();

    // ---- Floating controls (controller, formatting bar, fence bar, image handle, wiki peek) ----
    // Wires the fence bar's and the image handle's callbacks to the text and follows the pointer
    // over the text; call after `install`, once the controls are set.
    void installChrome();
    // Hides the controls an edit makes stale: the wiki peek, the fence bar, the image handle.
    void dismissChrome();
    void refreshController();
    // After a caret move: the controller's state, the formatting bar, the fence bar at the caret.
    void selectionChrome();
    std::optional<MarkdownFormatting::CodeFence> fenceAtCaret();
    void placeCodeFenceBar();
    // The fence bar's choices: the block's language (the info string's first word), its code.
    void setFenceLanguage(const QString& language);
    void copyFenceCode();
    // The pointer over the text view's viewport (viewport coordinates); none when it left.
    void pointerMoved(std::optional<QPointF> viewPoint);
    struct ImageUnderPointer {
        TextRange source; // the image preview's block
        QRectF frame;     // viewport coordinates
    };
    std::optional<ImageUnderPointer> imageAt(QPointF viewPoint);
    void placeImageHandle(std::optional<QPointF> viewPoint);
    // Writes the width as the image's size suffix "|w"; none removes it.
    void setImageWidth(std::optional<int> width);
    void peekAtWikiLink(std::optional<QPointF> viewPoint);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Old and new spans [begin, end) of two lists that differ, by a comparison of drawing.
    struct Spans {
        qsizetype prefix = 0;
        qsizetype oldEnd = 0;
        qsizetype newEnd = 0;
    };
    // The first `samePrefix` and last `sameSuffix` items of both are known to draw the same pair
    // by pair (they only moved) and are not compared again.
    template <typename T, typename Same>
    static Spans changedSpans(const std::vector<T>& old, const std::vector<T>& now, Same same,
        qsizetype samePrefix = 0, qsizetype sameSuffix = 0);
    // Decorations that draw the same but grew or shrank by lines not typed into them. The first
    // `samePrefix` and last `sameSuffix` pairs are known to keep their lengths.
    static std::vector<TextRange> resizedDecorationRanges(const std::vector<BlockDecoration>& old,
        const EarlierText& oldText, const std::vector<BlockDecoration>& now, const QString& newText, const Spans& spans,
        std::optional<PendingEdit> edit = std::nullopt, qsizetype samePrefix = 0, qsizetype sameSuffix = 0);
    // How far `blockPreviews` and `blockDecorations` have taken the styler's splice logs: the
    // log's epoch (0: the copy is not the styler's list) and how many of its splices.
    struct TakenSplices {
        quint64 epoch = 0;
        std::size_t count = 0;
    };
    TakenSplices takenPreviewSplices;
    TakenSplices takenDecorationSplices;
    // What the view's code gutters and continuation marks were last built from, so a keystroke
    // splices them with the decorations instead of walking every decoration.
    struct GutterSources {
        TakenSplices taken;
        const MarkdownTextView* view = nullptr;
        bool continuations = false; // whether code blocks had continuation marks
        qsizetype decorationCount = 0;
        std::vector<qsizetype> gutters;       // the decoration each gutter came from
        std::vector<qsizetype> continuationMarks; // the decoration each continuation mark came from
    };
    GutterSources gutterSources;

    // How long scrolling must rest before the ranges left for later are laid out.
    static constexpr std::chrono::milliseconds scrollSettlePause{120};
    // Background styling waits this long after the last edit: its first turn after an edit
    // parses the whole note again, which would stall the keystrokes that follow.
    static constexpr std::chrono::milliseconds typingPause{300};

private:
    void post(std::function<void(Coordinator&)> work);
    std::shared_ptr<CritiqueTextSurface> critiqueSurface_;
    quint64 scrollGeneration_ = 0;
    quint64 editGeneration_ = 0;
    void postCatchUp(std::chrono::milliseconds delay);
    ObserverHandle processedEditsObserver_;
};

template <typename T, typename Same>
Coordinator::Spans Coordinator::changedSpans(const std::vector<T>& old, const std::vector<T>& now, Same same,
    qsizetype samePrefix, qsizetype sameSuffix)
{
    const qsizetype oldCount = qsizetype(old.size());
    const qsizetype newCount = qsizetype(now.size());
    qsizetype prefix = samePrefix;
    while (prefix < oldCount && prefix < newCount) {
        // What is left are the known pairs behind: all the same.
        if (oldCount - prefix == sameSuffix && newCount - prefix == sameSuffix) {
            prefix = oldCount;
            break;
        }
        if (!same(old[prefix], now[prefix]))
            break;
        ++prefix;
    }
    qsizetype suffix = std::min({sameSuffix, oldCount - prefix, newCount - prefix});
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && same(old[oldCount - 1 - suffix], now[newCount - 1 - suffix]))
        ++suffix;
    return {prefix, oldCount - suffix, newCount - suffix};
}

} // namespace MarkdownEditorView
} // namespace zav
