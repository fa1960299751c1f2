#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/MarkdownSource.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"

#include <algorithm>

namespace zav {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return c.unicode() < 128 && c.isLetterOrNumber();
}

bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// A character of a word the letter may join: no inline construct can begin, end or change its
// meaning at a letter or digit, and a backtick run keeps its length as long as no letter goes
// between two of its backticks (the neighbours are checked apart).
bool isWordCharacter(QChar c) { return isAsciiLetterOrDigit(c) || c == u'`'; }

// The word (the characters up to the nearest blank or line end on each side) around `at` holds
// only word characters. Such a word is no entity, autolink, address, escape, footnote, script or
// part of a tag's punctuation, the constructs whose meaning depends on the letters inside them.
bool wordIsPlain(QStringView text, qsizetype at)
{
    for (qsizetype i = at - 1; i >= 0 && !isBlank(text[i]) && !isLineEnd(text[i]); --i)
        if (!isWordCharacter(text[i]))
            return false;
    for (qsizetype i = at + 1; i < text.size() && !isBlank(text[i]) && !isLineEnd(text[i]); ++i)
        if (!isWordCharacter(text[i]))
            return false;
    return true;
}

// The first character of the line holding `at` that is no blank is a letter, before `at`: the
// line then opens no block (every block marker is punctuation, a digit or indentation), with the
// letter typed or without it.
bool lineOpensWithLetterBefore(QStringView text, qsizetype at)
{
    qsizetype first = -1;
    for (qsizetype i = at - 1; i >= 0 && !isLineEnd(text[i]); --i)
        if (!isBlank(text[i]))
            first = i;
    return first >= 0 && text[first].isLetter();
}

// A range holding the character before the typed one takes the typed one in; one from it on
// moves past it.
void shiftAround(std::vector<TextRange>& ranges, qsizetype at)
{
    for (TextRange& r : ranges) {
        if (r.location >= at)
            ++r.location;
        else if (r.end() >= at)
            ++r.length;
    }
}

} // namespace

bool MarkdownSyntaxStyler::styleProseEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view,
    const QString& text, EditorMode mode, qsizetype caret, std::optional<qint64> revision)
{
    TextStorage& storage = view.textStorage();
    if (!unstyled_.empty() || oldEnd != start || newEnd != start + 1 || start < 1 || newEnd > text.size()
        || storage.length() != text.size() || context_.linkDefinitions)
        return false;
    QString holder;
    const std::optional<TextBeforeEdit> old = styled_.readThrough(text, holder);
    if (!old || old->size() + 1 != text.size())
        return false;

    // What is typed, and what it is typed between: a letter or digit after one.
    const QStringView all(text);
    if (!isAsciiLetterOrDigit(text[start]) || !isAsciiLetterOrDigit(text[start - 1]))
        return false;
    if (newEnd < text.size()) {
        const QChar next = text[newEnd];
        if (!isWordCharacter(next) && !isBlank(next) && !isLineEnd(next))
            return false;
    }

    // A long top-level paragraph that holds the letter's line, past any front matter.
    const std::size_t index = IncrementalStyling::firstBlockEndingAtOrAfter(start, context_.blocks);
    if (context_.blocks.empty())
        return false;
    const TextRange block = context_.blocks[index];
    if (block.location >= start || block.end() < start || block.length < minimumProseEditLength)
        return false;
    const auto paragraph = std::lower_bound(paragraphRanges_.begin(), paragraphRanges_.end(), block.location,
        [](const TextRange& r, qsizetype location) { return r.location < location; });
    if (paragraph == paragraphRanges_.end() || *paragraph != block)
        return false;
    if (const auto frontMatter = MarkdownSource::frontMatterRange(all); frontMatter && frontMatter->end() >= start)
        return false;
    if (!lineOpensWithLetterBefore(all, start) || !wordIsPlain(all, start))
        return false;

    // No recorded construct holds the letter before the typed one: the typed one then belongs
    // where that one does, and nothing recorded changes but its place.
    const qsizetype before = start - 1;
    const auto holds = [before](TextRange r) { return r.location <= before && before < r.end(); };
    if (std::any_of(syntaxElements_.begin(), syntaxElements_.end(),
            [&](const SyntaxElement& e) { return holds(e.elementRange); })
        || std::any_of(blockPreviews_.begin(), blockPreviews_.end(),
            [&](const BlockPreview& p) { return holds(p.blockRange); })
        || std::any_of(headings_.begin(), headings_.end(), [&](const OutlineItem& h) { return holds(h.range); })
        || std::any_of(blockDecorations_.begin(), blockDecorations_.end(),
            [&](const BlockDecoration& d) { return holds(d.range); })
        || std::any_of(wikiLinks_.begin(), wikiLinks_.end(), [&](const WikiLink& w) { return holds(w.range); })
        || std::any_of(context_.blockMath.begin(), context_.blockMath.end(), holds))
        return false;
    // A link's letters are its address or its text, and both go into the link it carries; an
    // attachment or a drawn glyph stands for its construct as a whole.
    const TextAttributes neighbour = storage.attributes(before);
    if (neighbour.link || neighbour.attachment || neighbour.glyphInfo)
        return false;
    if (!changedRevealRanges(start, oldEnd, newEnd, caret).empty())
        return false;

    PerfInterval interval(QStringLiteral("edit in prose"));
    using IncrementalStyling::spliceInto;
    spliceInto(syntaxElements_, {}, start, start, newEnd);
    const auto previewsBefore = qsizetype(blockPreviews_.size());
    previewSplices_.record(spliceInto(blockPreviews_, {}, start, start, newEnd), previewsBefore,
        qsizetype(blockPreviews_.size()));
    spliceInto(headings_, {}, start, start, newEnd);
    const auto decorationsBefore = qsizetype(blockDecorations_.size());
    decorationSplices_.record(spliceInto(blockDecorations_, {}, start, start, newEnd), decorationsBefore,
        qsizetype(blockDecorations_.size()));
    spliceInto(wikiLinks_, {}, start, start, newEnd);
    spliceInto(context_.blockMath, {}, start, start, newEnd);
    shiftAround(proseRanges_, start);
    shiftAround(paragraphRanges_, start);
    shiftAround(codeRanges_, start);
    shiftAround(context_.blocks, start);

    TextRange run;
    const TextAttributes current = storage.attributes(start, &run);
    if (current != neighbour || run.location > start || run.end() < newEnd) {
        storage.beginEditing();
        try {
            storage.setAttributes({start, 1}, neighbour);
        } catch (...) {
            storage.endEditing();
            throw;
        }
        storage.endEditing();
    }
    view.setTypingAttributes(neighbour);

    finishEditPath(text, view, start, oldEnd, newEnd, revision, caret);
    ++proseEdits_;
    verifyAgainstFullPass(text, mode, caret, view, revision);
    return true;
}

} // namespace zav
