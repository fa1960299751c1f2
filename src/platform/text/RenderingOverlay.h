#pragma once

#include "platform/text/AttributedString.h"

#include <functional>
#include <vector>

namespace zav {

// Attributes laid over character ranges of a text without holding the text: only the ranges
// that carry attributes are kept, so its size follows the attributes, never the length of the
// note (the layout manager's rendering attributes). Edits of the text move the ranges with it;
// inserted characters carry none. Touching ranges with equal attributes are one range.
class RenderingOverlay {
public:
    struct Run {
        TextRange range;
        AttributedString::SharedAttributes attributes;
    };

    RenderingOverlay() = default;
    explicit RenderingOverlay(qsizetype length) : length_(length) {}

    qsizetype length() const { return length_; }
    // The ranges that carry attributes, in text order.
    const std::vector<Run>& runs() const { return runs_; }

    // Ranges are clamped to the text.
    void addAttribute(TextRange range, const QString& name, const QVariant& value);
    void removeAttribute(TextRange range, const QString& name);
    void setAttributes(TextRange range, const AttributedString::Attributes& attributes);
    // As if each change were made in turn (its additions, then its removals), in one pass over
    // the ranges the changes span.
    void applyChanges(const std::vector<AttributedString::AttributeChange>& changes);

    // `range` of the text was replaced by `newLength` characters without attributes.
    void replaceCharacters(TextRange range, qsizetype newLength);

    // One attribute at a position (invalid where absent); the effective range is the longest
    // range around it over which the value stays equal.
    QVariant attribute(const QString& name, qsizetype position, TextRange* effectiveRange = nullptr) const;
    // The ranges with attributes inside `range`, cut to it, in text order (reverse when asked);
    // the callback returns false to stop.
    void enumerateAttributes(TextRange range,
        const std::function<bool(const AttributedString::Attributes&, TextRange)>& visit, bool reverse = false) const;

private:
    // Index of the first run ending after `position`.
    std::size_t firstEndingAfter(qsizetype position) const;
    // Joins touching runs with equal attributes among runs [first, last] and their neighbours.
    void mergeAround(std::size_t first, std::size_t last);

    qsizetype length_ = 0;
    std::vector<Run> runs_;
};

} // namespace zav
