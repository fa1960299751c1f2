/*
 * Recognises a closed fenced code block and yields its content range and language. Both public
 * overloads lead to one template, so plain text and text read through an edit pass the same
 * checks: the block starts a line with a fence character, and its last non-blank line closes that
 * fence. Any failed check gives nullopt.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/BlockLayout.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"

namespace zav {

namespace {

QStringView withoutBreaks(QStringView line)
{
    while (!line.isEmpty()
        && (line.back() == u'\n' || line.back() == u'\r' || line.back() == QChar(0x85) || line.back() == QChar(0x2028)
            || line.back() == QChar(0x2029)))
        line.chop(1);
    return line;
}

// Read a line at a time, so that an earlier text read through the one now costs its fence lines.
template <typename Text>
std::optional<MarkdownSyntaxStyler::FencedCode> fencedCodeIn(TextRange block, const Text& text)
{
    // A block starting at the very end is refused too, so reading its first character below stays
    // in range.
    if (block.location < 0 || block.length < 0 || block.location >= text.size() || block.end() > text.size())
        return std::nullopt;
    const TextRange openingLine = lineRangeIn(text, block.location);
    if (openingLine.location != block.location)
        return std::nullopt;
    const QChar first = text[block.location];
    if (first != u'`' && first != u'~')
        return std::nullopt;

    // The closing candidate: the last line of the block that is not blank, after the opening line.
    std::optional<TextRange> closingLine;
    // The max keeps an empty block from starting the search before its own location.
    qsizetype position = std::max(block.end() - 1, block.location);
    while (true) {
        const TextRange line = lineRangeIn(text, position);
        // Stopping here keeps the opening fence from closing itself, and position from falling
        // below zero.
        if (line.location <= openingLine.location)
            break;
        QString scratch;
        if (!slicedIn(text, line.location, line.length, scratch).trimmed().isEmpty()) {
            closingLine = line;
            break;
        }
        position = line.location - 1;
    }
    if (!closingLine)
        return std::nullopt;

    // The view may point into this buffer, which must therefore outlive every use of opening.
    QString openingScratch;
    const QStringView opening = slicedIn(text, openingLine.location, openingLine.length, openingScratch).trimmed();
    const auto fence = MarkdownSource::openingFence(opening);
    if (!fence)
        return std::nullopt;
    QString closingScratch;
    const QStringView closing = withoutBreaks(slicedIn(text, closingLine->location, closingLine->length, closingScratch));
    if (!MarkdownSource::isClosingFence(closing, fence->character, fence->runLength))
        return std::nullopt;

    qsizetype runEnd = 0;
    while (runEnd < opening.size() && (opening[runEnd] == u'`' || opening[runEnd] == u'~'))
        ++runEnd;
    const QString info = opening.sliced(runEnd).trimmed().toString();
    MarkdownSyntaxStyler::FencedCode code;
    code.block = block;
    // Content keeps its last line break: "```\na\n```" at 0 gives {4, 2}, and adjacent fence lines
    // give length 0.
    code.content = {openingLine.end(), closingLine->location - openingLine.end()};
    code.language = CodeHighlighter::language(info.isEmpty() ? std::nullopt : std::optional<QString>(info));
    return code;
}

} // namespace

std::optional<MarkdownSyntaxStyler::FencedCode> MarkdownSyntaxStyler::fencedCode(TextRange block, QStringView text)
{
    return fencedCodeIn(block, text);
}

std::optional<MarkdownSyntaxStyler::FencedCode> MarkdownSyntaxStyler::fencedCode(TextRange block,
    const TextBeforeEdit& text)
{
    // Without an edit the current text is read directly.
    if (text.isUnedited())
        return fencedCodeIn(block, text.now);
    return fencedCodeIn(block, text);
}

} // namespace zav
