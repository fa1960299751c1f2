#pragma once

// The editor's Markdown editing commands. Each command is a pure function of the document text
// and a caret or selection (UTF-16 offsets) and answers the edit to apply, or nothing when the
// key or action should take its ordinary course. The line-level fence tests these commands share
// with the styler and the preview live in markdown/MarkdownSource.h.

#include "platform/TextRange.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zav::MarkdownFormatting {

// Replace `range` with `replacement`, then select `selection` (in the changed text's coordinates).
struct Edit {
    QString replacement;
    TextRange range;
    TextRange selection;
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct ListMarker {
    struct Bullet {
        QChar character; // '-', '*' or '+'
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    struct Ordered {
        qint64 number = 0;
        QChar delimiter; // '.' or ')'
        friend bool operator==(const Ordered&, const Ordered&) = default;
    };
    struct Task {
        QChar bullet;
        bool checked = false;
        friend bool operator==(const Task&, const Task&) = default;
    };
    using Kind = std::variant<Bullet, Ordered, Task>;

    Kind kind;
    QString indent;             // the spaces and tabs before the marker, as written
    qsizetype prefixLength = 0; // where the item's text begins (indent, marker, space, box)
    friend bool operator==(const ListMarker&, const ListMarker&) = default;
};

struct Link {
    enum class Kind { inlineLink, image, autolink };
    Kind kind = Kind::inlineLink;
    TextRange range;    // the whole link syntax, an image's "!" included
    TextRange textRange;
    TextRange urlRange; // without surrounding spaces, title and angle brackets
    QString text;
    QString url;
    friend bool operator==(const Link&, const Link&) = default;
};

struct CodeFence {
    TextRange range;        // opening line start to the end of the closing line (or the text)
    TextRange infoRange;    // the rest of the opening line after the fence run, untrimmed
    TextRange contentRange; // the lines between the fences
    QString language;       // first space-separated word of the info string, lower-cased
    friend bool operator==(const CodeFence&, const CodeFence&) = default;
};

enum class PrefixKind { heading, quote, list };

// "## " is a heading prefix, ">" or "> " a quote prefix, anything else a list prefix.
PrefixKind prefixKind(QStringView prefix);

// The openers that Backspace in code deletes together with their closer.
const std::vector<std::pair<QChar, QChar>>& closingPairs();

// ---- list markers and line prefixes

std::optional<ListMarker> listMarker(QStringView lineText);
qsizetype prefixLength(QStringView lineText, PrefixKind kind);
QString nextMarker(const ListMarker::Kind& kind, const QString& indent);

// ---- inline wrapping and links

Edit toggleWrap(const QString& text, TextRange selection, const QString& prefix, const QString& suffix);
// The stretches of `range` that a pair of inline markers can wrap: each paragraph's part of it,
// without the white space and line breaks at its edges. None when it holds only white space.
std::vector<TextRange> wrappableRanges(const QString& text, TextRange range);
// Puts prefix and suffix around each of `pieces` (at least one, in text order) in one edit that
// selects from the first piece to the last, between their markers.
Edit wrapEach(const QString& text, const std::vector<TextRange>& pieces, const QString& prefix, const QString& suffix);
bool hasMarkers(QStringView text, QStringView prefix, QStringView suffix);
bool isWrapped(const QString& text, TextRange selection, const QString& marker);
std::optional<Link> link(const QString& text, qsizetype location);
bool looksLikeURL(QStringView text);
TextRange linkDestination(QStringView line, qsizetype start, qsizetype count);

// ---- line prefixes, headings and tasks

Edit toggleLinePrefix(const QString& text, TextRange selection, const QString& prefix);
QString numberedPrefix(const QString& prefix, qsizetype lineIndex);
bool hasLinePrefix(const QString& text, TextRange selection, const QString& prefix);
std::optional<Edit> adjustHeadingLevel(const QString& text, qsizetype location, qsizetype selectionLength, int delta);
int headingLevel(const QString& text, qsizetype location);
std::optional<Edit> toggleTask(const QString& text, qsizetype location);

struct HeadingNumber {
    TextRange range;
    QString label; // "1", "1.2", "2.0.1"
    friend bool operator==(const HeadingNumber&, const HeadingNumber&) = default;
};
std::vector<HeadingNumber> headingNumbers(const std::vector<std::pair<int, TextRange>>& levelsAndRanges);

// Any list of outline entries with `level` and `range`.
template <typename Headings>
std::vector<HeadingNumber> headingNumbers(const Headings& headings)
{
    std::vector<std::pair<int, TextRange>> levels;
    for (const auto& heading : headings)
        levels.emplace_back(int(heading.level), heading.range);
    return headingNumbers(levels);
}

// ---- Return, Tab and Backspace

std::optional<Edit> continueBlockOnReturn(const QString& text, qsizetype caret, std::optional<TextRange> quoteRange = std::nullopt);
std::optional<Edit> thematicBreakOnReturn(QStringView lineText, qsizetype lineStart, qsizetype caret);
std::optional<Edit> backspaceEmptyQuoteLine(const QString& text, qsizetype caret);
std::optional<Edit> indentListItem(const QString& text, qsizetype caret, int indentSize, bool outdent);
std::optional<Edit> shiftLines(const QString& text, TextRange selection, int indentSize, bool outdent);
std::optional<Edit> codeBackspace(const QString& text, qsizetype caret, int indentSize, bool pairing);
std::optional<Edit> codeNewline(const QString& text, qsizetype caret, int indentSize);
std::optional<Edit> closeFenceOnReturn(const QString& text, qsizetype caret);
std::optional<Edit> skipClosingBracket(const QString& text, qsizetype location, const QString& typed, int indentSize);

// ---- the code fence index

std::vector<CodeFence> codeFences(const QString& text);
std::optional<CodeFence> codeFence(const QString& text, qsizetype location, const std::vector<CodeFence>* fences = nullptr);
bool isInCodeFence(const QString& text, qsizetype location);
// Carries a list through the edit that replaced old [start, oldEnd) with new [start, newEnd);
// nothing when the list cannot be trusted any more and the text must be scanned again.
std::optional<std::vector<CodeFence>> updateCodeFences(const std::vector<CodeFence>& fences, qsizetype start, qsizetype oldEnd,
                                                       qsizetype newEnd, const QString& newText);
// The whole lines an edit touched, [start, oldEnd) of the old text and [start, newEnd) of the
// new, when no fence run lies in them; nothing for a malformed edit or one that may have changed
// a fence line.
struct FenceFreeLines {
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;
};
std::optional<FenceFreeLines> fenceFreeLines(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& newText);
std::optional<std::vector<CodeFence>> shiftCodeFences(const std::vector<CodeFence>& fences, qsizetype linesStart, qsizetype oldLinesEnd,
                                                      qsizetype newLinesEnd);

} // namespace zav::MarkdownFormatting
