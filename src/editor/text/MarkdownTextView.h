#pragma once

// The editor's text widget: the platform text view specialised for Markdown. It is where user
// input meets the document: undo steps, the emoji shortcut, automatic wiki-link completion, code
// comments and Select All inside code, rich paste, drawing of code line numbers, wrap marks and
// authorship strokes, accessibility, completion, drops, clicks, cursors and hover. Created and
// wired by the embedding application together with the editor's coordinator, which set the
// callbacks and references below; the view never creates them. Main thread only.
//
// "View coordinates" here are the coordinates of the whole document as laid out in the view:
// the viewport's point plus the vertical scroll offset, so the text container's top-left sits at
// textContainerOrigin() and the visible rectangle moves down as the view scrolls.

#include "app/PasteAuthorship.h"
#include "authorship/AuthorMarksTarget.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "platform/text/TextView.h"

#include <QCursor>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAccessibleInterface;
class QAction;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMimeData;

namespace zav {

class AuthorshipTracker;
class CritiquePainter;
class TextLayoutFragment;

// Where the view reads the current text and its code fences without reading its storage: the
// coordinator, which caches both by text revision and finds a fence without a scan of the note.
class TextSnapshotSource {
public:
    virtual ~TextSnapshotSource() = default;
    virtual QString currentText() = 0;
    // The fence whose lines hold `location`; at the text's end, a fence that reaches it.
    virtual std::optional<MarkdownFormatting::CodeFence> codeFenceAt(qsizetype location) = 0;
    // The fence whose code holds `location`, an unclosed fence's end included.
    virtual std::optional<MarkdownFormatting::CodeFence> fenceWithCodeAt(qsizetype location) = 0;
};

// Views laid over the text (live table widgets, the image resize handle) that want their own
// pointer shapes. Rectangles and points are in the provider's own coordinates.
class PointerCursorProvider {
public:
    virtual ~PointerCursorProvider() = default;
    virtual std::vector<std::pair<QRectF, QCursor>> cursorRects() const = 0;
    virtual std::optional<QCursor> cursorAt(QPointF point) const = 0;
};

// A layout fragment with panel fills (alert panels and the like) drawn behind the text; the
// view's background pass asks every such fragment in the dirty rectangle to draw them.
class PanelBackgroundDrawing {
public:
    virtual ~PanelBackgroundDrawing() = default;
    // `origin` is the fragment's top-left in view coordinates.
    virtual void drawPanelBackgrounds(QPainter& painter, QPointF origin) const = 0;
};

// Undo coalescing state: keystrokes coalesce into one undo step until a pause of `breakGap`
// seconds, a line break, a paste or a save.
struct UndoSteps {
    static constexpr double breakGap = 0.5;

    double lastEditAt = -std::numeric_limits<double>::infinity();
    bool endAfterEdit = false;

    // Bookkeeping before a change at time `now` with its replacement strings (none for an
    // attribute change); true when coalescing must break before the change is made.
    bool step(double now, const std::optional<QStringList>& replacements);
};

// Registers the accessible interface of the editor's view (label, identifier, help, overlay children); idempotent.
void installMarkdownTextViewAccessibility();

class MarkdownTextView : public TextView, public AuthorMarksTarget {
    Q_OBJECT
public:
    struct CodeGutter {
        TextRange range;
        std::vector<qsizetype> lineStarts; // sorted offsets of the numbered lines
        double indent = 0;                 // where the number column ends, from a line's left edge
        friend bool operator==(const CodeGutter&, const CodeGutter&) = default;
    };
    struct CodeNumberStyle {
        QFont font;
        QColor colour;
        double gap = 10; // between a number's right edge and the gutter's indent
    };

    // The name of the save notification; its object is the saved text.
    static const QString documentDidSaveNotification; // "ZavMarkdownDocumentDidSave"
    // The mark drawn before each wrapped continuation line of code.
    static const QString wrapMark; // "↪"

    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    // ---- Fields set by the embedding application and the coordinator ----
    std::function<void(TextRange)> onFindMatch;
    std::optional<QUrl> documentBaseURL; // the note's folder
    // A plain left click of any count, at the text index under it; true when it was taken.
    std::function<bool(qsizetype index, QPointF viewPoint)> onPreviewClick;
    // A right click, at the text index under it, before the text's menu opens; true when it was
    // taken (and the text's menu stays closed).
    std::function<bool(qsizetype index, QPointF viewPoint)> onPreviewContextClick;
    std::function<void(std::optional<QPointF> viewPoint)> onHover;
    AuthorshipTracker* authorshipTracker = nullptr; // not owned; cleared by its owner before it goes
    QPointer<CritiquePainter> critiquePainter;      // kept for the embedder; the view does not read it
    TextSnapshotSource* snapshotSource = nullptr;   // not owned; cleared by its owner before it goes
    // Items put at the top of the context menu (the menu takes them over).
    std::function<QList<QAction*>(QPointF viewPoint)> critiqueMenuItems;
    PasteAuthorship pasteAuthorship = PasteAuthorship::ask;
    std::function<void(TextRange)> onPasteToAsk;
    UndoSteps undoSteps;
    std::function<double()> now; // seconds; the process's steady clock unless replaced
    std::optional<std::vector<QAccessibleInterface*>> accessibilityChildrenThisTurn;
    std::function<bool()> toggleCodeComment;
    std::function<std::optional<TextRange>()> codeSelectAllRange;
    std::vector<CodeGutter> codeGutters;
    std::optional<CodeNumberStyle> codeNumberStyle;
    std::vector<TextRange> codeContinuations;
    std::optional<QRectF> hoverTracking; // the area (view coordinates) where hover is reported
    std::function<QStringList()> wikiCandidates;
    std::function<QStringList(const QString& note)> wikiHeadings;
    // Set by the host while its find bar is shown; selections it makes are then reported.
    bool findBarVisible = false;

    // ---- Input, commands and undo ----
    bool shouldChangeTextInRanges(const std::vector<TextRange>& ranges, const std::optional<QStringList>& replacements) override;
    void didChangeText() override;
    void insertText(const QString& text, TextRange replacementRange = NotFoundRange) override;
    void selectAll() override;
    void setSelectedRanges(const std::vector<TextRange>& ranges, SelectionAffinity affinity, bool stillSelecting) override;
    // Closes the undo step when `object` is a string canonically equal to the view's text.
    void documentDidSave(const QVariant& object);
    // Ctrl+/ goes to toggleCodeComment; true when handled.
    bool performKeyEquivalent(QKeyEvent* event);
    // Whether a location lies inside the content of a fenced code block.
    bool isLocationInCode(qsizetype location);
    // Applies a command's edit as one undoable change through the view's own insertion.
    void applyEdit(const MarkdownFormatting::Edit& edit);
    // Inserts text the editor wrote itself (a formatting command, a list continuation): undo and
    // the change reports see it as typing, but the typing hooks (auto-pairing, bracket skipping,
    // the emoji shortcut, wiki completion) do not, since they answer what the user types.
    void insertOwnText(const QString& text, TextRange replacementRange);
    bool isInsertingOwnText() const { return insertingOwnText_; }
    // The current text: the snapshot source's, else the view's own.
    QString currentText();

    // ---- Paste ----
    void paste() override;
    void pasteAsPlainText() override;
    // Whether the Paste menu item is enabled (also for an image-only clipboard).
    bool validatePasteItem() const;
    void pasteAction();
    void smartPaste();
    std::optional<TextRange> pastedRange();
    void insertPasted(const QString& markdown);
    void plainPaste();
    static bool isImageOnlyPasteboard(const QMimeData& pasteboard);
    static std::optional<QByteArray> pastedImagePNG(const QMimeData& pasteboard);
    std::optional<QUrl> savePastedImage(const QByteArray& png);
    static std::optional<QUrl> freePastedImageURL(const QUrl& folder, const QByteArray& png);
    static QString relativePath(const QUrl& file, const std::optional<QUrl>& base);
    static QString imageMarkdown(const QUrl& file, const std::optional<QUrl>& base);
    static bool selectionInCode(TextRange range, const QString& text);
    static std::optional<QString> pasteboardHTML(const QMimeData& pasteboard);
    static bool isWebURL(const QString& string);

    // ---- Accessibility ----
    static QString accessibilityLabel();      // "Markdown editor"
    static QString accessibilityIdentifier(); // "editor.text"
    static QString accessibilityHelp();
    std::vector<QAccessibleInterface*> accessibilityChildren();
    int accessibilityChildCount();
    std::vector<QAccessibleInterface*> accessibilityChildren(int index, int maxCount);
    int accessibilityIndexOfChild(const QAccessibleInterface* child);
    // Drops the cached children: a child that goes takes its accessible element with it, so the
    // list of this turn would point at a deleted element.
    void forgetAccessibilityChildren() { accessibilityChildrenThisTurn.reset(); }

    // ---- Completion ----
    TextRange rangeForUserCompletion() const override;
    QStringList completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem) override;
    void insertCompletion(const QString& word, TextRange range, int movement, bool isFinal) override;

    // ---- Drag and drop ----
    static std::vector<QUrl> draggedFileURLs(const QMimeData* data);

    // ---- Drawing ----
    // (line number from 1, indent) of the gutter line starting at `offset`, if any.
    std::optional<std::pair<int, double>> gutterLine(qsizetype offset) const;
    bool isInCodeContinuation(qsizetype offset) const;
    // The authorship strokes as margin rectangles (view coordinates), equal colours merged.
    std::vector<std::pair<QRectF, QColor>> strokeRects();

    // ---- Mouse, pointer and sizing ----
    // The character whose glyph holds a view point, if any.
    std::optional<qsizetype> characterAt(QPointF viewPoint);
    // Sends the link to the link handler (the coordinator follows it).
    void clickedOnLinkAt(const QVariant& link, qsizetype index);
    // The context menu for a point (view coordinates): the critique items, then the base menu.
    std::unique_ptr<QMenu> menuForPoint(QPointF viewPoint);
    // The first cursor an overlay provider offers at a view point.
    std::optional<QCursor> overlayCursorAt(QPointF viewPoint) const;
    // The cursor rectangles (view coordinates) of the overlay providers, from resetCursorRects.
    const std::vector<std::pair<QRectF, QCursor>>& cursorRects() const { return cursorRects_; }
    void resetCursorRects();
    // The document's height in the view and its frame; the frame never shrinks below the
    // laid-out text. The content height is defined only while the view is vertically resizable.
    bool verticallyResizable = true;
    std::optional<double> contentHeight() const;
    QSizeF frameSize() const { return frameSize_; }
    void setFrameSize(QSizeF size);
    void growToFit();
    // View coordinates of a viewport point, and back.
    QPointF viewPointFromViewport(QPointF viewportPoint) const;
    QPointF viewportPointFromView(QPointF viewPoint) const;
    QRectF visibleRect() const;
    // Room beside the viewport for views next to the text, such as line numbers.
    using QAbstractScrollArea::setViewportMargins;
    using QAbstractScrollArea::viewportMargins;

protected:
    bool performCommand(const QString& command) override;
    void drawViewBackground(QPainter& painter, const QRectF& rect) override;
    void drawSelection(QPainter& painter, const QRectF& rect) override;
    double documentFrameHeight() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidMoveToWindow();
    void removeSaveObserver();
    void updateHoverTracking();
    void updatePointerCursor(QPointF viewPoint);
    void drawCodeLineNumber(QPainter& painter, TextLayoutFragment& fragment, QPointF origin);
    void drawWrapMarks(QPainter& painter, TextLayoutFragment& fragment, QPointF origin);
    void drawAuthorshipStrokes(QPainter& painter, const QRectF& dirty);
    bool dropFiles(const QMimeData* data, QPointF viewportPoint);

    quint64 saveObserver_ = 0;
    std::vector<std::pair<QRectF, QCursor>> cursorRects_;
    QSizeF frameSize_;
    // A press on a link waits for its release (follow) or a move (select instead).
    struct PendingLink {
        QVariant link;
        qsizetype index = 0;
        QPointF viewportPoint;
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<PendingLink> pendingLink_;
    bool insertingOwnText_ = false;
    qint64 lastDoubleClickAt_ = -1; // ms of the steady clock; a press soon after is a triple click
};

} // namespace zav
