#pragma once

#include "platform/text/TextStorage.h"

namespace zav {

// The editor's text storage: holds the Markdown document while it is edited, in one backing
// attributed string (characters and attributes; no other copy, cache or index). Every primitive
// mutation is a complete edit transaction of its own (begin, mutate, report, end), so it nests
// inside a caller's open batch and is processed with the caller's other edits at the outermost
// end. Owned by the text view; main thread only.
class ZavTextStorage final : public TextStorage {
public:
    ZavTextStorage() = default;
    // Holds `text` at once; no edit is reported for this initial content.
    explicit ZavTextStorage(const AttributedString& text);

    const QString& string() const override { return backing_.string(); }
    const AttributedString& attributedString() const override { return backing_; }
    AttributedString::Attributes attributes(qsizetype index, TextRange* effectiveRange = nullptr) const override;
    QVariant attribute(const QString& name, qsizetype index, TextRange* effectiveRange = nullptr) const override;

    void replaceCharacters(TextRange range, const QString& text) override;
    void replaceCharacters(TextRange range, const AttributedString& text) override;
    void setAttributes(TextRange range, const AttributedString::Attributes& attributes) override;
    void addAttribute(TextRange range, const QString& name, const QVariant& value) override;
    void addAttributes(TextRange range, const AttributedString::Attributes& attributes) override;
    void removeAttribute(TextRange range, const QString& name) override;
    // One edit over the union of the changes' ranges, made in one pass over the runs.
    void applyAttributeChanges(const std::vector<AttributedString::AttributeChange>& changes) override;

    bool fixesAttributesLazily() const override { return false; }

private:
    template <typename Mutation>
    void transaction(int mask, TextRange range, Mutation mutation);

    AttributedString backing_;
};

} // namespace zav
