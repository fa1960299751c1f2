// The floating controls around the caret and the pointer: the editor controller's state, the
// formatting bar, the code fence bar over the block at the caret, the resize handle on the image
// under the pointer and the peek at the wiki link under it. Edits make all of them stale, so
// every text change hides the last three; the next caret move or pointer move shows them again.
#include "editor/view/MarkdownEditorView.h"

#include "editor/commands/CodeFenceBar.h"
#include "editor/commands/EditorController.h"
#include "editor/commands/FormattingBarController.h"
#include "editor/commands/FormattingBarView.h"
#include "editor/commands/ImageResizeHandle.h"
#include "editor/commands/WikiPeek.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "editor/view/previews/BlockPreviewRenderer.h"
#include "markdown/MarkdownSource.h"
#include "platform/text/TextLayoutManager.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMouseEvent>

namespace zav::MarkdownEditorView {

namespace {

// Languages the fence bar offers besides the block's own.
const QStringList fenceLanguages = {QStringLiteral("bash"), QStringLiteral("c"), QStringLiteral("cpp"),
    QStringLiteral("css"), QStringLiteral("go"), QStringLiteral("html"), QStringLiteral("java"),
    QStringLiteral("javascript"), QStringLiteral("json"), QStringLiteral("markdown"), QStringLiteral("mermaid"),
    QStringLiteral("python"), QStringLiteral("rust"), QStringLiteral("sql"), QStringLiteral("swift"),
    QStringLiteral("typescript"), QStringLiteral("yaml")};

// The width also sets the bar's left edge, since the bar is aligned by its right side.
constexpr QSizeF fenceBarSize{170, 22};
// Side of the square resize handle, and also the margin around an image within which the pointer
// still counts as over it. The handle is centred on the image's corner, so half of it lies outside
// the image and needs that margin.
constexpr double handleSize = 14;

} // namespace

// Does nothing without a text view, and wires only the controls already set: one assigned later
// gets no callbacks until this runs again. The callbacks capture this coordinator as a plain
// pointer, so the controls must not call them once it is gone.
void Coordinator::installChrome()
{
    if (!textView)
        return;
    // Without tracking, Qt reports moves only while a button is held, and those are the ones
    // `eventFilter` leaves out, so hovering would never be noticed.
    textView->viewport()->setMouseTracking(true);
    textView->viewport()->installEventFilter(this);
    if (controller)
        controller->textView = textView.data();
    if (codeFenceBar) {
        codeFenceBar->hide();
        codeFenceBar->onPickLanguage = [this](const QString& language) { setFenceLanguage(language); };
        codeFenceBar->onCopy = [this] { copyFenceCode(); };
    }
    if (imageHandle) {
        imageHandle->hide();
        imageHandle->onResize = [this](int width) { setImageWidth(width); };
        imageHandle->onReset = [this] { setImageWidth(std::nullopt); };
    }
}

// Each hidden control also loses its key, a text offset that the edit may have made stale. With
// the key empty, `setFenceLanguage`, `copyFenceCode` and `setImageWidth` return early instead of
// acting on whatever now stands at that offset.
void Coordinator::dismissChrome()
{
    if (wikiPeek)
        wikiPeek->dismiss();
    if (codeFenceBar && !codeFenceBar->isHidden()) {
        codeFenceBar->hide();
        codeFenceBar->fenceStart.reset();
    }
    if (imageHandle && !imageHandle->isHidden()) {
        imageHandle->hide();
        imageHandle->imageKey.reset();
    }
}

void Coordinator::refreshController()
{
    if (controller)
        controller->refresh();
}

void Coordinator::selectionChrome()
{
    refreshController();
    if (formattingBar && textView)
        formattingBar->update(*textView);
    placeCodeFenceBar();
}

// None while text is selected, so extending a selection inside a block hides the fence bar.
std::optional<MarkdownFormatting::CodeFence> Coordinator::fenceAtCaret()
{
    if (!textView || textView->selectedRange().length > 0)
        return std::nullopt;
    return codeFenceAt(textView->selectedRange().location);
}

void Coordinator::placeCodeFenceBar()
{
    if (!codeFenceBar || !textView)
        return;
    const std::optional<MarkdownFormatting::CodeFence> fence = fenceAtCaret();
    if (!fence) {
        codeFenceBar->hide();
        codeFenceBar->fenceStart.reset();
        return;
    }
    TextView& view = *textView;
    // The picker is refilled only when the bar comes to another fence. An empty `fenceStart`
    // differs from every location, so after `dismissChrome` has hidden a showing bar the list is
    // built afresh and picks up a language that the edit changed.
    if (codeFenceBar->fenceStart != fence->range.location || codeFenceBar->languagePicker->count() == 0) {
        QStringList languages = fenceLanguages;
        // A language outside the fixed list goes first, so that the lookup below can find and
        // select it. The comparison is case-sensitive: "Python" is added beside "python".
        if (!fence->language.isEmpty() && !languages.contains(fence->language))
            languages.prepend(fence->language);
        QComboBox& picker = *codeFenceBar->languagePicker;
        // Clearing and refilling changes the current index; with signals blocked, nothing
        // listening to the picker can take that for a choice by the user.
        const QSignalBlocker quiet(&picker);
        picker.clear();
        picker.addItem(tr("Language"), QVariant());
        for (const QString& language : languages)
            picker.addItem(language, language);
        // `findData` gives -1 when nothing matches, which becomes 0, the "Language" entry, as for
        // a fence that names no language.
        picker.setCurrentIndex(std::max(0, picker.findData(fence->language)));
        codeFenceBar->fenceStart = fence->range.location;
    }
    // On the fence's opening line, at the right edge of the text column.
    const QRectF opening = view.layoutManager().caretRect(fence->range.location);
    // Turns text container coordinates into viewport ones: with the container at y 10 and the
    // document scrolled by 200, a line at y 500 shows at 310.
    const QPointF toViewport = view.textContainerOrigin() - view.documentOffset();
    // In a viewport 800 wide with an inset of 20, the right edge is 780 and the bar starts at 610.
    const double right = view.viewport()->width() - view.textContainerInset().width();
    const QRectF frame(QPointF(right - fenceBarSize.width(), opening.top() + toViewport.y()), fenceBarSize);
    codeFenceBar->setGeometry(frame.toAlignedRect());
    codeFenceBar->show();
    codeFenceBar->raise();
}

// Finds the block by the start offset that `placeCodeFenceBar` stored; if no fence starts there
// any more, nothing is changed.
void Coordinator::setFenceLanguage(const QString& language)
{
    if (!textView || !codeFenceBar || !codeFenceBar->fenceStart)
        return;
    for (const MarkdownFormatting::CodeFence& fence : codeFences()) {
        if (fence.range.location != *codeFenceBar->fenceStart)
            continue;
        // The language is the info string's first word; the rest of it stays.
        const QString info = currentText().mid(fence.infoRange.location, fence.infoRange.length);
        const QString trimmed = info.trimmed();
        const qsizetype wordEnd = trimmed.indexOf(u' ');
        // The rest keeps its leading space: with "python title=x" and "go" picked, the word ends
        // at 6, the rest is " title=x" and the result is "go title=x". An info string of one word,
        // or none, leaves no rest.
        const QString rest = wordEnd < 0 ? QString() : trimmed.mid(wordEnd);
        const QString replacement = language + rest;
        if (replacement == info)
            return;
        const TextRange caret = textView->selectedRange();
        const qsizetype shift = replacement.size() - info.size();
        // Only a position at or after the end of the info string moves. Replacing "python" at 3 to
        // 9 with "go" gives a shift of -4, so a caret at 20 goes to 16 and one at 2 stays.
        const auto moved = [&](qsizetype at) { return at >= fence.infoRange.end() ? at + shift : at; };
        applyInherited({replacement, fence.infoRange, {moved(caret.location), caret.length}}, *textView);
        // Leaves the loop at once: `fence` refers into the fence index, which the edit just made
        // can cause to be rebuilt.
        return;
    }
}

void Coordinator::copyFenceCode()
{
    if (!codeFenceBar || !codeFenceBar->fenceStart)
        return;
    for (const MarkdownFormatting::CodeFence& fence : codeFences()) {
        if (fence.range.location != *codeFenceBar->fenceStart)
            continue;
        QString code = currentText().mid(fence.contentRange.location, fence.contentRange.length);
        // Drops only the line break before the closing fence: "a\n\n" is copied as "a\n", keeping
        // the blank line.
        if (code.endsWith(u'\n'))
            code.chop(1);
        QGuiApplication::clipboard()->setText(code);
        return;
    }
}

bool Coordinator::eventFilter(QObject* watched, QEvent* event)
{
    if (textView && watched == textView->viewport()) {
        // Moves with a button held are passed over, so dragging out a selection does not bring up
        // the handle or the peek. The event is only watched here and still goes on to the
        // viewport.
        if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            pointerMoved(static_cast<QMouseEvent*>(event)->position());
        else if (event->type() == QEvent::Leave)
            pointerMoved(std::nullopt);
    }
    return QObject::eventFilter(watched, event);
}

void Coordinator::pointerMoved(std::optional<QPointF> viewPoint)
{
    lastHoverPoint = viewPoint;
    placeImageHandle(viewPoint);
    peekAtWikiLink(viewPoint);
}

// Finds the paragraph under the pointer, then pairs its image renderers with the image previews
// anchored in it by position: the second renderer belongs to the second preview. This holds only
// while both lists are in the same order.
std::optional<Coordinator::ImageUnderPointer> Coordinator::imageAt(QPointF viewPoint)
{
    if (!textView || mode != EditorMode::preview)
        return std::nullopt;
    TextView& view = *textView;
    const QPointF toViewport = view.textContainerOrigin() - view.documentOffset();
    const qsizetype at = view.characterIndexForInsertion(viewPoint.toPoint());
    std::optional<ImageUnderPointer> found;
    view.layoutManager().enumerateLayoutFragments(at, [&](TextLayoutFragment& fragment) {
        const auto* previews = dynamic_cast<const BlockPreviewLayoutFragment*>(&fragment);
        if (!previews)
            return false;
        // The fragment's images, in order, and the image previews anchored in its paragraph.
        std::vector<const BlockPreview*> images;
        // The range is half-open, so an anchor exactly at the paragraph's end belongs to the next
        // one.
        for (const BlockPreview& preview : blockPreviews)
            if (std::holds_alternative<ImagePreview>(preview.kind) && fragment.range().location <= preview.anchorRange.location
                && preview.anchorRange.location < fragment.range().end())
                images.push_back(&preview);
        size_t index = 0;
        for (const BlockPreviewLayoutFragment::PlacedRenderer& placed : previews->placedRenderers()) {
            // Other renderers are skipped without counting, since `index` has to count images
            // alone to match `images`.
            if (!placed.renderer->as<ImagePreviewRenderer>())
                continue;
            const QRectF frame = placed.rect.translated(fragment.frame().topLeft() + toViewport);
            // The bound check covers a fragment laid out with more images than `blockPreviews` now
            // holds.
            if (index < images.size() && frame.adjusted(-handleSize, -handleSize, handleSize, handleSize).contains(viewPoint))
                found = ImageUnderPointer{images[index]->blockRange, frame};
            ++index;
        }
        return false;
    });
    return found;
}

// During a drag the handle stays as it is, key included, so pointer moves cannot hide it or hand
// it to another image.
void Coordinator::placeImageHandle(std::optional<QPointF> viewPoint)
{
    if (!imageHandle || imageHandle->isDragging())
        return;
    const std::optional<ImageUnderPointer> image = viewPoint ? imageAt(*viewPoint) : std::nullopt;
    // An image without height is treated as none, because the aspect below divides by it.
    if (!image || image->frame.height() <= 0) {
        // Moving onto the handle itself (it lies over the image's corner) keeps it.
        if (!(viewPoint && imageHandle->isVisible() && imageHandle->geometry().contains(viewPoint->toPoint()))) {
            imageHandle->hide();
            imageHandle->imageKey.reset();
        }
        return;
    }
    imageHandle->imageFrame = image->frame;
    imageHandle->aspect = image->frame.width() / image->frame.height();
    // The text column's width: 800 with insets of 20 gives 760. It never falls below 1, even in a
    // very narrow view.
    imageHandle->maxWidth = std::max(1.0, textView->viewport()->width() - 2 * textView->textContainerInset().width());
    imageHandle->imageKey = int(image->source.location);
    const QPointF corner = image->frame.bottomRight();
    imageHandle->setGeometry(QRectF(corner - QPointF(handleSize / 2, handleSize / 2), QSizeF(handleSize, handleSize)).toAlignedRect());
    imageHandle->show();
    imageHandle->raise();
}

void Coordinator::setImageWidth(std::optional<int> width)
{
    if (!textView || !imageHandle || !imageHandle->imageKey)
        return;
    const QString text = currentText();
    // The key is the start of the image's block, so the first "![" from there on is taken as the
    // image.
    const qsizetype start = text.indexOf(QStringLiteral("!["), *imageHandle->imageKey);
    if (start < 0)
        return;
    const std::optional<TextRange> alt = MarkdownSource::findImageAltRange(QStringView(text).sliced(start));
    if (!alt)
        return;
    // The alt range was found in the slice that begins at `start`, so it is moved back to
    // whole-text positions.
    const TextRange altRange{start + alt->location, alt->length};
    const MarkdownSource::ImageSizeSuffix parsed = MarkdownSource::parseImageSizeSuffix(text.mid(altRange.location, altRange.length));
    // Built from the alt text without its old suffix, so sizes do not pile up: "cat|200" becomes
    // "cat|320" for a width of 320, and "cat" on a reset.
    const QString replacement = width ? parsed.altText + u'|' + QString::number(*width) : parsed.altText;
    if (replacement == text.mid(altRange.location, altRange.length))
        return;
    applyInherited({replacement, altRange, textView->selectedRange()}, *textView);
}

void Coordinator::peekAtWikiLink(std::optional<QPointF> viewPoint)
{
    if (!wikiPeek || !textView)
        return;
    TextView& view = *textView;
    std::optional<WikiLink> under;
    if (viewPoint) {
        const qsizetype at = view.characterIndexForInsertion(viewPoint->toPoint());
        for (const WikiLink& link : styler.wikiLinks()) {
            // Both ends count, because the index is a place between characters: over the right
            // half of the link's last character it can equal the range's end.
            if (link.isEmbed || at < link.range.location || at > link.range.end())
                continue;
            // The pointer must be over the link's text, not beside its line.
            const QPointF toViewport = view.textContainerOrigin() - view.documentOffset();
            // A link wrapped over several lines has several segments, and the pointer may be over
            // any of them.
            for (const QRectF& segment : view.layoutManager().textSegments(link.range))
                if (segment.translated(toViewport).contains(*viewPoint))
                    under = link;
            break;
        }
    }
    if (!under) {
        wikiPeek->pointerLeft();
        return;
    }
    const QPointF toViewport = view.textContainerOrigin() - view.documentOffset();
    const std::vector<QRectF> segments = view.layoutManager().textSegments(under->range);
    const QRectF first = segments.empty() ? QRectF(*viewPoint, QSizeF(1, 1)) : segments.front().translated(toViewport);
    // The peek gets the link's first segment in screen coordinates, even when the pointer is over
    // a later line of a wrapped link.
    wikiPeek->hover(under->reference, QRectF(view.viewport()->mapToGlobal(first.topLeft()), first.size()), *view.window());
}

} // namespace zav::MarkdownEditorView
