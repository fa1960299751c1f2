#pragma once

#include "platform/TextRange.h"
#include "platform/text/TextAlignment.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zav {

// How the lines of a paragraph are placed. Distances are in points; 0 means "not set" for the
// line-height fields, as the platform's paragraph styles do.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    bool wrapsWords = true;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;            // <= 0: measured from the trailing edge
    double lineSpacing = 0;           // extra space between lines of the paragraph
    double paragraphSpacing = 0;      // space after the paragraph
    double paragraphSpacingBefore = 0;
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double defaultTabInterval = 0;
    std::vector<double> tabStops;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Raw values of underline and strikethrough styles (the platform's values: single 1, thick 2,
// double 9; pattern bits may be or-ed in).
namespace LineStyle {
inline constexpr int none = 0;
inline constexpr int single = 1;
inline constexpr int thick = 2;
inline constexpr int doubled = 9;
} // namespace LineStyle

// A glyph drawn in place of the characters it covers.
struct GlyphInfo {
    QString glyphName;
    quint32 glyphIndex = 0;
    QString baseString;

    friend bool operator==(const GlyphInfo&, const GlyphInfo&) = default;
};

// An inline image occupying one character (U+FFFC) of the text.
struct TextAttachment {
    QImage image;
    // Where the image sits relative to the baseline origin, y growing downward: an image
    // standing on the baseline has its top at minus its height. Layout gives it that room.
    QRectF bounds;

    friend bool operator==(const TextAttachment& a, const TextAttachment& b)
    {
        return a.bounds == b.bounds && (a.image.cacheKey() == b.image.cacheKey() || a.image == b.image);
    }
};

// The names under which attributes are read and written by key. Everything not listed here is
// a named custom key (for example "zavFocusStashedColor") holding any comparable QVariant.
namespace AttributeName {
inline const QString font = QStringLiteral("font");
inline const QString foregroundColor = QStringLiteral("foregroundColor");
inline const QString backgroundColor = QStringLiteral("backgroundColor");
inline const QString paragraphStyle = QStringLiteral("paragraphStyle");
inline const QString link = QStringLiteral("link");
inline const QString underlineStyle = QStringLiteral("underlineStyle");
inline const QString underlineColor = QStringLiteral("underlineColor");
inline const QString strikethroughStyle = QStringLiteral("strikethroughStyle");
inline const QString strikethroughColor = QStringLiteral("strikethroughColor");
inline const QString baselineOffset = QStringLiteral("baselineOffset");
inline const QString glyphInfo = QStringLiteral("glyphInfo");
inline const QString attachment = QStringLiteral("attachment");
} // namespace AttributeName

// The character an attachment stands on.
inline constexpr QChar AttachmentCharacter{0xFFFC};

// UTF-16 text with runs of attributes. Runs always cover the whole text, and neighbouring runs
// with equal attributes are merged, so two strings with the same text and the same attributes at
// every position compare equal however they were built (fragmentation never shows).
class AttributedString {
public:
    // One attribute dictionary with value equality. Absent means "not set".
    struct Attributes {
        std::optional<QFont> font;
        std::optional<QColor> color; // the foreground colour
        std::optional<QColor> backgroundColor;
        std::optional<ParagraphStyle> paragraphStyle;
        std::optional<QUrl> link;
        std::optional<int> underlineStyle;
        std::optional<QColor> underlineColor;
        std::optional<int> strikethroughStyle;
        std::optional<QColor> strikethroughColor;
        std::optional<double> baselineOffset;
        std::optional<GlyphInfo> glyphInfo;
        std::optional<TextAttachment> attachment;
        std::map<QString, QVariant> custom;

        friend bool operator==(const Attributes&, const Attributes&) = default;

        bool isEmpty() const;
        // The value under a name (built-in or custom); an invalid QVariant when absent.
        QVariant value(const QString& name) const;
        // Sets a value by name; an invalid QVariant removes it. A value of the wrong type for
        // a built-in name is ignored (false).
        bool setValue(const QString& name, const QVariant& value);
        void remove(const QString& name);
        // Every present value of `other` replaces ours.
        void add(const Attributes& other);
        // The names of the present values (built-in first, then custom in name order).
        std::vector<QString> names() const;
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

    // The attributes at a position (empty outside the text). The effective range is the whole
    // run, which is also the longest effective range because runs are maximal; with a limit it
    // is cut to the limit.
    Attributes attributes(qsizetype position, TextRange* effectiveRange = nullptr,
        std::optional<TextRange> limit = std::nullopt) const;
    // One attribute at a position; the effective range is the longest range around the position
    // over which the value stays equal (cut to the limit when given).
    QVariant attribute(const QString& name, qsizetype position, TextRange* effectiveRange = nullptr,
        std::optional<TextRange> limit = std::nullopt) const;

    // Replaces the attributes of a range (clamped to the text).
    void setAttributes(TextRange range, const Attributes& attributes);
    // Lays `attributes`' present values over a range, keeping the others.
    void addAttributes(TextRange range, const Attributes& attributes);
    void addAttribute(TextRange range, const QString& name, const QVariant& value);
    void removeAttribute(TextRange range, const QString& name);
    void setFont(TextRange range, const QFont& font);
    void setColor(TextRange range, const QColor& color);
    void setParagraphStyle(TextRange range, const ParagraphStyle& style);

    // One change of a batch: the present values of `added` are laid over the range, then the
    // `removed` names are taken away.
    struct AttributeChange {
        TextRange range;
        Attributes added;
        std::vector<QString> removed;
    };
    // Makes the changes as if each were made in turn (addAttributes, then removeAttribute for
    // each name), in one front-to-back pass that builds the run list afresh: a batch written all
    // over a long text moves each run once instead of shifting the runs after every change.
    void applyChanges(const std::vector<AttributeChange>& changes);

    // Replaces characters with plain text: the new text takes the attributes of the character
    // before the range, else of the character at its start (empty in an empty text).
    void replaceCharacters(TextRange range, const QString& text);
    // Replaces characters with attributed text, keeping its attributes.
    void replaceCharacters(TextRange range, const AttributedString& text);
    void insert(qsizetype position, const AttributedString& text) { replaceCharacters({position, 0}, text); }
    void deleteCharacters(TextRange range) { replaceCharacters(range, QString()); }

    void append(const AttributedString& other);
    AttributedString substring(TextRange range) const;

    // Runs over a range (clamped), cut to the range, in text order (reverse when asked). The
    // callback returns false to stop.
    void enumerateAttributes(TextRange range,
        const std::function<bool(const Attributes&, TextRange)>& visit, bool reverse = false) const;
    // Ranges of equal value of one attribute (invalid QVariant where absent), cut to the range.
    void enumerateAttribute(const QString& name, TextRange range,
        const std::function<bool(const QVariant&, TextRange)>& visit, bool reverse = false) const;

    // The attribute-fixing policy shared by every styled copy and the text storage: the first
    // paragraph style found in a paragraph (scanning from its start) is set over the whole
    // paragraph, separator included; paragraphs without any keep none. Fonts are never changed.
    // The range is widened to whole paragraphs. Deterministic, so a styled copy and the storage
    // fixed over the same text and attributes agree.
    void fixAttributes(TextRange range);
    // The paragraph-style writes fixAttributes would make (only the ones that change something).
    std::vector<std::pair<TextRange, ParagraphStyle>> paragraphStyleFixes(TextRange range) const;

    // The range widened to whole paragraphs of `text` (a paragraph ends after "\n", "\r",
    // "\r\n" or U+2029; the last one may end without a separator).
    static TextRange paragraphRange(const QString& text, TextRange range);

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    template <typename Change>
    void modify(TextRange range, Change change);
    // Ensures a run starts at `position` (0..length) and gives the index of that run.
    std::size_t splitAt(qsizetype position);
    // Index of the run holding `position`, or runs_.size().
    std::size_t runIndex(qsizetype position) const;
    // Merges equal neighbours and drops empty runs among runs [first, last].
    void mergeAround(std::size_t first, std::size_t last);

    QString text_;
    std::vector<Run> runs_;
};

using TextAttributes = AttributedString::Attributes;

// Clamps a range to a text of `length` units (a not-found range becomes empty at the end).
TextRange clampedRange(TextRange range, qsizetype length);

} // namespace zav

Q_DECLARE_METATYPE(zav::ParagraphStyle)
Q_DECLARE_METATYPE(zav::GlyphInfo)
Q_DECLARE_METATYPE(zav::TextAttachment)
