/*
 * Keeps three records in step with the text: stretches waiting to be checked, words marked as
 * misspelled, and one misspelled word held back because the caret is in it. An edit shifts or
 * drops these records, queues the words around it and restarts a timer. Each timeout runs a turn
 * that checks chunks until its time budget is spent, then re-arms itself if text still waits.
 * Marks and waiting stretches must stay sorted, since lookups are binary searches and scans stop
 * early.
 */
#include "platform/text/ContinuousSpelling.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/text/TextView.h"

#include <QAction>
#include <QElapsedTimer>

#include <algorithm>
#include <iterator>

namespace zav {

namespace {

// Longest stretch checked at once, and how far a word is followed past an edit or a cut.
constexpr qsizetype spellingChunkLength = 2048;
constexpr qsizetype spellingWordReach = 128;

// Ends count as touching, so {0, 5} and {5, 3} touch though they share no character. Typing right
// after a marked word therefore drops its mark.
bool spellingTouch(TextRange a, TextRange b) { return a.location <= b.end() && b.location <= a.end(); }


// Moves the ranges behind an edit of [start, oldEnd) by `delta` and drops those that touch it.
bool dropAndShiftMarks(std::vector<TextRange>& ranges, qsizetype start, qsizetype oldEnd, qsizetype delta)
{
    // Finds the first range that ends at or after the edit's start; this needs the ranges sorted
    // and disjoint.
    auto first = std::lower_bound(ranges.begin(), ranges.end(), start,
        [](TextRange r, qsizetype at) { return r.end() < at; });
    auto last = first;
    while (last != ranges.end() && last->location <= oldEnd)
        ++last;
    const bool dropped = first != last;
    // erase() gives the first range behind the edit, so the loop shifts just the ranges whose text
    // moved.
    first = ranges.erase(first, last);
    for (auto it = first; it != ranges.end(); ++it)
        it->location += delta;
    return dropped;
}

} // namespace

ContinuousSpelling::ContinuousSpelling(TextView& view) : view_(view)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { runTurn(); });
    // The exact characters edited, before the storage widens the range over whole paragraphs.
    storageObserver_ = view.textStorage().observeWillProcessEditing([this](const TextStorageEdit& edit) { textEdited(edit); });
    connect(&view, &TextView::selectionChanged, this, [this] { selectionMoved(); });
}

ContinuousSpelling::~ContinuousSpelling() = default;

bool ContinuousSpelling::isChecking() const { return enabled_ && checker_ && checker_->isAvailable(); }

void ContinuousSpelling::setChecker(std::shared_ptr<SpellChecker> checker)
{
    checker_ = std::move(checker);
    recheck();
}

void ContinuousSpelling::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    recheck();
}

void ContinuousSpelling::recheck()
{
    // Kept aside so the areas of the old marks can be repainted once marks_ is empty, also when
    // checking has just been turned off.
    const std::vector<TextRange> gone = std::move(marks_);
    marks_.clear();
    pending_.clear();
    deferred_.reset();
    timer_.stop();
    repaint(gone);
    if (!isChecking())
        return;
    if (const qsizetype length = view_.textStorage().length(); length > 0)
        pending_.push_back({0, length});
    schedule(std::chrono::milliseconds(0));
}

std::optional<TextRange> ContinuousSpelling::markAt(qsizetype location) const
{
    // Finds the first mark ending after the location, the one candidate that can hold it. With a
    // mark {4, 3}, locations 4 to 6 find it and 7 does not.
    auto it = std::upper_bound(marks_.begin(), marks_.end(), location, [](qsizetype at, TextRange r) { return at < r.end(); });
    if (it != marks_.end() && it->location <= location)
        return *it;
    return std::nullopt;
}

void ContinuousSpelling::schedule(std::chrono::milliseconds delay)
{
    // Starting a running timer restarts it, so each further edit puts the check off by the full
    // pause.
    if (isChecking())
        timer_.start(delay);
}

TextRange ContinuousSpelling::wordAround(TextRange range, qsizetype reach) const
{
    const QString& text = view_.string();
    qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    // The limits bound the walk in text without spaces; there the result may end inside a word.
    const qsizetype startLimit = std::max<qsizetype>(0, start - reach);
    const qsizetype endLimit = std::min<qsizetype>(text.size(), end + reach);
    while (start > startLimit && !text[start - 1].isSpace())
        --start;
    while (end < endLimit && !text[end].isSpace())
        ++end;
    return {start, end - start};
}

void ContinuousSpelling::addPending(TextRange range)
{
    if (range.length <= 0)
        return;
    // Ranges that overlap or touch the new one are merged into it, which keeps the list sorted and
    // disjoint: adding {5, 3} to {0, 5} leaves {0, 8}.
    auto first = std::lower_bound(pending_.begin(), pending_.end(), range.location,
        [](TextRange r, qsizetype at) { return r.end() < at; });
    auto last = first;
    qsizetype start = range.location;
    qsizetype end = range.end();
    while (last != pending_.end() && last->location <= end) {
        start = std::min(start, last->location);
        end = std::max(end, last->end());
        ++last;
    }
    first = pending_.erase(first, last);
    pending_.insert(first, TextRange{start, end - start});
}

void ContinuousSpelling::textEdited(const TextStorageEdit& edit)
{
    if (!(edit.mask & EditedCharacters) || !isChecking())
        return;
    const qsizetype start = edit.range.location;
    const qsizetype newEnd = edit.range.end();
    // The edit's range is in the new text. Replacing 2 characters at 10 with 5 gives the range
    // {10, 5} and a change of 3, so the old stretch ended at 15 - 3 = 12.
    const qsizetype oldEnd = newEnd - edit.changeInLength;
    dropAndShiftMarks(marks_, start, oldEnd, edit.changeInLength);
    // What waits keeps waiting, moved with the text; what was replaced is in the word below.
    const auto moved = [&](qsizetype at) { return at < start ? at : at > oldEnd ? at + edit.changeInLength : newEnd; };
    std::vector<TextRange> waiting;
    for (const TextRange& range : pending_) {
        const TextRange now{moved(range.location), moved(range.end()) - moved(range.location)};
        if (now.length > 0)
            waiting.push_back(now);
    }
    pending_ = std::move(waiting);
    if (deferred_) {
        // An edit touching the held-back word makes its range stale; the word is queued again
        // below with its new text.
        if (spellingTouch(*deferred_, {start, oldEnd - start}))
            deferred_.reset();
        else if (deferred_->location > oldEnd)
            deferred_->location += edit.changeInLength;
    }
    // Words cut by the dropped stretches are whole again in what is checked next.
    addPending(wordAround({start, newEnd - start}, spellingWordReach));
    schedule(typingPause);
}

void ContinuousSpelling::selectionMoved()
{
    if (!deferred_ || !isChecking())
        return;
    const TextRange caret = view_.selectedRange();
    // A caret at either end still counts as in the word, while a selection releases it.
    if (caret.length == 0 && deferred_->location <= caret.location && caret.location <= deferred_->end())
        return;
    addPending(*deferred_);
    deferred_.reset();
    // A timer already running is left alone, so moving the caret does not postpone a turn that is
    // due.
    if (!timer_.isActive())
        schedule(typingPause);
}

TextRange ContinuousSpelling::visibleRange() const
{
    TextLayoutManager& layout = view_.layoutManager();
    if (layout.paragraphCount() == 0)
        return {0, 0};
    const double top = view_.documentOffset().y();
    const qsizetype first = layout.paragraphIndexAtY(top);
    const qsizetype last = layout.paragraphIndexAtY(top + view_.viewport()->height());
    const qsizetype start = layout.paragraphRange(std::max<qsizetype>(first, 0)).location;
    const qsizetype end = layout.paragraphRange(std::clamp<qsizetype>(last, first, layout.paragraphCount() - 1)).end();
    return {start, end - start};
}

void ContinuousSpelling::runTurn()
{
    if (!isChecking()) {
        pending_.clear();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const TextRange visible = visibleRange();
    // The reach of half a chunk on both sides keeps this stretch within one chunk. Between two
    // spaces it is empty, and the visible range is tried next.
    const TextRange caretWord = wordAround({view_.selectedRange().location, 0}, spellingChunkLength / 2);
    while (!pending_.empty()) {
        // What the user sees and where they type come first.
        std::optional<TextRange> next;
        for (const TextRange near : {caretWord, visible}) {
            for (const TextRange& waiting : pending_) {
                // The list is sorted, so no later stretch can overlap either.
                if (waiting.location >= near.end())
                    break;
                if (const TextRange both = intersection(waiting, near); both.length > 0) {
                    next = both;
                    break;
                }
            }
            if (next)
                break;
        }
        TextRange chunk = next.value_or(pending_.front());
        if (chunk.length > spellingChunkLength)
            chunk.length = spellingChunkLength;
        // A chunk starts and ends between words.
        chunk = wordAround(chunk, spellingWordReach);
        // Takes the chunk out of pending_, which is what brings this loop to its end.
        check(chunk);
        // Tested after the check, so a turn gets at least one chunk done however small the budget
        // is.
        if (clock.elapsed() >= turnBudget.count())
            break;
    }
    // A zero delay returns to the event loop first, so waiting input can be handled between turns.
    if (!pending_.empty())
        schedule(std::chrono::milliseconds(0));
}

void ContinuousSpelling::check(TextRange chunk)
{
    // Taken out of what waits first: whatever happens below, this stretch is done.
    std::vector<TextRange> rest;
    // A stretch partly covered keeps its ends: waiting {0, 5000} with chunk {2000, 2048} leaves
    // {0, 2000} and {4048, 952}.
    for (const TextRange& waiting : pending_) {
        if (waiting.end() <= chunk.location || waiting.location >= chunk.end()) {
            rest.push_back(waiting);
            continue;
        }
        if (waiting.location < chunk.location)
            rest.push_back({waiting.location, chunk.location - waiting.location});
        if (waiting.end() > chunk.end())
            rest.push_back({chunk.end(), waiting.end() - chunk.end()});
    }
    pending_ = std::move(rest);

    const TextRange caret = view_.selectedRange();
    std::vector<TextRange> found;
    for (const TextRange& word : checker_->misspelledWords(view_.string(), chunk)) {
        if (caret.length == 0 && word.location <= caret.location && caret.location <= word.end()) {
            // Neither marked nor queued; selectionMoved() queues it again once the caret has left.
            deferred_ = word;
            continue;
        }
        if (shouldSetSpellingState && shouldSetSpellingState(1, word) == 0)
            continue;
        found.push_back(word);
    }
    // Only marks that overlap the chunk are replaced; one ending exactly where the chunk starts
    // stays, unlike in dropAndShiftMarks().
    auto first = std::lower_bound(marks_.begin(), marks_.end(), chunk.location,
        [](TextRange r, qsizetype at) { return r.end() <= at; });
    auto last = first;
    while (last != marks_.end() && last->location < chunk.end())
        ++last;
    if (std::equal(first, last, found.begin(), found.end()))
        return;
    std::vector<TextRange> changed(first, last);
    changed.insert(changed.end(), found.begin(), found.end());
    first = marks_.erase(first, last);
    // marks_ stays sorted only if the checker returns its words in text order.
    marks_.insert(first, found.begin(), found.end());
    repaint(changed);
}

void ContinuousSpelling::repaint(const std::vector<TextRange>& words)
{
    // Only the words in view, and the strip under them where the wave is drawn.
    const TextRange visible = visibleRange();
    const QPointF offset = view_.documentOffset();
    for (const TextRange& word : words) {
        if (!spellingTouch(word, visible))
            continue;
        for (const QRectF& segment : view_.layoutManager().textSegments(word))
            view_.viewport()->update(segment.translated(-offset).adjusted(-1, 0, 1, 4).toAlignedRect());
    }
}

void ContinuousSpelling::addFormats(TextRange paragraph, std::vector<QTextLayout::FormatRange>& overlays) const
{
    if (marks_.empty())
        return;
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(Qt::red);
    // Starts at the first mark ending after the paragraph's start, so one reaching in from before
    // is included and cut: for paragraph {100, 50}, mark {95, 10} gives {0, 5}.
    auto it = std::upper_bound(marks_.begin(), marks_.end(), paragraph.location,
        [](qsizetype at, TextRange r) { return at < r.end(); });
    for (; it != marks_.end() && it->location < paragraph.end(); ++it) {
        const TextRange part = intersection(*it, paragraph);
        if (part.length > 0)
            overlays.push_back({int(part.location - paragraph.location), int(part.length), format});
    }
}

QList<QAction*> ContinuousSpelling::menuItems(qsizetype characterIndex)
{
    QList<QAction*> items;
    const std::optional<TextRange> mark = markAt(characterIndex);
    if (!mark || !checker_)
        return items;
    const QString word = view_.string().mid(mark->location, mark->length);
    const TextRange range = *mark;
    for (const QString& suggestion : checker_->suggestions(word)) {
        // The actions have no parent, so whoever takes the list must see to their deletion.
        auto* action = new QAction(suggestion);
        connect(action, &QAction::triggered, this, [this, range, word, suggestion] {
            // The word may have changed since the menu opened.
            if (view_.string().mid(range.location, range.length) != word)
                return;
            // Breaking on both sides keeps the correction from joining the typing before it or
            // after it in one undo step.
            view_.breakUndoCoalescing();
            view_.replaceCharacters(range, AttributedString(suggestion, view_.textStorage().attributes(range.location)),
                TextUndoRecorder::Kind::other, tr("Spelling Correction"));
            view_.breakUndoCoalescing();
        });
        items << action;
    }
    const auto forget = [this, word](void (SpellChecker::*record)(const QString&)) {
        ((*checker_).*record)(word);
        // Every mark of the word goes at once.
        std::vector<TextRange> kept;
        const QString& text = view_.string();
        // The comparison is exact, so forgetting "teh" leaves a mark on "Teh" until that text is
        // checked again.
        for (const TextRange& mark : marks_)
            if (QStringView(text).sliced(mark.location, mark.length) != word)
                kept.push_back(mark);
        std::vector<TextRange> gone;
        // kept is a subset of marks_ in the same order, so comparing locations is enough to find
        // the removed marks.
        std::set_difference(marks_.begin(), marks_.end(), kept.begin(), kept.end(), std::back_inserter(gone),
            [](TextRange a, TextRange b) { return a.location < b.location; });
        marks_ = std::move(kept);
        repaint(gone);
    };
    auto* ignore = new QAction(tr("Ignore Spelling"));
    connect(ignore, &QAction::triggered, this, [forget] { forget(&SpellChecker::ignore); });
    auto* learn = new QAction(tr("Learn Spelling"));
    connect(learn, &QAction::triggered, this, [forget] { forget(&SpellChecker::learn); });
    items << ignore << learn;
    return items;
}

} // namespace zav
