#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/ObserverList.h"

namespace zav {

// What an edit changed: attributes = 1, characters = 2, both = 3.
enum TextEditMask : int {
    EditedAttributes = 1,
    EditedCharacters = 2,
};

// One processed edit: the mask of what changed, the edited range in the new text, and the change
// in length. Several primitive edits inside one editing batch arrive as one accumulated edit.
struct TextStorageEdit {
    int mask = 0;
    TextRange range;
    qsizetype changeInLength = 0;

    friend bool operator==(const TextStorageEdit&, const TextStorageEdit&) = default;
};

// The text model that reports its edits. Subclasses supply the content and its primitive
// mutations; each primitive reports itself through `edited` (normally inside its own
// begin/endEditing pair). Batches nest; at the end of the outermost batch the accumulated edit is
// processed once: "will process" observers are told, attributes are fixed over the edited
// paragraphs (unless fixed lazily), the state is reset, then "did process" observers are told.
// Main thread only.
class TextStorage {
public:
    using EditObserver = std::function<void(const TextStorageEdit&)>;

    TextStorage() = default;
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;
    virtual ~TextStorage() = default;

    // Content (a live view: stays current as the storage is edited).
    virtual const QString& string() const = 0;
    virtual const AttributedString& attributedString() const = 0;
    virtual AttributedString::Attributes attributes(qsizetype index, TextRange* effectiveRange = nullptr) const = 0;
    virtual QVariant attribute(const QString& name, qsizetype index, TextRange* effectiveRange = nullptr) const = 0;

    // Primitive mutations.
    virtual void replaceCharacters(TextRange range, const QString& text) = 0;
    virtual void replaceCharacters(TextRange range, const AttributedString& text) = 0;
    virtual void setAttributes(TextRange range, const AttributedString::Attributes& attributes) = 0;
    virtual void addAttribute(TextRange range, const QString& name, const QVariant& value) = 0;
    virtual void addAttributes(TextRange range, const AttributedString::Attributes& attributes) = 0;
    virtual void removeAttribute(TextRange range, const QString& name) = 0;
    // A batch of attribute changes, with the result of making them in turn (each: add, then
    // remove names), inside one batch of edits. A storage may make them in one pass over its
    // runs; this one makes them one by one.
    virtual void applyAttributeChanges(const std::vector<AttributedString::AttributeChange>& changes);

    // False: attributes are fixed while each batch is processed, never later on demand.
    virtual bool fixesAttributesLazily() const { return false; }
    // Fixes attributes over the paragraphs of a range with the shared policy
    // (AttributedString::fixAttributes), writing only what changes.
    virtual void fixAttributes(TextRange range);

    qsizetype length() const { return string().size(); }
    AttributedString attributedSubstring(TextRange range) const { return attributedString().substring(range); }

    // Batches.
    void beginEditing();
    void endEditing();
    int editingDepth() const { return depth_; }
    bool isProcessingEditing() const { return processing_; }

    // Records a primitive edit: `range` is the range of the old text, `delta` the change in
    // length. Outside a batch it is processed at once.
    void edited(int mask, TextRange range, qsizetype delta);
    // The edit accumulated so far in the open batch.
    int editedMask() const { return mask_; }
    TextRange editedRange() const { return range_; }
    qsizetype changeInLength() const { return delta_; }

    // A range of the document for a location and a length: an empty range at the start for
    // (0, 0); none when the location or the end lies outside the document.
    std::optional<TextRange> textRange(qsizetype location, qsizetype length) const
    {
        if (location < 0 || location > this->length() || length < 0 || length > this->length() - location)
            return std::nullopt;
        return TextRange{location, length};
    }

    [[nodiscard]] ObserverHandle observeWillProcessEditing(EditObserver observer) { return willProcess_.add(std::move(observer)); }
    [[nodiscard]] ObserverHandle observeEdits(EditObserver observer) { return didProcess_.add(std::move(observer)); }

    // What the character edits of a processed edit replaced: the stretch of the new text they
    // span, and the text that stood there before (outside the stretch the old text is the new
    // one, shifted). Observers read it while they are told of the edit, so none needs a copy of
    // the whole text to know what an edit removed; absent outside that, for an edit of attributes
    // only, and when a character edit was not announced.
    struct ReplacedCharacters {
        TextRange range;
        QString text;
    };
    const std::optional<ReplacedCharacters>& replacedCharacters() const { return replaced_; }

protected:
    // A subclass announces each replacement of characters just before it makes it, with the
    // range of the current text it replaces (the range it then reports through `edited`).
    void willReplaceCharacters(TextRange range);

private:
    void processEditing();

    int depth_ = 0;
    bool processing_ = false;
    int mask_ = 0;
    TextRange range_;
    qsizetype delta_ = 0;
    // The character edits of the open batch: the stretch of the current text they span and what
    // it replaced; whether the edit being reported was announced, and whether one was not.
    std::optional<ReplacedCharacters> pendingReplaced_;
    bool announced_ = false;
    bool unannounced_ = false;
    std::optional<ReplacedCharacters> replaced_;
    ObserverList<const TextStorageEdit&> willProcess_;
    ObserverList<const TextStorageEdit&> didProcess_;
};

} // namespace zav
