#include "editor/text/styling/MarkdownSyntaxStyler.h"

#include "markdown/CodeHighlighterStartup.h"

#include "platform/MainActor.h"

#include <algorithm>

namespace zav {

namespace {

bool sameMiss(const CodeHighlighter::Miss& a, const CodeHighlighter::Miss& b)
{
    return a.themeName == b.themeName && a.language == b.language && a.code == b.code;
}

// Adds `range` to sorted, separate pending ranges, joining what it touches.
void addPending(std::vector<TextRange>& pending, TextRange range)
{
    std::vector<TextRange> joined;
    joined.reserve(pending.size() + 1);
    bool placed = false;
    for (const TextRange& r : pending) {
        if (r.end() < range.location) {
            joined.push_back(r);
        } else if (range.end() < r.location) {
            if (!placed)
                joined.push_back(range);
            placed = true;
            joined.push_back(r);
        } else {
            const qsizetype from = std::min(r.location, range.location);
            range = {from, std::max(r.end(), range.end()) - from};
        }
    }
    if (!placed)
        joined.push_back(range);
    pending = std::move(joined);
}

} // namespace

MarkdownSyntaxStyler::DeferringHighlights::DeferringHighlights(MarkdownSyntaxStyler& styler)
    : styler_(styler)
    , owns_(styler.defersHighlights && !CodeHighlighter::defersMisses())
{
    if (owns_)
        CodeHighlighter::setDefersMisses(true, deferredHighlightLength);
}

MarkdownSyntaxStyler::DeferringHighlights::~DeferringHighlights()
{
    if (!owns_)
        return;
    CodeHighlighter::setDefersMisses(false);
    styler_.requestMissedHighlights();
}

void MarkdownSyntaxStyler::keepHeldMisses()
{
    for (CodeHighlighter::Miss& miss : CodeHighlighter::takeHeldMisses())
        if (std::none_of(heldHighlights_.begin(), heldHighlights_.end(),
                [&](const CodeHighlighter::Miss& kept) { return sameMiss(kept, miss); }))
            heldHighlights_.push_back(std::move(miss));
}

std::vector<TextRange> MarkdownSyntaxStyler::fencesHoldingHeldCode(TextRange range) const
{
    // The held code is found in the fenced blocks of the styled text only: code typed key by key
    // was asked for at every key ("v", "va", ...), and such pieces occur all over the prose.
    std::vector<TextRange> found;
    const std::optional<QString> whole = styled_.whole();
    if (!whole)
        return found;
    const QStringView text(*whole);
    const auto first = std::partition_point(codeRanges_.begin(), codeRanges_.end(),
        [&](const TextRange& block) { return block.end() <= range.location; });
    for (auto it = first; it != codeRanges_.end() && it->location < range.end(); ++it) {
        const TextRange block = *it;
        if (block.end() > text.size())
            break;
        const QStringView code = text.mid(block.location, block.length);
        // Inline code is kept here too; a fenced block opens with its fence and has lines.
        const QStringView opening = code.trimmed();
        if (opening.isEmpty() || (opening.front() != u'`' && opening.front() != u'~') || !code.contains(u'\n'))
            continue;
        if (std::any_of(heldHighlights_.begin(), heldHighlights_.end(),
                [&](const CodeHighlighter::Miss& miss) { return code.contains(miss.code); }))
            found.push_back(block);
    }
    return found;
}

bool MarkdownSyntaxStyler::holdsUncolouredCodeIn(TextRange range)
{
    assertMainActor("MarkdownSyntaxStyler::holdsUncolouredCodeIn");
    keepHeldMisses();
    return !heldHighlights_.empty() && !fencesHoldingHeldCode(range).empty();
}

bool MarkdownSyntaxStyler::colourHeldCode()
{
    assertMainActor("MarkdownSyntaxStyler::colourHeldCode");
    keepHeldMisses();
    if (CodeHighlighter::isStartHeld() || heldHighlights_.empty())
        return false;
    const std::optional<QString> whole = styled_.whole();
    const std::vector<TextRange> fences = whole ? fencesHoldingHeldCode({0, whole->size()}) : std::vector<TextRange>();
    heldHighlights_.clear();
    if (fences.empty() || context_.blocks.empty())
        return false;
    // Every top-level block holding such a fence (one inside a list or quote included) is styled
    // again by catch-up, as when a background highlight lands; nothing else is.
    bool longBlock = false;
    for (const TextRange& fence : fences) {
        const std::size_t index = IncrementalStyling::firstBlockEndingAtOrAfter(fence.location, context_.blocks);
        const TextRange block = context_.blocks[index];
        if (block.location > fence.location || block.end() < fence.end())
            continue;
        if (unstyled_.empty())
            catchUpAnchor_ = block.location;
        addPending(unstyled_, block);
        longBlock = longBlock || block.length > viewportLimits.chunk;
    }
    if (longBlock && !passTreeIsOfStyledText())
        preparePassTree(*whole);
    if (onHighlightsLanded)
        onHighlightsLanded();
    return true;
}

void MarkdownSyntaxStyler::requestMissedHighlights()
{
    keepHeldMisses();
    for (CodeHighlighter::Miss& miss : CodeHighlighter::takeMisses()) {
        if (std::any_of(requestedHighlights_.begin(), requestedHighlights_.end(),
                [&](const CodeHighlighter::Miss& sent) { return sameMiss(sent, miss); }))
            continue;
        requestedHighlights_.push_back(miss);
        const std::weak_ptr<int> alive = alive_;
        codeColours_->highlightInBackground(miss.themeName, miss.code, miss.language,
            [this, alive, miss](std::optional<AttributedString> colours) {
                if (alive.lock())
                    highlightLanded(miss, std::move(colours));
            });
    }
}

MarkdownSyntaxStyler::UncachedCodeHighlights MarkdownSyntaxStyler::highlightUncachedCode(TextRange stretch,
    const QString& text, std::chrono::nanoseconds deadline, bool mustProgress)
{
    UncachedCodeHighlights done;
    const std::vector<TextRange>& blocks = context_.blocks;
    if (blocks.empty() || stretch.length <= 0)
        return done;
    const QString themeName = CodeHighlighter::themeName(theme);
    for (std::size_t i = IncrementalStyling::firstBlockEndingAtOrAfter(stretch.location, blocks);
         i < blocks.size() && blocks[i].location < stretch.end(); ++i) {
        // Only a block that opens with its fence can hold one: a cheap look before the real one.
        if (blocks[i].location >= text.size() || (text[blocks[i].location] != u'`' && text[blocks[i].location] != u'~'))
            continue;
        const auto code = fencedCode(blocks[i], text);
        if (!code || !code->language || code->content.length <= 0
            || (lastMode_ == EditorMode::preview && *code->language == QStringLiteral("mermaid"))
            || (defersHighlights && code->content.length >= deferredHighlightLength))
            continue;
        const QString content = text.mid(code->content.location, code->content.length);
        const CodeHighlighter::Key key = CodeHighlighter::makeKey(themeName, *code->language, content);
        if (CodeHighlighter::highlightCache().contains(key))
            continue;
        const auto started = clock();
        const double expected = highlightNanosecondsPerUnit_ ? *highlightNanosecondsPerUnit_ * double(content.size()) : 0;
        if ((started >= deadline || expected > double((deadline - started).count()))
            && !(mustProgress && done.highlighted == 0)) {
            done.finished = false;
            return done;
        }
        // A language without a highlighter is answered at once (the answer is remembered) and
        // leaves nothing in the cache: only real highlights count, and only they teach the pace.
        // Such a block must not use up the one highlight a turn is sure of: it is asked again in
        // every turn, and the block after it would be refused in every turn.
        if (!CodeHighlighter::highlightInCache(content, code->language, themeName))
            continue;
        ++done.highlighted;
        const auto took = clock() - started;
        if (took.count() > 0) {
            // Follows a slower highlight at once and a faster one gradually, as the other paces do.
            const double pace = double(took.count()) / double(content.size());
            highlightNanosecondsPerUnit_ = highlightNanosecondsPerUnit_ && pace < *highlightNanosecondsPerUnit_
                ? 0.5 * (*highlightNanosecondsPerUnit_ + pace)
                : pace;
        }
    }
    return done;
}

void MarkdownSyntaxStyler::highlightLanded(const CodeHighlighter::Miss& miss, std::optional<AttributedString> colours)
{
    assertMainActor("MarkdownSyntaxStyler::highlightLanded");
    std::erase_if(requestedHighlights_, [&](const CodeHighlighter::Miss& sent) { return sameMiss(sent, miss); });
    // Without colours the code stays uncoloured, as a pass whose highlighter fails leaves it.
    if (!colours || colours->string() != miss.code)
        return;
    CodeHighlighter::highlightCache().insert(*colours, CodeHighlighter::makeKey(miss.themeName, miss.language, miss.code));
    if (miss.themeName != CodeHighlighter::themeName(theme) || context_.blocks.empty())
        return;
    // Every top-level block holding the code (a fence inside a list or quote included) is
    // styled again by catch-up, which now finds its colours in the cache.
    const std::optional<QString> whole = styled_.whole();
    if (!whole)
        return;
    const QString& text = *whole;
    bool marked = false;
    bool longBlock = false;
    for (qsizetype at = text.indexOf(miss.code); at >= 0; at = text.indexOf(miss.code, at + 1)) {
        const std::size_t index = IncrementalStyling::firstBlockEndingAtOrAfter(at, context_.blocks);
        const TextRange block = context_.blocks[index];
        if (block.location > at || block.end() < at + miss.code.size())
            continue;
        if (unstyled_.empty())
            catchUpAnchor_ = block.location;
        addPending(unstyled_, block);
        marked = true;
        longBlock = longBlock || block.length > viewportLimits.chunk;
        at = block.end() - 1;
    }
    if (!marked)
        return;
    // A long block is styled a stretch at a time from the kept parse.
    if (longBlock && !passTreeIsOfStyledText())
        preparePassTree(text);
    if (onHighlightsLanded)
        onHighlightsLanded();
}

} // namespace zav
