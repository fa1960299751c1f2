#pragma once

#include "editor/text/styling/IncrementalStyling.h"
#include "markdown/styler/BlockDecoration.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/styler/CodeBlockOptions.h"
#include "markdown/styler/EditorMode.h"
#include "editor/text/styling/LiveCodeColours.h"
#include "editor/text/styling/StyledText.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyler.h"
#include "markdown/styler/StylingResult.h"
#include "markdown/OutlineItem.h"
#include "markdown/styler/SyntaxElement.h"
#include "markdown/WikiLink.h"
#include "platform/text/AttributedString.h"
#include "themes/Theme.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zav {

class TextView;

// The live styling engine of one Markdown text view: turns the text into attributes with the
// Markdown styler, writes only the changed attribute runs into the view's storage and keeps the
// side tables the rest of the editor reads after every pass. The owner sets the inputs (theme,
// source tables, wiki targets, code options), keeps `pendingEdit`/`pendingRevision` and calls
// `style` after every text change outside marked-text composition. Main thread only.
class MarkdownSyntaxStyler {
public:
    // A fenced code block of the text: the whole block, its content (after the opening line's
    // break up to the closing line's start) and its language.
    struct FencedCode {
        TextRange block;
        TextRange content;
        std::optional<QString> language;
        friend bool operator==(const FencedCode&, const FencedCode&) = default;
    };
    // The fenced code block at `block`, when it is one (opened at a line start and closed).
    static std::optional<FencedCode> fencedCode(TextRange block, QStringView text);
    static std::optional<FencedCode> fencedCode(TextRange block, const TextBeforeEdit& text);

    // Without `colours` the styler's live code colouring runs on the main loop's timers and a
    // background highlighter of its own.
    explicit MarkdownSyntaxStyler(std::unique_ptr<LiveCodeColours> colours = nullptr);
    // One piece of the kept parse of a long text: top-level blocks [firstBlock, endBlock) and the
    // region covering exactly them (no edit: oldEnd = newEnd).
    struct TreeChunk {
        std::shared_ptr<const MarkdownParser::Tree> tree;
        qsizetype firstBlock = 0;
        qsizetype endBlock = 0;
        IncrementalStyling::Region region;
    };
    // The parse of a long text kept while catch-up styles it chunk by chunk: of the styled text
    // of `edition` (or, before a pass keeps it, of the text the pass styles), `length` units long.
    struct PassTree {
        quint64 edition = 0;
        qsizetype length = 0;
        std::shared_ptr<const MarkdownParser::Tree> tree;
        std::optional<std::vector<qsizetype>> starts; // block edges; absent when not increasing
        // Where pieces may end: the block edges, and inside a long fenced code block (whose lines
        // hold no Markdown) line starts, so that a long listing is styled a stretch at a time.
        // `edgeChild` is the top-level child each edge lies in.
        std::vector<qsizetype> edges;
        std::vector<qsizetype> edgeChild;
        std::vector<TextRange> mathSpans;
        std::optional<std::vector<OutlineItem>> tableOfContents;
    };

    MarkdownSyntaxStyler(const MarkdownSyntaxStyler&) = delete;
    MarkdownSyntaxStyler& operator=(const MarkdownSyntaxStyler&) = delete;

    // Brings the styled state up to date with `text` (the view's string when absent). Revisions
    // are the caller's: with both this and the last revision present, a text counts as changed
    // exactly when its revision differs. A changed theme alone restyles only with `force`.
    void style(TextView& view, EditorMode mode, bool force, const std::optional<QString>& text = std::nullopt,
        std::optional<qint64> revision = std::nullopt);

    // Styles pending chunks of a long text until `budget` has passed (a chunk is always styled
    // whole, but writing its attributes into the storage stops at the budget and goes on in the
    // next call); false when it declined because something newer waits for `style`, or when it
    // got nothing done (styled, wrote, highlighted or parsed nothing).
    bool catchUp(TextView& view, EditorMode mode, std::optional<qint64> revision, std::chrono::milliseconds budget);
    // Parses the text for catch-up (kept in `passTree`) and gives the context values it learned.
    IncrementalStyling::Context preparePassTree(const QString& text);
    // The whole blocks of the kept parse around `range`, never cutting display math.
    std::optional<TreeChunk> treeChunk(TextRange range, const QString& text) const;
    // Forward from the anchor to the end, then backwards from the anchor.
    TextRange nextUnstyledRange() const;
    // What the view shows, at least the viewport minimum (the caret when nothing is laid out).
    TextRange viewportRange(const TextView& view, qsizetype textLength, qsizetype caret) const;

    // Texts of `threshold` units or more are styled viewport first; the viewport is at least
    // `minimum` units and catch-up takes at most `chunk` units per range (whole blocks).
    struct ViewportLimits {
        qsizetype threshold = 200001;
        qsizetype minimum = 16384;
        qsizetype chunk = 16384;
    };

    // Starts what the first pass would otherwise start on the typing path (the code highlighter's
    // script engine and its first highlight). Embedders call it once, before the first note is
    // styled; calling it again costs nothing. Main thread only.
    static void warmUp();

    // The attributes for typing plain text with the current theme.
    TextAttributes baseAttributes() const;
    // The typing attributes the view should take for `proposed`: the base attributes for an
    // empty caret at the end of a text that ends with a line feed, outside code; else `proposed`.
    TextAttributes typingAttributesFor(const TextAttributes& proposed, TextRange selection, const QString& text) const;

    // After a caret move in preview mode: restyles the blocks around the constructs whose
    // markers appear or disappear, without a pass over the text.
    void selectionDidChange(TextView& view, EditorMode mode, std::optional<qint64> revision);
    // Writes the code colours that have landed in the background into the storage (only the
    // colour runs that differ), when nothing is pending and the text is the styled one.
    void settleCodeColours(TextView& view, std::optional<qint64> revision);

    // Checks the state a partial restyle left against a full pass of the same text (side tables,
    // context and the storage's attributes); a disagreement is logged and repaired by a real full
    // pass. Does nothing unless verification is on, nothing is pending, and the text has at most
    // `maxVerifiedLength` units.
    void verifyAgainstFullPass(const QString& text, EditorMode mode, qsizetype caret, TextView& view,
        std::optional<qint64> revision);
    // The labels of every part of the styled state that differs from `fresh`, in a fixed order.
    std::vector<QString> disagreementsWith(const MarkdownParser::StylingResult& fresh, const TextView& view) const;

    // The element ranges whose markers change visibility (in new-text positions) when the edit
    // (start, oldEnd, newEnd) moves the caret from `lastCursorPosition` to `caret`. Only the
    // elements around the two carets are visited.
    std::vector<TextRange> changedRevealRanges(qsizetype start, qsizetype oldEnd, qsizetype newEnd, qsizetype caret);
    // How many syntax elements the reveal comparisons have looked at: the work they did.
    qint64 revealElementsVisited() const { return revealElementsVisited_; }

    // On when the process environment holds ZAV_VERIFY_INCREMENTAL (any value), read once.
    static bool verificationEnabled();
    // Overrides the environment for the rest of the process (tests, debugging menus).
    static void setVerificationEnabled(bool enabled);
    // Disagreeing verifications in this process.
    static qint64 disagreementCount();
    static constexpr qsizetype maxVerifiedLength = 200000;

    // Inputs, set by the owner.
    Theme theme;
    std::set<qsizetype> sourceTables;
    QSet<QString> wikiTargets;
    CodeBlockOptions codeOptions;
    // The edit between the styled text and the next one, and the revision it leads to: the owner
    // records them as the text changes; every pass clears them.
    std::optional<PendingEdit> pendingEdit;
    std::optional<qint64> pendingRevision;
    ViewportLimits viewportLimits; // fixed in the editor; tests scale them down
    // On: code of at least `deferredHighlightLength` units the highlighter has not seen is
    // shown uncoloured at first and highlighted off the main thread; when its colours land, the
    // blocks holding it are pending again (catch-up styles them with their colours) and
    // `onHighlightsLanded` tells the owner to schedule catch-up. Off (the default): every pass
    // highlights at once, as a full pass does.
    bool defersHighlights = false;
    std::function<void()> onHighlightsLanded;
    static constexpr qsizetype deferredHighlightLength = 2000;
    // While the code highlighter's start is held (CodeHighlighterStartup.h) the code a pass asks
    // colours for is left uncoloured and kept here. Whether any of it lies in `range` of the
    // styled text; and, once the highlighter has started, marks only the blocks holding it for
    // catch-up, as a landed highlight does (true when it marked any, after `onHighlightsLanded`).
    bool holdsUncolouredCodeIn(TextRange range);
    bool colourHeldCode();
    // The monotonic clock catch-up's budget runs on (tests use a virtual one).
    std::function<std::chrono::nanoseconds()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };

    // The styled state, read after a call returns.
    bool isApplying() const { return isApplying_; }
    bool deferredForComposition() const { return deferredForComposition_; }
    // The styled text: a share of the storage's own text while that is it (hold it no longer
    // than the call), else a copy; null when it cannot be read.
    QString lastStyledText() const { return styled_.whole().value_or(QString()); }
    const std::optional<qint64>& lastStyledRevision() const { return lastStyledRevision_; }
    qsizetype lastCursorPosition() const { return lastCursorPosition_; }
    const std::vector<SyntaxElement>& syntaxElements() const { return syntaxElements_; }
    bool tracksEdits() const { return tracksEdits_; }
    bool stylesSynchronously() const { return stylesSynchronously_; }
    const IncrementalStyling::Context& context() const { return context_; }
    const std::vector<TextRange>& unstyled() const { return unstyled_; }
    qsizetype catchUpAnchor() const { return catchUpAnchor_; }
    const std::optional<PassTree>& passTree() const { return passTree_; }
    const std::optional<double>& catchUpNanosecondsPerUnit() const { return catchUpNanosecondsPerUnit_; }
    // A styled catch-up piece whose attributes are partly written: its stretch and how far the
    // writing got. Its side-table entries and its cut out of `unstyled` wait for the last write.
    bool hasPieceInWriting() const { return pieceInWriting_.has_value(); }
    qint64 incrementalPasses() const { return incrementalPasses_; }
    qint64 verifiedPasses() const { return verifiedPasses_; }
    qint64 fullPasses() const { return fullPasses_; }
    qint64 codeEdits() const { return codeEdits_; }
    qint64 tableCellEdits() const { return tableCellEdits_; }
    qint64 proseEdits() const { return proseEdits_; }
    bool lastApplyStayedInCode() const { return lastApplyStayedInCode_; }
    // Side tables of the styled text, in whole-text positions.
    const std::vector<BlockPreview>& blockPreviews() const { return blockPreviews_; }
    const std::vector<OutlineItem>& headings() const { return headings_; }
    const std::vector<BlockDecoration>& blockDecorations() const { return blockDecorations_; }
    // How the previews and decorations changed since they were last replaced whole: a reader
    // keeping copies takes over only the entries the splices touched.
    const IncrementalStyling::SpliceLog& previewSplices() const { return previewSplices_; }
    const IncrementalStyling::SpliceLog& decorationSplices() const { return decorationSplices_; }
    const std::vector<WikiLink>& wikiLinks() const { return wikiLinks_; }
    const std::vector<TextRange>& proseRanges() const { return proseRanges_; }
    const std::vector<TextRange>& paragraphRanges() const { return paragraphRanges_; }
    const std::vector<TextRange>& codeRanges() const { return codeRanges_; }

    // Code blocks with at least this much content are edited without a parse.
    static constexpr qsizetype minimumCodeEditLength = 2000;

    // The "edit in code" step: an edit inside the content of a long fenced block with a language
    // shifts the side tables, patches the live code colours and gives the inserted characters
    // their neighbour's attributes, without parsing; false when any check declines.
    bool styleEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view, const QString& text,
        EditorMode mode, qsizetype caret, std::optional<qint64> revision);
    // Tables of at least this length take a key in one cell without styling the whole table.
    static constexpr qsizetype minimumTableEditLength = 16384;
    // The "edit in a table cell" step: an edit inside one cell of a long table's header or inner
    // row styles that row in a table of its own (its header and delimiter row above it) and takes
    // its cells and the line's attributes over, leaving the other rows as they are, when nothing
    // in the edit or the table reaches past the cell; false when any check declines.
    bool styleTableCellEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view, const QString& text,
        EditorMode mode, qsizetype caret, std::optional<qint64> revision);
    // Paragraphs of at least this length take a typed letter without a parse.
    static constexpr qsizetype minimumProseEditLength = 16384;
    // The "edit in prose" step: one ASCII letter or digit typed after a letter or digit inside a
    // word of a long top-level paragraph, where the word holds only letters, digits and backticks
    // and no construct whose meaning depends on its words surrounds it, changes no element: the
    // step shifts the side tables and gives the letter its neighbour's attributes, without
    // parsing; false when any check declines.
    bool styleProseEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view, const QString& text,
        EditorMode mode, qsizetype caret, std::optional<qint64> revision);
    // Brings the head indents of the code lines of [start, start + length] (and the line at its
    // end) in line with their leading whitespace, in one batch.
    void applyHangingIndents(qsizetype start, qsizetype length, const QString& text, qsizetype contentStart,
        qsizetype contentLength, TextView& view);

private:
    // Tests put the state into shapes no pass produces (a damaged side table, a chosen caret).
    friend class MarkdownSyntaxStylerTestAccess;

    bool isApplying_ = false;
    bool deferredForComposition_ = false;
    StyledText styled_;
    std::optional<qint64> lastStyledRevision_;
    EditorMode lastMode_ = EditorMode::source;
    qsizetype lastCursorPosition_ = 0;
    std::set<qsizetype> lastSourceTables_;
    QSet<QString> lastWikiTargets_;
    std::optional<CodeBlockOptions> lastCodeOptions_; // absent before the first pass
    std::optional<Theme> lastTheme_;
    std::vector<SyntaxElement> syntaxElements_;
    // No element is longer: how far before a caret an element touching it may start. Unknown
    // (absent) after the list is replaced wholesale, found again when next needed; an element
    // that goes away leaves it standing, a longer one that comes raises it.
    std::optional<qsizetype> longestElement_;
    qint64 revealElementsVisited_ = 0;
    bool tracksEdits_ = false;
    IncrementalStyling::Context context_;
    std::vector<TextRange> unstyled_;
    qsizetype catchUpAnchor_ = 0;
    bool catchUpRewrites_ = false;
    bool stylesSynchronously_ = false;
    std::optional<PassTree> passTree_;
    // The measured cost of catch-up per UTF-16 unit (absent before the first timed piece): each
    // turn cuts its next piece to what fits in the rest of its budget at this pace and stops
    // when less than a small piece fits, so a turn keeps within its budget instead of finishing
    // whatever chunk it started.
    std::optional<double> catchUpNanosecondsPerUnit_;
    // Writing a piece into the storage is resumable: a long list is one block, and styling it
    // and writing its runs would not fit one turn together. Anything else that styles drops
    // the piece (its stretch stays pending and is styled again later).
    struct PieceInWriting {
        MarkdownParser::StylingResult result;
        IncrementalStyling::Region region;
        qsizetype written = 0; // the storage holds the piece's attributes up to here
        bool force = false;
        std::chrono::nanoseconds spent{0}; // in the turns before this one, for the pace
        std::chrono::nanoseconds lastRead{0}; // the clock when its writing last stopped
    };
    std::optional<PieceInWriting> pieceInWriting_;
    // The measured cost of writing one unit of a piece into the storage.
    std::optional<double> writeNanosecondsPerUnit_;
    qint64 incrementalPasses_ = 0;
    qint64 verifiedPasses_ = 0;
    qint64 fullPasses_ = 0; // completed full passes (what tests and verification count)
    std::vector<BlockPreview> blockPreviews_;
    std::vector<OutlineItem> headings_;
    std::vector<BlockDecoration> blockDecorations_;
    IncrementalStyling::SpliceLog previewSplices_;
    IncrementalStyling::SpliceLog decorationSplices_;
    // Every replacement of the previews or decorations other than a splice calls this.
    void restartSpliceLogs();
    std::vector<WikiLink> wikiLinks_;
    std::vector<TextRange> proseRanges_;
    std::vector<TextRange> paragraphRanges_;
    std::vector<TextRange> codeRanges_;
    const std::unique_ptr<LiveCodeColours> codeColours_;
    qint64 codeEdits_ = 0;
    qint64 tableCellEdits_ = 0;
    qint64 proseEdits_ = 0;
    // The long table the last key in a cell left, as styled at `edition`: checked free of what a
    // pass could match across its lines, in a note without table comments. The next key in it
    // looks for those only around its edit, not through the whole table and note again.
    struct CheckedTable {
        TextRange range;
        quint64 edition = 0;
    };
    std::optional<CheckedTable> checkedTable_;
    bool lastApplyStayedInCode_ = false;

    // The incremental steps; each reports whether it styled.
    bool styleEditPath(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
        std::optional<qint64> revision);
    bool styleViewport(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
        std::optional<qint64> revision, bool unchanged);
    bool restyleRegion(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view, const QString& text,
        EditorMode mode, qsizetype caret, std::optional<qint64> revision);
    void styleBlocks(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& text, EditorMode mode,
        qsizetype caret, TextView& view, const TreeChunk* chunk = nullptr);
    // The two halves of `styleBlocks`: styling the stretch, and taking its result into the side
    // tables and pending ranges (giving the force its attributes are written with).
    MarkdownParser::StylingResult styleStretch(TextRange region, const QString& text, EditorMode mode,
        qsizetype caret, const TreeChunk* chunk);
    bool takeIntoTables(MarkdownParser::StylingResult& result, qsizetype start, qsizetype oldEnd, qsizetype newEnd);
    // Writes the piece in writing on from where it stopped, slice by slice, until it is written
    // (true) or no further slice fits before `deadline`; resuming (nothing else done in this
    // turn yet), it writes at least one slice.
    bool writePiece(TextView& view, std::chrono::nanoseconds deadline, bool resuming);
    qsizetype writeUnitsFitting(std::chrono::nanoseconds time) const;
    // Restyles the stretches around `ranges` not inside `restyled`; false, at the first range
    // whose stretch cannot be restyled alone, when a full pass is needed.
    bool restyleRevealRegions(const std::vector<TextRange>& ranges, std::vector<TextRange> restyled,
        const QString& text, EditorMode mode, qsizetype caret, TextView& view);
    // The same, falling back to a full pass when needed; false when it did.
    bool restyleRevealRanges(const std::vector<TextRange>& ranges, std::vector<TextRange> restyled,
        const QString& text, EditorMode mode, qsizetype caret, TextView& view, std::optional<qint64> revision);
    // Catch-up pacing: the smallest piece worth a turn, the units that fit in `time` at the
    // measured pace, learning the pace from a timed piece, and a range cut to a length on the
    // side it is styled from.
    qsizetype minimumCatchUpPiece() const;
    qsizetype catchUpUnitsFitting(std::chrono::nanoseconds time) const;
    void rememberCatchUpPace(qsizetype units, std::chrono::nanoseconds time);
    TextRange cutToLength(TextRange range, qsizetype length) const;
    // Drops the kept parse. Freeing the parse of a long text costs milliseconds: it is freed on
    // a worker thread, off the turn that finished with it, once no chunk of it is held.
    void releasePassTree();
    void freeRetiredTree();
    std::shared_ptr<const MarkdownParser::Tree> retiredTree_;
    // Deferred highlights: a scope that defers misses while the styler styles, the requests
    // sent for the misses it met, and what to do when one lands.
    class DeferringHighlights {
    public:
        explicit DeferringHighlights(MarkdownSyntaxStyler& styler);
        ~DeferringHighlights();
        DeferringHighlights(const DeferringHighlights&) = delete;
        DeferringHighlights& operator=(const DeferringHighlights&) = delete;

    private:
        MarkdownSyntaxStyler& styler_;
        bool owns_;
    };
    void requestMissedHighlights();
    // Before catch-up styles a stretch: the fenced code of its top-level blocks whose colours the
    // highlight cache lacks is highlighted one block at a time, so that a turn stops between two
    // highlights at its deadline instead of running every miss of the stretch inside its styling
    // (the cache of a few hundred blocks does not hold every fence of a long note). The colours
    // are the ones styling would have asked for, so the result is the same. Code left to the
    // background highlighter is skipped. Stops (`finished` false) when the clock reads
    // `deadline` or later before a highlight, or the highlight would not end by then at the pace
    // of the ones before, unless `mustProgress` and none was highlighted yet;
    // `highlighted` counts the colours put into the cache.
    struct UncachedCodeHighlights {
        bool finished = true;
        int highlighted = 0;
    };
    UncachedCodeHighlights highlightUncachedCode(TextRange stretch, const QString& text,
        std::chrono::nanoseconds deadline, bool mustProgress);
    // The measured cost of highlighting one unit of code: a highlight is begun only when this
    // pace says it ends before the deadline.
    std::optional<double> highlightNanosecondsPerUnit_;
    void highlightLanded(const CodeHighlighter::Miss& miss, std::optional<AttributedString> colours);
    // Takes the code the highlighter noted while its start was held into `heldHighlights_`.
    void keepHeldMisses();
    // The fenced code blocks touching `range` that hold code in `heldHighlights_`.
    std::vector<TextRange> fencesHoldingHeldCode(TextRange range) const;
    std::vector<CodeHighlighter::Miss> heldHighlights_;
    std::vector<CodeHighlighter::Miss> requestedHighlights_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Runs a full pass at once from inside a step (isApplying cleared, synchronously).
    void fallBackToFullPass(TextView& view, EditorMode mode, const QString& text, std::optional<qint64> revision);
    void applyToStorage(TextView& view, const AttributedString& styled, TextRange range, bool whole, bool force);
    // What every edit path records once its edit is styled: the styled text (a parse kept for the
    // text before it is dropped), its revision and caret, and no edit pending.
    void finishEditPath(const QString& text, TextView& view, qsizetype start, qsizetype oldEnd, qsizetype newEnd,
        std::optional<qint64> revision, qsizetype caret);
    // The kept parse is of the styled text.
    bool passTreeIsOfStyledText() const;
    // Records what a pass styled from; true when the theme differs from the last pass's.
    bool rememberStyledInputs(const QString& text, TextView& view, EditorMode mode, qsizetype caret,
        std::optional<qint64> revision);
    MarkdownStyler::Settings settingsFor(EditorMode mode, qsizetype caret) const;
    void fullPass(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
        std::optional<qint64> revision);
};

} // namespace zav
