/*
 * Runs paste commands against the view and records who counts as the author of the pasted text. A
 * paste first tries to make a link of the selection; otherwise pasteAuthorship decides whether the
 * text is inserted as it comes, marked as AI text, or reported to a hook that can ask. smartPaste
 * picks the form of the text, and its Markdown goes through insertPasted, which makes it one named
 * undo step. The functions at the end only pass pasteboard questions on to MarkdownPaste.
 */
#include "editor/text/MarkdownTextView.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/text/paste/MarkdownPaste.h"
#include "platform/Pasteboard.h"

#include <QApplication>
#include <QMimeData>

// Rich paste: everything pasted arrives as Markdown. The decisions live in MarkdownPaste; this
// file runs them against the view (its selection, its insertion, undo and authorship).

namespace zav {

namespace {

// Sets a tracker's pending attribution for one insertion and puts the earlier value back.
class AttributionScope {
public:
    // A null tracker makes the whole scope do nothing. The saved value is optional, so a tracker
    // that had no attribution gets none back.
    AttributionScope(AuthorshipTracker* tracker, const Authorship::Attribution& attribution)
        : tracker_(tracker)
    {
        if (tracker_) {
            saved_ = tracker_->attribution();
            tracker_->setAttribution(attribution);
        }
    }
    // A copy would put the earlier value back a second time, possibly in the middle of another
    // scope.
    AttributionScope(const AttributionScope&) = delete;
    AttributionScope& operator=(const AttributionScope&) = delete;
    ~AttributionScope()
    {
        if (tracker_)
            tracker_->setAttribution(saved_);
    }

private:
    AuthorshipTracker* tracker_;
    std::optional<Authorship::Attribution> saved_;
};

} // namespace

void MarkdownTextView::paste()
{
    pasteAction();
}

void MarkdownTextView::pasteAsPlainText()
{
    if (isEditable())
        plainPaste();
}

bool MarkdownTextView::validatePasteItem() const
{
    if (!isEditable())
        return false;
    const PasteboardContents contents = Pasteboard::general().contents();
    // A pasteboard holding only an image also enables Paste, although it has no string.
    return contents.string(Pasteboard::stringType).has_value() || MarkdownPaste::isImageOnlyPasteboard(contents);
}

void MarkdownTextView::pasteAction()
{
    const PasteboardContents contents = Pasteboard::general().contents();
    // Tried before the authorship setting is looked at, so a link put over a selection neither
    // asks nor marks the text as AI.
    if (const std::optional<QString> link = MarkdownPaste::linkOverSelection(contents, selectedRange(), string())) {
        // The link keeps the author of the text it wraps, and is one undo step like any paste.
        InheritingAttributionScope inherit(authorshipTracker);
        insertPasted(*link);
        return;
    }
    switch (pasteAuthorship) {
    case PasteAuthorship::ask: {
        const std::optional<TextRange> range = pastedRange();
        // By now the text is already inserted; the hook gets its range. A paste of exactly
        // askThreshold characters is reported too.
        if (range && range->length >= MarkdownPaste::askThreshold && onPasteToAsk)
            onPasteToAsk(*range);
        break;
    }
    case PasteAuthorship::mine:
        pastedRange();
        break;
    case PasteAuthorship::ai: {
        // The scope must cover the insertion, since the tracker's attribution applies while the
        // text goes in; it ends with this case.
        AttributionScope scope(authorshipTracker, Author{Author::Kind::ai, std::nullopt, std::nullopt});
        pastedRange();
        break;
    }
    }
}

void MarkdownTextView::smartPaste()
{
    if (!isEditable())
        return;
    const MarkdownPaste::Content content
        = MarkdownPaste::content(Pasteboard::general().contents(), selectedRange(), string(), documentBaseURL);
    switch (content.kind) {
    case MarkdownPaste::Content::Kind::markdown:
        insertPasted(content.text);
        break;
    case MarkdownPaste::Content::Kind::plainAsIs:
        TextView::pasteAsPlainText();
        break;
    case MarkdownPaste::Content::Kind::imageNotSaved:
        // Nothing is inserted in this case, so the beep is the only sign that the image was not
        // saved.
        QApplication::beep();
        break;
    }
}

std::optional<TextRange> MarkdownTextView::pastedRange()
{
    // Selection and length are read before the paste, which changes both; the inserted range is
    // worked out from the values on either side.
    const TextRange before = selectedRange();
    const qsizetype lengthBefore = string().size();
    smartPaste();
    return MarkdownPaste::pastedRange(before, lengthBefore, selectedRange(), string().size());
}

void MarkdownTextView::insertPasted(const QString& markdown)
{
    const quint64 serial = undoManager().serial();
    // Breaking the coalescing before and after keeps the paste apart from typing on both sides, so
    // one undo removes just the paste.
    breakUndoCoalescing();
    insertText(markdown);
    breakUndoCoalescing();
    // Only a paste that registered its change is named; a refused one leaves the last step alone.
    if (undoManager().serial() != serial)
        undoManager().setActionName(QStringLiteral("Paste"));
}

void MarkdownTextView::plainPaste()
{
    // Normalised text takes the named undo step of insertPasted; without it the base view's plain
    // paste does the work.
    if (const std::optional<QString> normalized = MarkdownPaste::plainText(Pasteboard::general().contents()))
        insertPasted(*normalized);
    else
        TextView::pasteAsPlainText();
}

bool MarkdownTextView::isImageOnlyPasteboard(const QMimeData& pasteboard)
{
    return MarkdownPaste::isImageOnlyPasteboard(PasteboardContents(&pasteboard));
}

std::optional<QByteArray> MarkdownTextView::pastedImagePNG(const QMimeData& pasteboard)
{
    return MarkdownPaste::pastedImagePNG(PasteboardContents(&pasteboard));
}

std::optional<QUrl> MarkdownTextView::savePastedImage(const QByteArray& png)
{
    // Uses this view's document location as the base, where the path helpers below take theirs
    // from the caller.
    return MarkdownPaste::savePastedImage(png, documentBaseURL);
}

std::optional<QUrl> MarkdownTextView::freePastedImageURL(const QUrl& folder, const QByteArray& png)
{
    return MarkdownPaste::freePastedImageURL(folder, png);
}

QString MarkdownTextView::relativePath(const QUrl& file, const std::optional<QUrl>& base)
{
    return MarkdownPaste::relativePath(file, base);
}

QString MarkdownTextView::imageMarkdown(const QUrl& file, const std::optional<QUrl>& base)
{
    return MarkdownPaste::imageMarkdown(file, base);
}

bool MarkdownTextView::selectionInCode(TextRange range, const QString& text)
{
    return MarkdownPaste::selectionInCode(range, text);
}

std::optional<QString> MarkdownTextView::pasteboardHTML(const QMimeData& pasteboard)
{
    return MarkdownPaste::pasteboardHTML(PasteboardContents(&pasteboard));
}

bool MarkdownTextView::isWebURL(const QString& string)
{
    return MarkdownPaste::isWebURL(string);
}

} // namespace zav
