/*
 * Sorts the parts of a parsed note by what they become on export, and scans unparsed text for the
 * engines it may need. A paragraph is judged in two steps: a look at its first leaf can rule it
 * out before its whole text is built, and paragraphForm then compares the full text. engineHints
 * works on raw text, while the functions that collect sources or read alerts walk syntax nodes.
 * Nothing is kept between calls, so they may run in any order.
 */
#include "export/ExportRules.h"

#include "export/HTMLExporter.h"

#include "markdown/CodeHighlighter.h"

namespace zav::ExportRules {

namespace {

using Kind = SyntaxNode::Kind;

// Whether a paragraph's plain text may be display math or the contents marker, judged by its
// first leaf: both start with a text run beginning with "$" or "[".
bool mayBeDisplayMathOrMarker(const SyntaxNode& paragraph)
{
    SyntaxNode leaf = paragraph;
    while (leaf.childCount() > 0)
        leaf = leaf.child(0);
    // The loop never moved, so the paragraph has no children and no text to judge.
    if (leaf == paragraph)
        return false;
    // A first leaf of another kind settles nothing here; yes hands the decision to the full
    // comparison in paragraphForm.
    if (leaf.kind() != Kind::text)
        return true;
    const QString text = leaf.string();
    for (const QChar c : text) {
        // Leading space is skipped because paragraphForm trims the text before it compares.
        if (!c.isSpace())
            return c == u'$' || c == u'[';
    }
    return true;
}

bool hasBlockQuoteAncestor(const SyntaxNode& node)
{
    for (auto parent = node.parent(); parent; parent = parent->parent()) {
        if (parent->kind() == Kind::blockQuote)
            return true;
    }
    return false;
}

bool isDisplayMath(const QString& text)
{
    // The length test keeps out "$$$", where the two pairs overlap, and "$$$$", which has nothing
    // between them; "$$x$$" with 5 characters passes.
    return text.size() > 4 && text.startsWith(QLatin1String("$$")) && text.endsWith(QLatin1String("$$"));
}

} // namespace

ParagraphForm paragraphForm(const SyntaxNode& paragraph)
{
    if (!mayBeDisplayMathOrMarker(paragraph))
        return {};
    const QString text = paragraph.plainText().trimmed();
    if (isDisplayMath(text)) {
        // A quoted paragraph over several lines carries "> " prefixes in its source and keeps
        // its plain text instead.
        const QString written = paragraph.sourceText().trimmed();
        // Without source text the plain text has to serve: "$$a+b$$" has 7 characters, so 3 are
        // taken from index 2, giving "a+b".
        if (written.isEmpty())
            return {ParagraphForm::Kind::displayMath, text.mid(2, text.size() - 4)};
        // The dollars must stand in the source too. Written as "\$$x$$" it begins with a
        // backslash, so the paragraph falls through and stays ordinary text.
        if (isDisplayMath(written)) {
            const bool quotedLines = written.contains(QLatin1Char('\n')) && hasBlockQuoteAncestor(paragraph);
            return {ParagraphForm::Kind::displayMath,
                quotedLines ? text.mid(2, text.size() - 4) : written.mid(2, written.size() - 4)};
        }
    }
    if (text.compare(QLatin1String("[TOC]"), Qt::CaseInsensitive) == 0)
        return {ParagraphForm::Kind::contentsMarker, {}};
    return {};
}

double displayMathFontSize(const Theme& theme)
{
    return theme.baseFontSize + 4.0;
}

bool isMermaid(const SyntaxNode& codeBlock)
{
    return CodeHighlighter::language(codeBlock.infoString()) == QLatin1String("mermaid");
}

QStringList mermaidSources(const SyntaxNode& document)
{
    QStringList sources;
    for (const SyntaxNode& node : document.descendants(Kind::codeBlock)) {
        if (!isMermaid(node))
            continue;
        const QString trimmed = node.code().trimmed();
        if (!trimmed.isEmpty())
            sources << trimmed;
    }
    return sources;
}

EngineHints engineHints(QStringView text)
{
    EngineHints hints;
    hints.math = text.contains(QLatin1String("$$")) || HTMLExporter::inlineMathPattern().match(text).hasMatch();
    const QLatin1String mermaid("mermaid");
    for (const QChar fence : {QLatin1Char('`'), QLatin1Char('~')}) {
        const QString opening(3, fence);
        for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at)) {
            // The whole run is stepped over, so a fence of four or more counts once and the next
            // search starts behind it. Line breaks are not skipped below, so a closing fence with
            // "mermaid" on the next line does not count.
            while (at < text.size() && text[at] == fence)
                ++at;
            while (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('\t')))
                ++at;
            if (text.mid(at, mermaid.size()).compare(mermaid, Qt::CaseInsensitive) == 0)
                ++hints.mermaidFences;
        }
    }
    hints.mermaid = hints.mermaidFences > 0;
    return hints;
}

QStringList remoteImageSources(const SyntaxNode& document)
{
    QStringList sources;
    for (const SyntaxNode& node : document.descendants(Kind::image)) {
        const QString source = node.source();
        if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
            sources << source;
    }
    return sources;
}

std::optional<Alert> alert(const SyntaxNode& blockQuote)
{
    const qsizetype count = blockQuote.childCount();
    for (qsizetype i = 0; i < count; ++i) {
        const SyntaxNode child = blockQuote.child(i);
        // Children of other kinds are passed over, so the index can be above 0: a list followed by
        // the marker paragraph gives 1.
        if (child.kind() != Kind::paragraph)
            continue;
        if (const auto kind = AlertTypes::fromMarker(child.plainText().trimmed()))
            return Alert{*kind, i};
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zav::ExportRules
