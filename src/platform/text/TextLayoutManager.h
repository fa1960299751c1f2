#pragma once

#include "platform/text/RenderingOverlay.h"
#include "platform/text/TextLayoutFragment.h"
#include "platform/text/TextStorage.h"

#include <functional>
#include <memory>
#include <vector>

namespace zav {

// Lays out a text storage one paragraph at a time, lazily. Every paragraph has a height: the
// real one once laid out, an estimate (from its length, the container width and the default
// font) until then. Only what is asked for is laid out (ensureLayout of a range or of the
// viewport rectangle); the estimates are corrected as paragraphs are laid out, so a very long
// document opens and scrolls without laying out all of it. A very long paragraph is laid out
// the same way inside: only its lines down to what is asked for (a rectangle, an offset), the
// height of the rest estimated, so a note of one endless line opens and takes keys as fast as
// a short one. Edits re-split only the paragraphs they touch and drop only their layouts.
//
// Rendering attributes are a separate overlay over character ranges (foreground colour and named
// keys such as a critique strike): adding or removing them never touches the storage; they are
// drawn over the stored attributes. Edits move them with the text; inserted text has none.
//
// Owned by the text view; main thread only.
class TextLayoutManager {
public:
    // Makes the fragment for a paragraph (document range, separator included); null for the plain one.
    using FragmentFactory = std::function<std::unique_ptr<TextLayoutFragment>(TextRange paragraph)>;

    explicit TextLayoutManager(TextStorage& storage);
    TextLayoutManager(const TextLayoutManager&) = delete;
    TextLayoutManager& operator=(const TextLayoutManager&) = delete;

    TextStorage& storage() const { return storage_; }

    // The width lines wrap at; changing it drops every layout.
    void setContainerWidth(double width);
    double containerWidth() const { return width_; }
    void setDefaultFont(const QFont& font);
    const QFont& defaultFont() const { return font_; }
    void setFragmentFactory(FragmentFactory factory);

    // Paragraphs.
    qsizetype paragraphCount() const { return static_cast<qsizetype>(paragraphs_.size()); }
    qsizetype paragraphIndexForOffset(qsizetype offset) const;
    TextRange paragraphRange(qsizetype index) const;
    double paragraphTop(qsizetype index) const;
    double paragraphHeight(qsizetype index) const;
    bool isLaidOut(qsizetype index) const;
    // The paragraph at a height (the last one below the end).
    qsizetype paragraphIndexAtY(double y) const;
    // How many paragraphs have been laid out since creation (layouts counted, not kept).
    qsizetype layoutCount() const { return layoutCount_; }
    qsizetype laidOutParagraphCount() const;

    // Total height of the document (estimates included).
    double documentHeight() const { return totalHeight_; }
    // The bounds of what is laid out plus the estimates: the container's used size.
    QRectF usageBounds() const { return QRectF(0, 0, width_, totalHeight_); }

    // Lays out every paragraph that `range` touches.
    void ensureLayout(TextRange range);
    // Lays out the paragraphs in or near a rectangle (container coordinates); gives their range.
    TextRange ensureLayout(const QRectF& rect);
    // The character range of the paragraphs the last ensureLayout(rect) laid out.
    TextRange viewportRange() const { return viewportRange_; }
    // Drops the layouts of the paragraphs a range touches (they are laid out again on demand).
    void invalidateLayout(TextRange range);

    // The fragment of a paragraph, laid out on demand; its range and frame are current. A long
    // paragraph may be laid out in part (at least a screen of it, or what was asked before).
    TextLayoutFragment* layoutFragment(qsizetype paragraphIndex);
    // The fragment of the paragraph holding an offset, its lines laid out through that offset's.
    TextLayoutFragment* layoutFragmentForOffset(qsizetype offset);
    // Enumerates fragments from the one holding `offset` forward (or backward); false stops.
    void enumerateLayoutFragments(qsizetype offset, const std::function<bool(TextLayoutFragment&)>& visit, bool reverse = false);

    // Frames (container coordinates) of a range, one per line it touches: the text segments.
    // An empty range gives the caret rectangle at its location.
    std::vector<QRectF> textSegments(TextRange range);
    // Hit testing: the insertion offset nearest a point in container coordinates.
    qsizetype characterIndexForPoint(QPointF point);
    // The caret rectangle (container coordinates, zero width) at an offset.
    QRectF caretRect(qsizetype offset, SelectionAffinity affinity = SelectionAffinity::downstream);

    // Rendering attributes.
    void addRenderingAttribute(TextRange range, const QString& name, const QVariant& value);
    void removeRenderingAttribute(TextRange range, const QString& name);
    void setRenderingAttributes(TextRange range, const AttributedString::Attributes& attributes);
    // Makes a batch of rendering-attribute changes as if made in turn, in one pass over the
    // overlay and with one invalidation over the span they touch: a painter that rewrites many
    // small ranges at once shifts the overlay's runs once instead of once per range.
    void applyRenderingChanges(const std::vector<AttributedString::AttributeChange>& changes);
    QVariant renderingAttribute(const QString& name, qsizetype offset, TextRange* effectiveRange = nullptr) const;
    // Runs of rendering attributes from `offset` forward (or backward), the empty ones skipped.
    void enumerateRenderingAttributes(qsizetype offset,
        const std::function<bool(const AttributedString::Attributes&, TextRange)>& visit, bool reverse = false) const;
    // The overlay formats (paragraph-relative) QTextLayout draws over a paragraph.
    std::vector<QTextLayout::FormatRange> renderingFormats(TextRange paragraph) const;

    // Told the range (in the new text) whose layout changed, after edits and invalidation, so
    // the view can repaint.
    [[nodiscard]] ObserverHandle observeLayoutInvalidation(std::function<void(TextRange)> observer)
    {
        return invalidated_.add(std::move(observer));
    }

private:
    struct Paragraph {
        qsizetype length = 0; // separator included
        double height = 0;
        std::unique_ptr<TextLayoutFragment> fragment; // null until laid out
        // Set when `fragment` was laid out whole: walking many laid-out paragraphs (the hidden
        // lines of a long table) then never reaches into their fragments.
        bool laidOutWhole = false;
    };

    void storageEdited(const TextStorageEdit& edit);
    void rebuildParagraphs();
    void dropAllLayouts();
    // The paragraphs of a range; the empty one after a final separator only when the range holds
    // the last paragraph (an edit of the line before it leaves it where it is).
    std::vector<Paragraph> split(TextRange range, bool holdsLastParagraph) const;
    double estimatedHeight(qsizetype length) const;
    // Lays out a paragraph, or more of one laid out in part, so that its lines reach
    // `neededHeight` (from its top) and hold `neededOffset` (a document offset; below the
    // paragraph for none).
    void layOut(qsizetype index, double neededHeight, qsizetype neededOffset = -1);
    void setHeight(qsizetype index, double height);
    // Brings the cached starts and tops up to date up to `index` (inclusive).
    void validateStarts(qsizetype index) const;
    qsizetype indexForOffset(qsizetype offset, qsizetype textLength) const;
    void validateTops(qsizetype index) const;
    void invalidateFrom(qsizetype index) const;
    void placeFragment(qsizetype index) const;

    TextStorage& storage_;
    ObserverHandle storageObserver_;
    std::vector<Paragraph> paragraphs_;
    mutable std::vector<qsizetype> starts_;
    mutable std::vector<double> tops_;
    mutable qsizetype validStarts_ = 0; // starts_[i] valid for i < validStarts_
    mutable qsizetype validTops_ = 0;
    double totalHeight_ = 0;
    double width_ = 600;
    QFont font_;
    double lineHeight_ = 16;
    double averageCharWidth_ = 7;
    FragmentFactory factory_;
    RenderingOverlay overlay_; // rendering attributes
    TextRange viewportRange_;
    qsizetype layoutCount_ = 0;
    ObserverList<TextRange> invalidated_;
};

} // namespace zav
