#pragma once

#include "platform/TextRange.h"
#include "platform/text/TextAlignment.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace zav {

// How the lines of a paragraph are placed.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    bool wrapsWords = true;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// UTF-16 text with runs of attributes (font, colour, paragraph style). Runs always cover the
// whole text, and neighbouring runs with equal attributes are merged, so two strings with the
// same text and the same attributes at every position compare equal however they were built.
class AttributedString {
public:
    struct Attributes {
        std::optional<QFont> font;
        std::optional<QColor> color;
        std::optional<ParagraphStyle> paragraphStyle;

        friend bool operator==(const Attributes&, const Attributes&) = default;
    };

    struct Run {
        TextRange range;
        Attributes attributes;

        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedString() = default;
    explicit AttributedString(QString text, Attributes attributes = {});

    const QString& string() const { return text_; }
    qsizetype length() const { return text_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }

    // Maximal runs of equal attributes, in text order; empty for an empty text.
    const std::vector<Run>& runs() const { return runs_; }
    Attributes attributes(qsizetype position) const;

    // Replaces the attributes of a range (clamped to the text).
    void setAttributes(TextRange range, const Attributes& attributes);
    void setFont(TextRange range, const QFont& font);
    void setColor(TextRange range, const QColor& color);
    void setParagraphStyle(TextRange range, const ParagraphStyle& style);

    void append(const AttributedString& other);
    AttributedString substring(TextRange range) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    template <typename Change>
    void modify(TextRange range, Change change);
    void normalize();

    QString text_;
    std::vector<Run> runs_;
};

} // namespace zav
