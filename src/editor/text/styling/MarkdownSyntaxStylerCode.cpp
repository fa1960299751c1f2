/*
 * Keeps the styling of fenced code current without parsing the Markdown again. An edit inside one
 * listing goes through a row of checks in styleEdit; once all of them pass, the tables are moved
 * by the length change, the inserted text gets its attributes, and hanging indents are renewed
 * where lines wrap. settleCodeColours is the second way in: it writes highlight colours that
 * landed later into the storage. Both rely on styled_ and the tables describing the same text as
 * the storage, so they give up when the lengths or revisions disagree.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/BlockLayout.h"
#include "markdown/CodeHighlighter.h"
#include "platform/text/TextView.h"
#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/StyledDiff.h"
#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"
#include "themes/SystemColors.h"

namespace zav {

namespace {

// Both comparisons are strict, so a range that merely touches the edit does not overlap it. For an
// insertion at 5 (start and oldEnd both 5), the range 2..8 overlaps, while 2..5 and 5..8 do not.
bool overlaps(TextRange r, qsizetype start, qsizetype oldEnd) { return r.location < oldEnd && r.end() > start; }
// Here the edges count as inside: the range 5..8 contains an insertion at 5 and one at 8, though
// neither overlaps it.
bool contains(TextRange r, qsizetype start, qsizetype oldEnd) { return start >= r.location && oldEnd <= r.end(); }

// The lines touching [start, end) (the line holding `start` for an empty range).
template <typename Text>
TextRange linesOf(qsizetype start, qsizetype end, const Text& text)
{
    // The clamping below uses size - 1, which would be -1 for an empty text.
    if (text.size() == 0)
        return {0, 0};
    // A start at the very end of the text is clamped to the last character, so it resolves to the
    // last line.
    const qsizetype first = lineRangeIn(text, std::min(start, text.size() - 1)).location;
    // The end is exclusive, so the last character touched is end - 1. For an empty range that
    // would fall before start, hence the max.
    const qsizetype last = lineRangeIn(text, std::min(std::max(start, end - 1), text.size() - 1)).end();
    return {first, std::max(last, first) - first};
}

// Counts decimal digits by repeated division: 0 and 9 give 1, 10 gives 2, 999 gives 3, 1000 gives
// 4. styleEdit compares the counts before and after an edit, with a floor of three, so growing
// from 999 to 1000 lines is the first step that needs a wider gutter.
int digits(std::size_t count)
{
    int n = 1;
    while (count >= 10) {
        count /= 10;
        ++n;
    }
    return n;
}

// A range that contains the edit grows with it, one behind it moves, one before it stays; one
// the edit cuts across gives nothing.
std::optional<TextRange> shifted(TextRange r, qsizetype start, qsizetype oldEnd, qsizetype delta)
{
    // This test has to come first. An insertion at the start of a range also satisfies the next
    // condition, and would then move the range instead of growing it: 5..8 with two characters
    // inserted at 5 becomes 5..10, not 7..10.
    if (contains(r, start, oldEnd))
        return TextRange{r.location, r.length + delta};
    if (r.location >= oldEnd)
        return TextRange{r.location + delta, r.length};
    if (r.end() <= start)
        return r;
    return std::nullopt;
}

// All or nothing: a single range the edit cuts across voids the whole list, so a caller never gets
// a partly moved table.
std::optional<std::vector<TextRange>> shiftedRanges(const std::vector<TextRange>& ranges, qsizetype start,
    qsizetype oldEnd, qsizetype delta)
{
    std::vector<TextRange> result;
    result.reserve(ranges.size());
    for (const TextRange& r : ranges) {
        const auto moved = shifted(r, start, oldEnd, delta);
        if (!moved)
            return std::nullopt;
        result.push_back(*moved);
    }
    return result;
}

// The rangeOf callback picks the range out of each entry, so tables of different types share one
// test. Entries that only touch the edit do not count.
template <typename T, typename RangeOf>
bool anyOverlaps(const std::vector<T>& items, RangeOf rangeOf, qsizetype start, qsizetype oldEnd)
{
    return std::any_of(items.begin(), items.end(), [&](const T& item) { return overlaps(rangeOf(item), start, oldEnd); });
}

} // namespace

// The replaced text is [start, oldEnd) in the old text and [start, newEnd) in the new one. False
// means the edit was not taken, and each such return comes before the styler's tables or the
// storage are written. From the first table change on, the function no longer refuses.
bool MarkdownSyntaxStyler::styleEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view,
    const QString& text, EditorMode mode, qsizetype caret, std::optional<qint64> revision)
{
    const qsizetype delta = newEnd - oldEnd;
    TextStorage& storage = view.textStorage();
    // This path does not move unstyled_, so ranges waiting there would end up pointing at the
    // wrong text.
    if (!unstyled_.empty())
        return false;
    QString holder;
    const std::optional<TextBeforeEdit> styled = styled_.readThrough(text, holder);
    if (!styled)
        return false;
    const TextBeforeEdit& old = *styled;
    // Old text, new text and storage must agree on the edit before an offset is used. Replacing
    // 4..6 with five characters gives newEnd 9 and a delta of 3, so the new text must be exactly
    // three longer and the storage must already have that length.
    if (text.size() - old.size() != delta || start < 0 || oldEnd < start || newEnd < start || oldEnd > old.size()
        || newEnd > text.size() || storage.length() != text.size())
        return false;

    const std::size_t index = IncrementalStyling::firstBlockEndingAtOrAfter(oldEnd, context_.blocks);
    // The test for an empty list stays in front, since without blocks there is nothing to index.
    if (context_.blocks.empty() || !contains(context_.blocks[index], start, oldEnd))
        return false;
    // The block offsets still belong to the old text here, so the fence is looked up in the old
    // text too.
    const auto code = fencedCode(context_.blocks[index], old);
    // A block without a language is turned away because the colour update further down needs one.
    if (!code || !code->language || *code->language == QStringLiteral("mermaid"))
        return false;
    const TextRange content = code->content;
    // The last condition keeps at least one character of content: deleting all of it makes
    // content.length + delta zero, and the edit is refused.
    if (content.length < minimumCodeEditLength || !contains(content, start, oldEnd) || content.length + delta < 1)
        return false;
    // Text typed at the content's very start took the fence line's paragraph style, and the
    // storage's paragraph fix has already spread it over the first code line: only a restyle
    // knows the line's own style.
    if (start == content.location && newEnd > start)
        return false;

    PerfInterval interval(QStringLiteral("edit in code"));
    // Whole lines are looked at, not just the changed characters, because a fence can arise from
    // what was already there: one backtick typed after two makes three, though the inserted text
    // holds only one. The old lines are checked as well, for a marker the edit may have broken.
    const TextRange oldLines = linesOf(start, oldEnd, old);
    const TextRange newLines = linesOf(start, newEnd, text);
    QString scratch;
    for (const QStringView stretch : {old.sliced(oldLines.location, oldLines.length, scratch),
             QStringView(text).sliced(newLines.location, newLines.length)}) {
        if (stretch.contains(QStringLiteral("```")) || stretch.contains(QStringLiteral("~~~")))
            return false;
    }
    const QString inserted = text.mid(start, newEnd - start);
    QString replacedScratch;
    // The line offsets below are counted from line feeds alone, so a carriage return coming or
    // going could change the lines without being counted.
    if (old.sliced(start, oldEnd - start, replacedScratch).contains(u'\r') || inserted.contains(u'\r'))
        return false;

    // The entries of these tables are carried over by moving them, which is only right if the edit
    // leaves their own text alone. Code ranges, blocks and decorations are missing here because
    // they may contain the edit; they are handled next.
    if (anyOverlaps(syntaxElements_, [](const SyntaxElement& e) { return e.elementRange; }, start, oldEnd)
        || anyOverlaps(blockPreviews_, [](const BlockPreview& p) { return p.blockRange; }, start, oldEnd)
        || anyOverlaps(headings_, [](const OutlineItem& h) { return h.range; }, start, oldEnd)
        || anyOverlaps(wikiLinks_, [](const WikiLink& w) { return w.range; }, start, oldEnd)
        || anyOverlaps(proseRanges_, [](TextRange r) { return r; }, start, oldEnd)
        || anyOverlaps(paragraphRanges_, [](TextRange r) { return r; }, start, oldEnd)
        || anyOverlaps(context_.blockMath, [](TextRange r) { return r; }, start, oldEnd))
        return false;

    // The moved lists are built as copies, so the members still hold the old offsets if a later
    // check refuses the edit.
    const auto shiftedCode = shiftedRanges(codeRanges_, start, oldEnd, delta);
    const auto shiftedBlocks = shiftedRanges(context_.blocks, start, oldEnd, delta);
    if (!shiftedCode || !shiftedBlocks)
        return false;
    std::vector<BlockDecoration> decorations;
    decorations.reserve(blockDecorations_.size());
    for (const BlockDecoration& decoration : blockDecorations_) {
        if (contains(decoration.range, start, oldEnd)) {
            const auto* chrome = std::get_if<CodeBlockChrome>(&decoration.kind);
            // A decoration around the edit has to be the code chrome of this very block. Anything
            // else that contains it ends the fast path.
            if (!chrome || decoration.range != code->block)
                return false;
            BlockDecoration grown = decoration;
            // Line offsets count from the block's start, which the edit inside it leaves in place.
            const qsizetype base = decoration.range.location;
            // The list is rebuilt in ascending order from three parts: offsets up to the edit, one
            // after each inserted line feed, and later ones moved by delta. With base 100, offsets
            // 6, 10 and 20, and "a\nb" inserted at 112, the result is 6, 10, 14, 23. Old offsets
            // after start and up to oldEnd drop out, as their line feeds were replaced. Clearing
            // is harmless because chrome still points into the old decoration.
            auto& offsets = std::get<CodeBlockChrome>(grown.kind).contentLineOffsets;
            offsets.clear();
            for (qsizetype o : chrome->contentLineOffsets)
                if (base + o <= start)
                    offsets.push_back(o);
            for (qsizetype i = 0; i < inserted.size(); ++i)
                if (inserted[i] == u'\n')
                    offsets.push_back(start + i + 1 - base);
            for (qsizetype o : chrome->contentLineOffsets)
                if (base + o > oldEnd)
                    offsets.push_back(o + delta);
            // The gutter is as wide as the line count's digits (at least three).
            if (chrome->gutterWidth > 0
                && std::max(digits(chrome->contentLineOffsets.size()), 3) != std::max(digits(offsets.size()), 3))
                return false;
            grown.range.length += delta;
            decorations.push_back(std::move(grown));
        } else if (decoration.range.location >= oldEnd) {
            // Decorations behind the edit keep their shape and only move.
            decorations.push_back(IncrementalStyling::shiftDecoration(decoration, delta));
        } else if (decoration.range.end() <= start) {
            decorations.push_back(decoration);
        } else {
            return false;
        }
    }
    const TextRange newBlock{code->block.location, code->block.length + delta};
    // Preview needs the listing's own decoration, grown to the new length; if none has that range,
    // the edit is refused. Source mode goes on without one.
    if (mode == EditorMode::preview
        && std::none_of(decorations.begin(), decorations.end(),
            [&](const BlockDecoration& d) { return d.range == newBlock; }))
        return false;

    const QString themeName = CodeHighlighter::themeName(theme);
    // The colours work with offsets inside the content: for content at 106 and an insertion at
    // 112, the edit is at 6 with 0 characters removed. This is the last step that can refuse,
    // which is why it comes before the tables change.
    if (!codeColours_->update(content.location, content.length, lastStyledRevision_,
            [&] {
                QString piece;
                return old.sliced(content.location, content.length, piece).toString();
            }, start - content.location, oldEnd - start,
            inserted, *code->language, themeName, revision))
        return false;
    // The storage now shows the live colours of this code; a full pass of the same text must
    // find the same ones, not an older highlight of equal code (typing something and undoing it).
    LiveCodeColours::rememberAll();

    // Must run before the splices: it searches syntaxElements_ by their old positions and returns
    // ranges in the new text.
    const std::vector<TextRange> reveal = changedRevealRanges(start, oldEnd, newEnd, caret);
    // Entries behind the edit move; nothing overlaps it (checked above).
    syntaxElements_ = IncrementalStyling::spliceSyntaxElements(syntaxElements_, {}, oldEnd, oldEnd, newEnd);
    // With nothing to insert and the empty stretch oldEnd..oldEnd to replace, each of these
    // splices comes down to a move by newEnd - oldEnd.
    blockPreviews_ = IncrementalStyling::spliceBlockPreviews(blockPreviews_, {}, oldEnd, oldEnd, newEnd);
    headings_ = IncrementalStyling::spliceHeadings(headings_, {}, oldEnd, oldEnd, newEnd);
    wikiLinks_ = IncrementalStyling::spliceWikiLinks(wikiLinks_, {}, oldEnd, oldEnd, newEnd);
    proseRanges_ = IncrementalStyling::spliceRanges(proseRanges_, {}, oldEnd, oldEnd, newEnd);
    paragraphRanges_ = IncrementalStyling::spliceRanges(paragraphRanges_, {}, oldEnd, oldEnd, newEnd);
    context_.blockMath = IncrementalStyling::spliceRanges(context_.blockMath, {}, oldEnd, oldEnd, newEnd);
    codeRanges_ = std::move(*shiftedCode);
    context_.blocks = std::move(*shiftedBlocks);
    blockDecorations_ = std::move(decorations);
    // The tables were replaced as a whole, not through recorded splices, so the logs start again
    // from the new sizes.
    restartSpliceLogs();

    // A pure deletion brings no new text, so there are no attributes to set.
    if (newEnd > start) {
        // Inserted code takes the attributes of the character before it, which the earlier checks
        // place inside the content.
        const TextAttributes neighbour = storage.attributes(start > content.location ? start - 1 : newEnd);
        TextRange run;
        const TextAttributes current = storage.attributes(start, &run);
        // Reading the attributes at start says nothing about the rest of the insertion, so the run
        // must also reach newEnd before the write can be skipped.
        const bool insertedMatches = current == neighbour && run.location <= start && run.end() >= newEnd;
        // Text that begins a line gave the line its own paragraph style when the storage fixed
        // it; every code line shares the style of the line before (hanging indents aside).
        std::optional<TextRange> startedLines;
        // Reading start - 1 is within bounds, because an insertion at the content's first
        // character was refused above.
        if (text[start - 1] == u'\n' && neighbour.paragraphStyle) {
            // Reaches from the insertion to the end of the line holding its last character, so the
            // old text behind the insertion on that line gets the style too.
            const TextRange lines{start, BlockLayout::lineRange(newEnd - 1, text).end() - start};
            TextRange styled;
            const QVariant style = storage.attribute(AttributeName::paragraphStyle, start, &styled);
            if (style != QVariant::fromValue(*neighbour.paragraphStyle) || styled.end() < lines.end())
                startedLines = lines;
        }
        if (!insertedMatches || startedLines) {
            storage.beginEditing();
            try {
                // The paragraph style goes over the full lines first; the inserted characters then
                // get the neighbour's complete set, which includes the same style.
                if (startedLines)
                    storage.addAttribute(*startedLines, AttributeName::paragraphStyle,
                        QVariant::fromValue(*neighbour.paragraphStyle));
                storage.setAttributes({start, newEnd - start}, neighbour);
            } catch (...) {
                // The editing session is closed on failure too, so that each beginEditing has its
                // endEditing.
                storage.endEditing();
                throw;
            }
            storage.endEditing();
        }
        // What is typed next then starts with the attributes of code.
        view.setTypingAttributes(neighbour);
    }
    if (mode == EditorMode::source || codeOptions.wrap) {
        // The content's length is given as it is after the edit. A deletion passes a length of 0
        // and still renews the line it happened on, whose leading blanks may have changed.
        applyHangingIndents(start, newEnd - start, text, content.location, content.length + delta, view);
        // Read again, since the indents may have given the last inserted character another
        // paragraph style.
        if (newEnd > start)
            view.setTypingAttributes(storage.attributes(newEnd - 1));
    }

    finishEditPath(text, view, start, oldEnd, newEnd, revision, caret);
    ++codeEdits_;
    // False means a full pass has already restyled everything, so neither the flag nor the
    // comparison applies. The edit counts as handled either way.
    if (restyleRevealRanges(reveal, {}, text, mode, caret, view, revision)) {
        lastApplyStayedInCode_ = true;
        verifyAgainstFullPass(text, mode, caret, view, revision);
    }
    return true;
}

// Indents the wrapped part of each touched code line to the width of its leading blanks plus the
// first line's indent. New styles are collected first and written in one editing session, so lines
// that are already right cause no storage edit.
void MarkdownSyntaxStyler::applyHangingIndents(qsizetype start, qsizetype length, const QString& text,
    qsizetype contentStart, qsizetype contentLength, TextView& view)
{
    TextStorage& storage = view.textStorage();
    const qsizetype contentEnd = std::min(contentStart + contentLength, text.size());
    const qsizetype from = std::max(start, contentStart);
    const qsizetype to = std::min(start + length, contentEnd);
    // Equal bounds are let through on purpose: after a deletion at 50, from and to are both 50,
    // and the line there still needs its indent.
    if (from > to || from >= contentEnd)
        return;
    std::vector<std::pair<TextRange, ParagraphStyle>> recorded;
    qsizetype position = BlockLayout::lineRange(from, text).location;
    // A line starting exactly at `to` is included. When the insertion ends in a line feed, the
    // rest of the old line begins there and needs an indent of its own.
    while (position < contentEnd && position <= to) {
        const TextRange line = BlockLayout::lineRange(position, text);
        const TextAttributes attributes = storage.attributes(line.location);
        if (attributes.paragraphStyle && attributes.font) {
            const QFont& font = *attributes.font;
            const QStringView lineText = QStringView(text).sliced(line.location, line.length);
            qsizetype spaces = 0;
            bool tabFirst = false;
            for (const QChar c : lineText) {
                if (c != u' ') {
                    tabFirst = c == u'\t';
                    break;
                }
                ++spaces;
            }
            // Spaces can be multiplied: four spaces 7 wide with a first line indent of 10 give a
            // head indent of 38. If a tab is the first character that is not a space, the blanks
            // are measured instead.
            const double width
                = tabFirst ? leadingWhitespaceWidth(line, text, font) : spaces * MarkdownStyler::spaceWidth(font);
            const ParagraphStyle& style = *attributes.paragraphStyle;
            const double headIndent = width + style.firstLineHeadIndent;
            TextRange covered;
            storage.attribute(AttributeName::paragraphStyle, line.location, &covered);
            // An equal indent is not enough, as the style was read at the line's first character;
            // its run must also cover the whole line.
            if (style.headIndent != headIndent || covered.location > line.location || covered.end() < line.end()) {
                ParagraphStyle updated = style;
                updated.headIndent = headIndent;
                recorded.emplace_back(line, updated);
            }
        }
        // A line range that does not get past the current position would keep the loop here
        // forever.
        if (line.end() <= position)
            break;
        position = line.end();
    }
    if (recorded.empty())
        return;
    storage.beginEditing();
    try {
        for (const auto& [line, style] : recorded)
            storage.addAttribute(line, AttributeName::paragraphStyle, QVariant::fromValue(style));
    } catch (...) {
        storage.endEditing();
        throw;
    }
    storage.endEditing();
}

// Puts finished highlight colours into the storage for code blocks whose text still matches them.
// Only stretches with a different colour are written, and with none the storage is left alone.
void MarkdownSyntaxStyler::settleCodeColours(TextView& view, std::optional<qint64> revision)
{
    assertMainActor("MarkdownSyntaxStyler::settleCodeColours");
    TextStorage& storage = view.textStorage();
    // During a pass, a composition, a waiting edit or an unfinished catch-up, the tables and the
    // storage may not describe the same text.
    if (isApplying_ || view.hasMarkedText() || pendingEdit || !unstyled_.empty())
        return;
    if (storage.length() != styled_.size() || (revision && lastStyledRevision_ && *revision != *lastStyledRevision_))
        return;
    const std::vector<const LiveCodeColours::Block*> landed = codeColours_->landedColours();
    if (landed.empty())
        return;
    DeferringHighlights deferring(*this);
    // While this is set, selectionDidChange and another call of this function return early.
    FlagScope applying(isApplying_, true);
    PerfInterval interval(QStringLiteral("settle code colours"));
    const QString themeName = CodeHighlighter::themeName(theme);
    const QColor plain
        = Theme::color(theme.colors.text).value_or(SystemColors::text().resolved(theme.drawingAppearance()));
    const std::optional<QString> whole = styled_.whole();
    if (!whole)
        return;
    const QString& text = *whole;

    struct Settled {
        TextRange range;
        QColor colour;
        bool dimmed; // focus mode's stash goes with the colour it kept
    };
    std::vector<Settled> recorded;
    for (const LiveCodeColours::Block* block : landed) {
        if (block->themeName != themeName)
            continue;
        const AttributedString& colours = block->colours;
        // The search does not stop at the first match, so equal code in several blocks of the same
        // language is coloured in each.
        for (const TextRange& topLevel : context_.blocks) {
            // A cheap test before the fence is looked up: the fence line makes a block longer than
            // its content, so one no longer than the colours cannot match.
            if (topLevel.length <= colours.length())
                continue;
            const auto code = fencedCode(topLevel, text);
            if (!code || code->content.length != colours.length() || !code->language
                || *code->language != block->language)
                continue;
            const TextRange content = code->content;
            // The same revision at the same location already proves the text equal. Without that
            // proof the content is compared character by character.
            const bool sameRevision = block->revision && lastStyledRevision_ && *block->revision == *lastStyledRevision_
                && block->location == content.location;
            if (!sameRevision && QStringView(text).sliced(content.location, content.length) != colours.string())
                continue;
            colours.enumerateAttribute(AttributeName::foregroundColor, block->fresh,
                [&](const QVariant& value, TextRange run) {
                    const QColor wanted = value.isValid() ? value.value<QColor>() : plain;
                    // Runs are counted from the content's start and become storage offsets here.
                    qsizetype position = content.location + run.location;
                    const qsizetype end = position + run.length;
                    while (position < end) {
                        TextRange current;
                        const TextAttributes stored = storage.attributes(position, &current);
                        // One colour run can span several stored runs, so it is walked piece by
                        // piece. For 120..130 over a stored run 115..124, the first piece stops at
                        // 124. The position + 1 makes every round move forward.
                        const qsizetype stop = std::min(end, std::max(current.end(), position + 1));
                        // A run focus mode dimmed is compared by the colour it keeps aside.
                        const auto stash = stored.custom.find(StyledDiff::focusStashedColorKey);
                        const bool dimmed = stash != stored.custom.end();
                        const std::optional<QColor> own = dimmed ? stash->second.value<QColor>() : stored.color;
                        if (!own || *own != wanted)
                            recorded.push_back({TextRange{position, stop - position}, wanted, dimmed});
                        position = stop;
                    }
                    return true;
                });
        }
    }
    if (recorded.empty())
        return;
    // Writing waits until all blocks have been compared, so the runs read above do not change
    // during the walk.
    storage.beginEditing();
    try {
        for (const Settled& settled : recorded) {
            storage.addAttribute(settled.range, AttributeName::foregroundColor, QVariant::fromValue(settled.colour));
            if (settled.dimmed)
                storage.removeAttribute(settled.range, StyledDiff::focusStashedColorKey);
        }
    } catch (...) {
        storage.endEditing();
        throw;
    }
    storage.endEditing();
    verifyAgainstFullPass(text, lastMode_, lastCursorPosition_, view, lastStyledRevision_);
}

} // namespace zav
