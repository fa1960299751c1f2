#pragma once

#include "platform/syntax/SyntaxNode.h"
#include "themes/AlertType.h"
#include "themes/Theme.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zav {

// The rules the preview page and the rich-text output read Markdown by alike, so a note shows
// the same display math, diagrams, contents marker, alerts and remote images on both roads.
namespace ExportRules {

// What a paragraph stands for.
struct ParagraphForm {
    enum class Kind { inlines, displayMath, contentsMarker };
    Kind kind = Kind::inlines;
    QString latex; // display math: the formula between the "$$" pairs, as written
};

// Display math is a paragraph whose trimmed text starts and ends with "$$" and is longer than 4
// characters; its LaTeX is taken as written (Markdown escapes kept) unless the dollars were
// escaped. The contents marker is a paragraph reading "[TOC]" in any case.
ParagraphForm paragraphForm(const SyntaxNode& paragraph);
// The size display math is typeset at.
double displayMathFontSize(const Theme& theme);

// A code block whose info string's first word, lower-cased, is "mermaid".
bool isMermaid(const SyntaxNode& codeBlock);
// The trimmed, non-blank Mermaid sources of a document in order (duplicates kept).
QStringList mermaidSources(const SyntaxNode& document);
// What a look at a note's text, before it is parsed, says it may need, so the engines can start
// while the note is parsed: a diagram when a line's code fence ("```" or "~~~") has an info
// string starting with "mermaid" in any case, math when the text has "$$" or a pair of dollars
// around text on one line. A hint only:
// it may say yes for a note the parser then finds without either.
struct EngineHints {
    bool mermaid = false;
    bool math = false;
    // How many fences look like Mermaid, for how many diagram pages to start.
    qsizetype mermaidFences = 0;
};
EngineHints engineHints(QStringView text);

// The image sources starting with "http://" or "https://" as written (case-sensitive), in order.
QStringList remoteImageSources(const SyntaxNode& document);

// A block quote read as an alert: its kind and the index of the child paragraph holding the
// "[!kind]" marker (the quote's first paragraph).
struct Alert {
    AlertType kind;
    qsizetype markerChild = 0;
};
std::optional<Alert> alert(const SyntaxNode& blockQuote);

} // namespace ExportRules

} // namespace zav
