#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/BlockLayout.h"
#include "markdown/MarkdownSource.h"
#include "platform/MainActor.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"

#include <QRegularExpression>
#include <QThreadPool>

#include <limits>

namespace zav {

namespace {

bool strictlyInside(qsizetype value, const std::vector<TextRange>& spans)
{
    return std::any_of(spans.begin(), spans.end(),
        [&](const TextRange& span) { return span.location < value && value < span.end(); });
}

// The line starts inside a long paragraph where it may be styled a stretch at a time: those
// that begin one of its inline children (so no link, emphasis or code span crosses them), in a
// paragraph holding nothing the passes over the text could match across a line end (math,
// highlights, escapes, entities, footnotes, wiki links, super- and subscripts, a table of
// contents).
std::vector<qsizetype> paragraphLineEdges(const SyntaxNode& paragraph, TextRange range,
    const MarkdownParser::Tree& tree, const QString& text)
{
    const QStringView body = QStringView(text).mid(range.location, range.length);
    static constexpr std::u16string_view crossing = u"$\\^~&[";
    if (std::any_of(body.begin(), body.end(), [](QChar c) { return crossing.find(c.unicode()) != crossing.npos; })
        || body.contains(u"=="))
        return {};
    if (const auto front = MarkdownSource::frontMatterRange(text); front && front->location < range.end())
        return {};
    std::vector<qsizetype> edges;
    for (qsizetype k = 1; k < paragraph.childCount(); ++k) {
        const auto piece = MarkdownParser::usableRange(paragraph.child(k), tree.sourceMap);
        if (piece && piece->location > range.location && piece->location < range.end()
            && text[piece->location - 1] == u'\n')
            edges.push_back(piece->location);
    }
    return edges;
}

// How much of a piece to write from `start` (a paragraph start) in a slice of about `units`:
// up to the last paragraph start inside it, or, when there is none, the whole paragraph (never
// past `end`). The storage makes each paragraph's style uniform after every write, taking the
// first style it finds in the paragraph: a paragraph written in two slices would get back the
// old style its unwritten part still holds, and a style the new styling drops would stay.
qsizetype sliceOfWholeParagraphs(const QString& text, qsizetype start, qsizetype units, qsizetype end)
{
    if (start + units >= end)
        return end - start;
    const TextRange paragraph = AttributedString::paragraphRange(text, {start + units, 0});
    if (paragraph.location > start)
        return paragraph.location - start;
    return std::min(end, paragraph.end()) - start;
}

bool isPending(qsizetype at, const std::vector<TextRange>& pending)
{
    return std::any_of(pending.begin(), pending.end(),
        [at](const TextRange& r) { return r.location <= at && at < r.end(); });
}

// The display math of a text parsed again while parts of it are styled: where styling is done,
// what it found (a "$$" pair around code is no math to it, while the parse's spans count every
// pair); where it is still pending, the parse's spans, which the pieces styled later replace.
std::vector<TextRange> blockMathAfterParse(const std::vector<TextRange>& styled, std::vector<TextRange> parsed,
    const std::vector<TextRange>& pending)
{
    std::erase_if(parsed, [&](const TextRange& span) { return !isPending(span.location, pending); });
    for (const TextRange& span : styled)
        if (!isPending(span.location, pending))
            parsed.push_back(span);
    std::stable_sort(parsed.begin(), parsed.end(),
        [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    return parsed;
}

} // namespace

void MarkdownSyntaxStyler::releasePassTree()
{
    if (!passTree_)
        return;
    freeRetiredTree();
    retiredTree_ = std::move(passTree_->tree);
    passTree_.reset();
    freeRetiredTree();
}

void MarkdownSyntaxStyler::freeRetiredTree()
{
    // While a chunk of the step still holds the tree, the step's end frees it here again.
    if (retiredTree_ && retiredTree_.use_count() == 1)
        QThreadPool::globalInstance()->start([tree = std::move(retiredTree_)]() mutable { tree.reset(); });
}

TextRange MarkdownSyntaxStyler::viewportRange(const TextView& view, qsizetype textLength, qsizetype caret) const
{
    const TextRange shown = view.layoutManager().viewportRange();
    const bool laidOut = shown.isFound() && shown.length > 0;
    const qsizetype a = laidOut ? shown.location : caret;
    const qsizetype b = laidOut ? shown.end() : caret;
    const qsizetype start = std::max<qsizetype>(0, std::min(textLength, a));
    const qsizetype end = std::min(textLength, std::max(b, start + viewportLimits.minimum));
    return {start, end - start};
}

IncrementalStyling::Context MarkdownSyntaxStyler::preparePassTree(const QString& text)
{
    PassTree kept;
    kept.edition = styled_.edition();
    kept.length = text.size();
    // Not through the parse cache: the cache would keep the parse of a long note (several times
    // the note's size) for good, where catch-up needs it only until the note is styled.
    auto tree = std::make_shared<MarkdownParser::Tree>(MarkdownParser::uncachedTree(text));
    const std::vector<TextRange>& blocks = tree->blocks;
    std::vector<qsizetype> starts;
    if (!blocks.empty()) {
        starts.push_back(0);
        for (std::size_t i = 1; i < blocks.size(); ++i)
            starts.push_back(BlockLayout::lineRange(std::min(blocks[i].location, text.size()), text).location);
    }
    bool increasing = true;
    for (std::size_t i = 1; i < starts.size(); ++i)
        increasing = increasing && starts[i] > starts[i - 1];
    // Chunk indices are the document's child indices: a child without a usable range would
    // shift them.
    if (increasing && static_cast<qsizetype>(blocks.size()) == tree->document.root().childCount()) {
        for (std::size_t i = 0; i < starts.size(); ++i) {
            kept.edges.push_back(starts[i]);
            kept.edgeChild.push_back(qsizetype(i));
            if (blocks[i].length <= viewportLimits.chunk)
                continue;
            const SyntaxNode child = tree->document.root().child(qsizetype(i));
            if (child.kind() == SyntaxNode::Kind::list) {
                // The items of a long list: each item's line start is an edge.
                for (qsizetype k = 1; k < child.childCount(); ++k) {
                    const auto item = MarkdownParser::usableRange(child.child(k), tree->sourceMap);
                    if (!item)
                        continue;
                    const qsizetype at = BlockLayout::lineRange(std::min(item->location, text.size()), text).location;
                    if (at > kept.edges.back() && at < blocks[i].end()) {
                        kept.edges.push_back(at);
                        kept.edgeChild.push_back(qsizetype(i));
                    }
                }
                continue;
            }
            if (child.kind() == SyntaxNode::Kind::paragraph) {
                for (const qsizetype at : paragraphLineEdges(child, blocks[i], *tree, text)) {
                    if (at > kept.edges.back()) {
                        kept.edges.push_back(at);
                        kept.edgeChild.push_back(qsizetype(i));
                    }
                }
                continue;
            }
            // The lines of a long listing: every line start after its opening line is an edge.
            const auto code = fencedCode(blocks[i], text);
            if (!code || code->language == QStringLiteral("mermaid"))
                continue;
            const qsizetype next = i + 1 < starts.size() ? starts[i + 1] : text.size();
            for (qsizetype at = code->content.location; at < next && at <= code->content.end();) {
                if (at > kept.edges.back()) {
                    kept.edges.push_back(at);
                    kept.edgeChild.push_back(qsizetype(i));
                }
                const qsizetype lineEnd = text.indexOf(u'\n', at);
                if (lineEnd < 0)
                    break;
                at = lineEnd + 1;
            }
        }
        kept.starts = std::move(starts);
    }
    if (text.contains(QStringLiteral("$$"))) {
        auto matches = MarkdownSource::displayMathPattern().globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            kept.mathSpans.push_back({match.capturedStart(), match.capturedLength()});
        }
    }
    if (text.contains(QStringLiteral("[TOC]"), Qt::CaseInsensitive)) {
        std::vector<OutlineItem> outline;
        MarkdownParser::collectHeadings(tree->document.root(), *tree, MarkdownSource::frontMatterRange(text), outline);
        kept.tableOfContents = std::move(outline);
    }
    kept.tree = std::move(tree);

    IncrementalStyling::Context prepared;
    prepared.blocks = kept.tree->blocks;
    prepared.blockMath = kept.mathSpans;
    prepared.linkDefinitions = kept.tree->document.linkDefinitions();
    prepared.hasTableOfContents = kept.tableOfContents.has_value();
    releasePassTree();
    passTree_ = std::move(kept);
    return prepared;
}

std::optional<MarkdownSyntaxStyler::TreeChunk> MarkdownSyntaxStyler::treeChunk(TextRange range, const QString& text) const
{
    // The kept parse is of the styled text (or of the text a pass is about to keep): every change
    // of the styled text drops it or prepares another.
    if (!passTree_ || !passTree_->starts || passTree_->edition != styled_.edition() || passTree_->length != text.size())
        return std::nullopt;
    const std::vector<qsizetype>& starts = passTree_->edges;
    const std::vector<qsizetype>& child = passTree_->edgeChild;
    const auto length = text.size();
    if (starts.empty())
        return TreeChunk{passTree_->tree, 0, 0, {0, length, length}};
    const auto lastAtOrBefore = [&](qsizetype value) {
        const auto it = std::upper_bound(starts.begin(), starts.end(), value);
        return it == starts.begin() ? qsizetype{0} : static_cast<qsizetype>(it - starts.begin()) - 1;
    };
    const auto count = static_cast<qsizetype>(starts.size());
    qsizetype lo = lastAtOrBefore(range.location);
    qsizetype hi = lastAtOrBefore(std::max(range.location, range.end() - 1));
    while (lo >= 1 && strictlyInside(starts[lo], passTree_->mathSpans))
        --lo;
    ++hi;
    while (hi < count && strictlyInside(starts[hi], passTree_->mathSpans))
        ++hi;
    const qsizetype end = hi < count ? starts[hi] : length;
    return TreeChunk{passTree_->tree, child[lo], child[hi - 1] + 1, {starts[lo], end, end}};
}

qsizetype MarkdownSyntaxStyler::minimumCatchUpPiece() const
{
    return std::max<qsizetype>(1, viewportLimits.chunk / 16);
}

qsizetype MarkdownSyntaxStyler::catchUpUnitsFitting(std::chrono::nanoseconds time) const
{
    constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();
    if (time.count() <= 0)
        return 0;
    if (!catchUpNanosecondsPerUnit_ || *catchUpNanosecondsPerUnit_ <= 0)
        return unlimited;
    // A margin for pieces slower than the ones measured so far: real notes mix plain prose with
    // code, tables and HTML that cost several times as much per unit.
    constexpr double margin = 0.5;
    const double units = margin * double(time.count()) / *catchUpNanosecondsPerUnit_;
    return units >= double(unlimited) ? unlimited : qsizetype(units);
}

void MarkdownSyntaxStyler::rememberCatchUpPace(qsizetype units, std::chrono::nanoseconds time)
{
    // A piece the clock saw take no time counts as fast: a pace learned from one slow piece
    // must not keep every later turn small.
    if (units <= 0 || time.count() < 0)
        return;
    const double pace = double(time.count()) / double(units);
    // Follows a slower piece at once and a faster one gradually: a turn overrunning its budget
    // is what must not happen, one styling a little less than it could is harmless.
    catchUpNanosecondsPerUnit_ = catchUpNanosecondsPerUnit_ && pace < *catchUpNanosecondsPerUnit_
        ? 0.5 * (*catchUpNanosecondsPerUnit_ + pace)
        : pace;
}

TextRange MarkdownSyntaxStyler::cutToLength(TextRange range, qsizetype length) const
{
    if (range.length <= length)
        return range;
    // Cut at the end the range is styled from: forward ranges keep their start, the backward
    // pass (before the anchor) keeps its end.
    if (range.location >= catchUpAnchor_)
        return {range.location, length};
    return {range.end() - length, length};
}

TextRange MarkdownSyntaxStyler::nextUnstyledRange() const
{
    for (const TextRange& range : unstyled_)
        if (range.location >= catchUpAnchor_)
            return {range.location, std::min(range.length, viewportLimits.chunk)};
    if (unstyled_.empty())
        return {0, 0};
    const TextRange& last = unstyled_.back();
    const qsizetype length = std::min(last.length, viewportLimits.chunk);
    return {last.end() - length, length};
}

bool MarkdownSyntaxStyler::styleViewport(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision, bool keepTables)
{
    if (text.size() < viewportLimits.threshold)
        return false;
    PerfInterval interval(QStringLiteral("style viewport"));
    const IncrementalStyling::Context prepared = preparePassTree(text);
    const TextRange shown = viewportRange(view, text.size(), caret);
    const std::optional<TreeChunk> chunk = treeChunk(shown, text);
    std::optional<IncrementalStyling::Region> stretch;
    if (chunk)
        stretch = chunk->region;
    else
        stretch = IncrementalStyling::region(shown.location, shown.end(), shown.end(), text, text, prepared,
            IncrementalStyling::RegionForm::range);
    if (!stretch) {
        releasePassTree();
        return false;
    }
    if (!keepTables) {
        syntaxElements_.clear();
        longestElement_ = 0;
        blockPreviews_.clear();
        headings_.clear();
        blockDecorations_.clear();
        restartSpliceLogs();
        wikiLinks_.clear();
        proseRanges_.clear();
        paragraphRanges_.clear();
        codeRanges_.clear();
    }
    catchUpRewrites_ = rememberStyledInputs(text, view, mode, caret, revision);
    passTree_->edition = styled_.edition();
    context_ = prepared;
    pendingEdit.reset();
    pendingRevision.reset();
    tracksEdits_ = true;
    unstyled_ = {TextRange{0, text.size()}};
    pieceInWriting_.reset();
    catchUpAnchor_ = stretch->start;
    const auto started = clock();
    styleBlocks(stretch->start, stretch->oldEnd, stretch->newEnd, text, mode, caret, view, chunk ? &*chunk : nullptr);
    // The visible stretch is styled like any catch-up piece: its pace sizes the first turn's pieces.
    rememberCatchUpPace(stretch->newEnd - stretch->start, clock() - started);
    return true;
}

qsizetype MarkdownSyntaxStyler::writeUnitsFitting(std::chrono::nanoseconds time) const
{
    constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();
    if (!writeNanosecondsPerUnit_ || *writeNanosecondsPerUnit_ <= 0)
        return unlimited;
    const double units = 0.5 * double(std::max<qint64>(0, time.count())) / *writeNanosecondsPerUnit_;
    return units >= double(unlimited) ? unlimited : qsizetype(units);
}

bool MarkdownSyntaxStyler::writePiece(TextView& view, std::chrono::nanoseconds deadline, bool resuming)
{
    PieceInWriting& piece = *pieceInWriting_;
    const qsizetype end = piece.region.newEnd;
    const auto callStart = clock();
    auto sliceStart = callStart;
    piece.lastRead = sliceStart;
    bool first = resuming;
    while (piece.written < end) {
        const qsizetype fits = writeUnitsFitting(deadline - sliceStart);
        // A pace learned long ago cannot stop writing while the clock has not moved at all.
        if (!first && (sliceStart >= deadline || (fits < minimumCatchUpPiece() && sliceStart > callStart)))
            return false;
        first = false;
        // Slices stay short whatever the pace says: writing a stretch that already holds its
        // attributes costs only the comparison, one whose runs all change many times more, so
        // the pace of the slices before says little about the next one.
        const qsizetype slice = std::clamp(fits, minimumCatchUpPiece(), 2 * minimumCatchUpPiece());
        const qsizetype units = sliceOfWholeParagraphs(piece.result.attributedString.string(), piece.written,
            std::min(end - piece.written, slice), end);
        applyToStorage(view, piece.result.attributedString, {piece.written, units}, false, piece.force);
        piece.written += units;
        const auto now = clock();
        const auto took = now - sliceStart;
        piece.lastRead = now;
        // The writing pace follows a slower slice at once and a faster one gradually, as the
        // styling pace does. A slice the clock saw take no time says nothing: a stretch already
        // holding its attributes costs only the comparison, and the next one may be all writes.
        if (took.count() > 0) {
            const double pace = double(took.count()) / double(units);
            writeNanosecondsPerUnit_ = writeNanosecondsPerUnit_ && pace < *writeNanosecondsPerUnit_
                ? 0.5 * (*writeNanosecondsPerUnit_ + pace)
                : pace;
        }
        if (now >= deadline)
            return piece.written >= end;
        sliceStart = now;
    }
    return true;
}

bool MarkdownSyntaxStyler::catchUp(TextView& view, EditorMode mode, std::optional<qint64> revision,
    std::chrono::milliseconds budget)
{
    assertMainActor("MarkdownSyntaxStyler::catchUp");
    if (unstyled_.empty() || isApplying_ || view.hasMarkedText() || pendingEdit || mode != lastMode_
        || (revision && lastStyledRevision_ && *revision != *lastStyledRevision_))
        return false;
    // Chunks are styled from the last styled text: a storage that no longer holds a text of
    // that length was changed without a record, and writing by position would style the wrong
    // characters. `style` has to run first.
    if (view.textStorage().length() != styled_.size())
        return false;
    const std::optional<QString> whole = styled_.whole();
    if (!whole)
        return false;
    DeferringHighlights deferring(*this);
    FlagScope applying(isApplying_, true);
    PerfInterval interval(QStringLiteral("catch up"));
    const QString& text = *whole;
    const qsizetype caret = lastCursorPosition_;
    auto pieceStart = clock();
    const auto deadline = pieceStart + budget;
    bool first = true;
    // Whether the turn got anything done: a turn that did nothing must not tell the caller to
    // schedule the next one as if it had.
    bool progressed = false;
    while (true) {
        if (pieceInWriting_) {
            // A piece styled in an earlier turn (or just now) is written on before anything new.
            const qsizetype writtenBefore = pieceInWriting_->written;
            const bool written = writePiece(view, deadline, first);
            progressed = progressed || pieceInWriting_->written != writtenBefore;
            if (!written) {
                pieceInWriting_->spent += pieceInWriting_->lastRead - pieceStart;
                break;
            }
            PieceInWriting piece = std::move(*pieceInWriting_);
            pieceInWriting_.reset();
            progressed = true;
            const IncrementalStyling::Region& r = piece.region;
            takeIntoTables(piece.result, r.start, r.oldEnd, r.newEnd);
            if (unstyled_.empty()) {
                verifyAgainstFullPass(text, mode, caret, view, lastStyledRevision_);
                break;
            }
            const auto now = clock();
            // The pace of the whole piece: styling, writing (over however many turns) and taking
            // it into the tables.
            rememberCatchUpPace(r.newEnd - r.start, piece.spent + (now - pieceStart));
            first = false;
            if (now >= deadline)
                break;
            pieceStart = now;
            continue;
        }
        // Only as much as the pace of the pieces before says fits in what is left of the budget;
        // the first piece of a turn always runs, so every turn makes progress.
        const auto left = deadline - pieceStart;
        const qsizetype fits = catchUpUnitsFitting(left);
        if (!first && fits < minimumCatchUpPiece())
            break;
        const TextRange next = cutToLength(nextUnstyledRange(), std::max(fits, minimumCatchUpPiece()));
        std::optional<TreeChunk> chunk = treeChunk(next, text);
        std::optional<IncrementalStyling::Region> region;
        if (chunk)
            region = chunk->region;
        else
            region = IncrementalStyling::region(next.location, next.end(), next.end(), text, text, context_,
                IncrementalStyling::RegionForm::range);
        if (!region) {
            progressed = true; // a parse of the text, or a full pass
            if (!passTreeIsOfStyledText()) {
                PerfInterval parse(QStringLiteral("parse pass"));
                IncrementalStyling::Context prepared = preparePassTree(text);
                prepared.blockMath = blockMathAfterParse(context_.blockMath, std::move(prepared.blockMath), unstyled_);
                context_ = std::move(prepared);
                if (treeChunk(next, text))
                    break; // the next turn goes on with chunks of the new parse
            }
            fallBackToFullPass(view, mode, text, lastStyledRevision_);
            break;
        }
        // Whole blocks may make the stretch longer than the piece asked for.
        const qsizetype units = region->newEnd - region->start;
        if (!first && units > catchUpUnitsFitting(left))
            break;
        const TextRange stretch{region->start, units};
        // The stretch's code the highlight cache lacks goes first, a block at a time; the
        // stretch is styled once its colours are all there, timed without the highlights.
        const UncachedCodeHighlights highlights = highlightUncachedCode(stretch, text, deadline, first);
        progressed = progressed || highlights.highlighted > 0;
        if (!highlights.finished)
            break;
        if (highlights.highlighted > 0) {
            pieceStart = clock();
            if (units > catchUpUnitsFitting(deadline - pieceStart))
                break;
        }
        first = false;
        progressed = true;
        pieceInWriting_ = PieceInWriting{styleStretch(stretch, text, mode, caret, chunk ? &*chunk : nullptr), *region,
            region->start, catchUpRewrites_};
        // The loop writes it (what fits now, the rest in the next turns).
    }
    freeRetiredTree();
    return progressed;
}

} // namespace zav
