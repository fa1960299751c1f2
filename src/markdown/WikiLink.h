#pragma once

#include "platform/QtHash.h"
#include "platform/TextRange.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace zav {

// One wiki reference ("[[Note#Heading|alias]]", "![[Note]]" for an embed) found in a text.
// All operations are pure and may run on any thread.
struct WikiLink {
    struct Anchor {
        enum class Kind { heading, block, none };
        Kind kind = Kind::none;
        QString value; // heading text or block id (without "^"); empty for none

        static Anchor heading(QString text) { return {Kind::heading, std::move(text)}; }
        static Anchor block(QString id) { return {Kind::block, std::move(id)}; }
        static Anchor none() { return {}; }
        bool isNone() const { return kind == Kind::none; }
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    struct Reference {
        QString target;
        Anchor anchor;
        std::optional<QString> alias;

        // The inner text between the brackets; none when neither a target nor an anchor is left.
        static std::optional<Reference> parse(QStringView innerText);
        // Reads a "zav-wiki://x/<percent-encoded reference>" link value back.
        static std::optional<Reference> fromURL(const QUrl& url);
        QString displayText() const;
        friend bool operator==(const Reference&, const Reference&) = default;
    };

    Reference reference;
    bool isEmbed = false;
    TextRange range;
    TextRange labelRange;
    std::vector<TextRange> syntaxRanges;

    friend bool operator==(const WikiLink&, const WikiLink&) = default;

    static inline const QString urlScheme = QStringLiteral("zav-wiki");

    // The link value the styler attaches to a wiki label for the reference text `innerText`.
    static QUrl linkURL(QStringView innerText);

    // Every reference whose start lies in `range` (whole text when absent), in text order;
    // references that overlap an excluded range are dropped.
    static std::vector<WikiLink> scan(QStringView text, std::optional<TextRange> range = std::nullopt,
                                      const std::vector<TextRange>& excluded = {});
    // (C++ keeps one name per member, so the two computations below are "make..." beside the fields.)
    // The reference whose "[[" starts at `position`.
    static std::optional<WikiLink> parse(QStringView text, qsizetype position);
    static TextRange makeLabelRange(QStringView text, TextRange innerRange, const Reference& reference);
    static std::vector<TextRange> makeSyntaxRanges(TextRange labelRange, TextRange wholeRange);

    // Fenced code blocks and inline code spans of a whole text, where references are not read.
    static std::vector<TextRange> codeExclusionRanges(QStringView text);
    static std::vector<TextRange> inlineCodeSpans(QStringView line, qsizetype lineOffset);
    // Trailing block ids ("text ^my-id") with the range of "^my-id".
    static std::vector<std::pair<QString, TextRange>> blockIdRanges(QStringView text,
                                                                    std::optional<TextRange> range = std::nullopt);
    static bool isAloneOnLine(TextRange range, QStringView text);
};

size_t qHash(const WikiLink::Anchor& anchor, size_t seed = 0);
size_t qHash(const WikiLink::Reference& reference, size_t seed = 0);
size_t qHash(const WikiLink& link, size_t seed = 0);

} // namespace zav

template <>
struct std::hash<zav::WikiLink::Reference> {
    size_t operator()(const zav::WikiLink::Reference& r) const { return zav::qHash(r); }
};
template <>
struct std::hash<zav::WikiLink> {
    size_t operator()(const zav::WikiLink& l) const { return zav::qHash(l); }
};
