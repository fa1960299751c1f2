#pragma once

#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextUndoRecorder.h"
#include "platform/text/UndoManager.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QListWidget;

namespace zav {

class ContinuousSpelling;

// The editable text widget: a storage, its lazy layout manager and undo, drawn with QPainter.
// Keys are mapped to named commands (insertNewline, deleteBackward, moveLeft,
// moveLeftAndModifySelection, selectAll, copy, paste, undo, complete, ...), every command goes
// through doCommand, whose hook may claim it first. Text changes go through insertText /
// replaceCharacters: should-change (overridable, plus the hook), the storage edit with undo
// registration, did-change. Input methods edit marked text inside the storage. Subclasses
// override the virtual operations to add behaviour (the Markdown editor's view does).
// Main thread only.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A null storage gives the view a plain one of its own.
    explicit TextView(std::unique_ptr<TextStorage> storage = nullptr, QWidget* parent = nullptr);
    ~TextView() override;

    TextStorage& textStorage() const { return *storage_; }
    TextLayoutManager& layoutManager() const { return *layoutManager_; }
    UndoManager& undoManager() { return undoManager_; }
    TextUndoRecorder& undoRecorder() { return *recorder_; }
    const QString& string() const { return storage_->string(); }
    void setPlainText(const QString& text);

    // Selection. Ranges are sorted, non-overlapping; the first one holds the caret.
    TextRange selectedRange() const { return selectedRanges_.front(); }
    const std::vector<TextRange>& selectedRanges() const { return selectedRanges_; }
    SelectionAffinity selectionAffinity() const { return affinity_; }
    void setSelectedRange(TextRange range);
    virtual void setSelectedRanges(const std::vector<TextRange>& ranges, SelectionAffinity affinity, bool stillSelecting);

    // Marked text (input-method composition), kept in the storage.
    bool hasMarkedText() const { return markedRange_.isFound(); }
    TextRange markedRange() const { return markedRange_; }
    void setMarkedText(const QString& text, TextRange selectedWithinMarked, TextRange replacementRange);
    void unmarkText();

    const AttributedString::Attributes& typingAttributes() const { return typingAttributes_; }
    // Every change of the typing attributes is offered to the hook first, which gives the ones to use.
    void setTypingAttributes(const AttributedString::Attributes& attributes);
    std::function<AttributedString::Attributes(const AttributedString::Attributes& old, const AttributedString::Attributes& proposed)>
        shouldChangeTypingAttributes;
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    QSizeF textContainerInset() const { return inset_; }
    void setTextContainerInset(QSizeF inset);
    // Where the text container's top-left sits in the document view (its inset).
    QPointF textContainerOrigin() const { return QPointF(inset_.width(), inset_.height()); }

    // Text input. A not-found replacement range means the marked text, else the selection.
    virtual void insertText(const QString& text, TextRange replacementRange = NotFoundRange);
    void insertAttributedText(const AttributedString& text, TextRange replacementRange = NotFoundRange);
    // Asks should-change, replaces, records undo and reports did-change; false when refused.
    bool replaceCharacters(TextRange range, const AttributedString& text, TextUndoRecorder::Kind kind = TextUndoRecorder::Kind::other,
        const QString& actionName = {});
    virtual bool shouldChangeTextInRanges(const std::vector<TextRange>& ranges, const std::optional<QStringList>& replacements);
    virtual void didChangeText();
    void breakUndoCoalescing() { recorder_->breakCoalescing(); }

    // Commands.
    void bindKey(const QKeySequence& key, const QString& command) { keyBindings_[key] = command; }
    QString commandForKey(const QKeySequence& key) const;
    // Runs a named command: the hook first (true claims it), then the view's own; false when
    // nobody knew the command.
    bool doCommand(const QString& command);
    std::function<bool(const QString&)> doCommandHook;
    // The hook of should-change (false refuses) and of did-change.
    std::function<bool(const std::vector<TextRange>&, const std::optional<QStringList>&)> shouldChangeHook;
    std::function<void()> didChangeHook;
    // Asked where the two ends of a selection the user extends (Shift with a move or a click, a
    // drag) go: given the anchor, the moving end and whether that end moved forward, the anchor
    // and moving end to use. Unset, both stay where the extension put them.
    std::function<std::pair<qsizetype, qsizetype>(qsizetype anchor, qsizetype head, bool forward)> extendSelectionHook;
    // Offered every plain click on a link first; true consumes it.
    std::function<bool(const QVariant& link, qsizetype index)> clickedOnLink;
    // Offered the tooltip of the character under the pointer (a link's destination); none hides it.
    std::function<std::optional<QString>(const QString& tooltip, qsizetype index)> willDisplayToolTip;

    // Spell checking as the user types (off until a checker is given and it is switched on).
    ContinuousSpelling& spelling() { return *spelling_; }
    // Typed straight quotes become typographic ones by their context, and "--" and "---" between
    // words an en dash and an em dash; each substitution is an undo step of its own after the
    // typed text.
    bool automaticQuoteSubstitution = false;
    bool automaticDashSubstitution = false;
    virtual void selectAll();
    virtual void copy();
    virtual void cut();
    virtual void paste();
    virtual void pasteAsPlainText();
    void undo();
    void redo();

    // Completion.
    virtual TextRange rangeForUserCompletion() const;
    virtual QStringList completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem);
    // movement: the key that ended the list (Qt::Key_Return for Return, Enter or a click on an
    // item; Key_Tab; Key_Escape when cancelled; any other key as typed), 0 for a click elsewhere.
    virtual void insertCompletion(const QString& word, TextRange range, int movement, bool isFinal);
    void complete();
    bool isCompleting() const;
    QListWidget* completionList() const { return completionList_; }
    // Supplies completions when the subclass does not.
    std::function<QStringList(TextRange, int*)> completionsHook;

    // Geometry and hit testing. View points are in the viewport's coordinates.
    qsizetype characterIndexForInsertion(QPoint viewPoint);
    QRectF caretRectInView();
    QRectF firstRectForCharacterRange(TextRange range);
    void scrollRangeToVisible(TextRange range);
    // Scrolls the caret (the moving end of the selection) into view and keeps it there through
    // later layout (text above it growing or shrinking) until the user scrolls away.
    void revealCaret();
    QPointF documentOffset() const;
    bool isCaretVisible() const { return caretShown_; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void textChanged();
    void selectionChanged();

protected:
    // Drawing passes, in order; subclasses extend them.
    virtual void drawViewBackground(QPainter& painter, const QRectF& rect);
    virtual void drawSelection(QPainter& painter, const QRectF& rect);
    virtual void drawText(QPainter& painter, const QRectF& rect);
    virtual void drawInsertionPoint(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    // Tab and Backtab are commands of an editable view, not focus moves.
    bool focusNextPrevChild(bool next) override;

    // The view's own command handling (after the hook declined).
    virtual bool performCommand(const QString& command);
    // The height the scroll bars cover (container inset included); the laid-out text by default.
    virtual double documentFrameHeight() const;
    // Recomputes the scroll range after a subclass changed documentFrameHeight.
    void updateScrollBars();
    // Closes the completion list, with the shown choice or the typed text; `movement` is the key
    // that ended it (0: a click).
    void finishCompletion(bool accept, int movement);

private:
    void installDefaultKeyBindings();
    // The automatic substitution after `typed` was typed and grew the text by `inserted` units.
    void substituteAfterTyping(const QString& typed, qsizetype inserted);
    void storageEdited(const TextStorageEdit& edit);
    void layoutViewport();
    void updateTypingAttributes();
    void restartCaretBlink();
    void moveSelection(qsizetype to, bool extend, SelectionAffinity affinity = SelectionAffinity::downstream);
    qsizetype offsetForMovement(const QString& movement, qsizetype from);
    qsizetype lineBoundary(qsizetype offset, bool end);
    qsizetype verticalMove(qsizetype offset, int lines);
    qsizetype pageMove(qsizetype offset, int direction);
    double pageDistance(int direction);
    TextRange wordRange(qsizetype offset) const;
    void deleteBackwardOrForward(bool forward, bool word);
    // replaceCharacters without the did-change report, for edits inside a storage batch.
    bool replaceCharactersUnreported(TextRange range, const AttributedString& text, TextUndoRecorder::Kind kind,
        const QString& actionName = {});
    void selectByClickCount(qsizetype offset, int count, bool extend);
    void repaintRange(TextRange range);
    // Repainting only what changed: a layout dropped or a paragraph moved since the last paint.
    void noteLayoutInvalidated(TextRange range);
    void noteEditBeforeLayout(const TextStorageEdit& edit);
    // Lays out the viewport and asks to repaint the bands where the text or its place changed.
    void updateChangedBands();
    void rememberDrawnParagraphs();

    std::unique_ptr<TextStorage> storage_;
    std::unique_ptr<TextLayoutManager> layoutManager_;
    UndoManager undoManager_;
    std::unique_ptr<TextUndoRecorder> recorder_;
    ObserverHandle storageObserver_;
    ObserverHandle layoutObserver_;
    ObserverHandle editBeforeLayoutObserver_;
    // The paragraphs in view as last painted (their starts moved along with edits since) and the
    // text whose layout was dropped since: what a paint must draw anew.
    struct DrawnParagraph {
        qsizetype start = 0;
        double top = 0;
        double height = 0;
    };
    std::vector<DrawnParagraph> drawnParagraphs_;
    QPointF drawnOffset_;
    QSize drawnSize_;
    double drawnWidth_ = 0;
    bool drawnValid_ = false;
    std::optional<TextRange> changedText_;
    bool bandsPending_ = false;
    std::vector<TextRange> selectedRanges_{TextRange{0, 0}};
    SelectionAffinity affinity_ = SelectionAffinity::downstream;
    qsizetype anchor_ = 0;
    TextRange markedRange_ = NotFoundRange;
    AttributedString markedOriginal_;
    AttributedString::Attributes typingAttributes_;
    bool editable_ = true;
    QSizeF inset_{4, 4};
    std::map<QKeySequence, QString> keyBindings_;
    QTimer caretTimer_;
    bool caretShown_ = true;
    bool selectingWithMouse_ = false;
    int clickCount_ = 0;
    TextRange mouseUnit_;
    QElapsedTimer sinceDoubleClick_;
    double goalX_ = -1; // horizontal position kept across vertical moves
    bool followCaret_ = false; // keep the caret in view through re-layout (after keys and edits)
    bool typingSelection_ = false;
    bool changingSelectionForEdit_ = false;
    QListWidget* completionList_ = nullptr;
    TextRange completionRange_ = NotFoundRange;
    QString completionOriginal_;
    std::unique_ptr<ContinuousSpelling> spelling_;
};

} // namespace zav
