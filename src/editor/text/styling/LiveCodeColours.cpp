/*
 * Keeps a patched copy of the colours of up to a handful of code blocks and refreshes it from
 * highlight results that arrive later. An edit enters through update(), which patches the copy,
 * logs the edit and restarts a quiet-time timer; the timer sends the whole text, and for long text
 * a piece near the caret first, to the highlighter. Completions only park their result on the
 * block and call onLanded; landedColours() then replays the edits logged since the request and
 * merges the colours in. Completions and timers find their block by serial, never by pointer,
 * because `blocks` can reallocate or drop entries. Finished colours also go to the shared
 * highlight cache.
 */
#include "editor/text/styling/LiveCodeColours.h"

#include "markdown/BackgroundHighlighter.h"
#include "markdown/styler/BlockLayout.h"
#include "markdown/CodeHighlighter.h"
#include "platform/MainActor.h"
#include "platform/highlight/SerialQueue.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <map>

namespace zav {

namespace {

// A function-local static is built on first use, so an instance constructed during static
// initialisation still finds a usable list.
std::vector<LiveCodeColours*>& registry()
{
    static std::vector<LiveCodeColours*> instances;
    return instances;
}

// Quiet-time timers on the main loop: each pending timer is a single-shot tied to a context
// object, and cancelling deletes the context so the shot never fires.
class MainLoopTimers final : public LiveCodeColours::Timers {
public:
    ~MainLoopTimers() override
    {
        // Deleting a context stops its shot. The shots capture `this`, so none may remain pending
        // once this object is gone.
        for (auto& [id, context] : pending_)
            delete context;
    }
    std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const std::uint64_t id = next_++;
        auto* context = new QObject;
        pending_[id] = context;
        // The entry is removed before `work` runs, so `work` can start or cancel timers freely and
        // a late cancel of this id does nothing. The context goes through deleteLater because the
        // shot is still being delivered through it.
        QTimer::singleShot(delay, context, [this, id, work = std::move(work)] {
            if (const auto it = pending_.find(id); it != pending_.end()) {
                it->second->deleteLater();
                pending_.erase(it);
            }
            work();
        });
        return id;
    }
    void cancel(std::uint64_t id) override
    {
        if (const auto it = pending_.find(id); it != pending_.end()) {
            delete it->second;
            pending_.erase(it);
        }
    }

private:
    std::map<std::uint64_t, QObject*> pending_;
    // Ids count up and are not reused, so cancelling an old id cannot hit a newer timer.
    std::uint64_t next_ = 1;
};

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

} // namespace

LiveCodeColours::LiveCodeColours(std::shared_ptr<Timers> timers, Highlight highlight)
    : timers_(timers ? std::move(timers) : std::make_shared<MainLoopTimers>())
    , highlight_(std::move(highlight))
{
    registry().push_back(this);
    // The filler is a static function that walks the registry, so setting it again for each
    // instance changes nothing and it stays valid after this instance is destroyed.
    CodeHighlighter::setCacheFiller(&LiveCodeColours::rememberAll);
}

LiveCodeColours::~LiveCodeColours()
{
    std::erase(registry(), this);
    // The timers object is shared and may outlive this instance, so pending shots are cancelled
    // here. Requests already in flight are not cancelled; their completions check `alive_`
    // instead.
    for (Block& block : blocks)
        if (block.debounce)
            timers_->cancel(*block.debounce);
}

const std::vector<LiveCodeColours*>& LiveCodeColours::liveInstances() { return registry(); }

void LiveCodeColours::rememberAll()
{
    assertMainActor("LiveCodeColours::rememberAll");
    auto& cache = CodeHighlighter::highlightCache();
    for (LiveCodeColours* instance : registry()) {
        for (Block& block : instance->blocks) {
            // The flag is cleared by each edit and each merged window, so repeated calls insert
            // only the blocks whose colours changed since they were last cached.
            if (block.remembered)
                continue;
            block.remembered = true;
            const AttributedString copy = block.colours;
            cache.insert(copy, CodeHighlighter::makeKey(block.themeName, block.language, copy.string()));
        }
    }
}

void LiveCodeColours::applyEdit(TextRange range, const QString& replacement, AttributedString& colours)
{
    const TextRange clamped = clampedRange(range, colours.length());
    if (replacement.isEmpty()) {
        colours.deleteCharacters(clamped);
        return;
    }
    // If the replacement covers the whole text there is no neighbour on either side, and the new
    // text gets default attributes until a highlight lands.
    TextAttributes attributes;
    if (clamped.location > 0)
        attributes = colours.attributes(clamped.location - 1);
    else if (clamped.end() < colours.length())
        attributes = colours.attributes(clamped.end());
    colours.replaceCharacters(clamped, AttributedString(replacement, attributes));
}

LiveCodeColours::Block* LiveCodeColours::findBlock(std::uint64_t serial)
{
    const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.serial == serial; });
    return it == blocks.end() ? nullptr : &*it;
}

bool LiveCodeColours::update(qsizetype location, qsizetype oldLength, std::optional<qint64> oldRevision,
    const std::function<QString()>& oldContent, qsizetype editLocation, qsizetype editLength,
    const QString& replacement, const QString& language, const QString& themeName, std::optional<qint64> newRevision)
{
    assertMainActor("LiveCodeColours::update");
    // Cheap filter first: language, theme and length must match before any text is compared. These
    // pointers hold only while `blocks` is left unchanged, so they are not used after the
    // push_back below.
    std::vector<Block*> candidates;
    for (Block& block : blocks)
        if (block.language == language && block.themeName == themeName && block.colours.length() == oldLength)
            candidates.push_back(&block);

    // Fast path for continued typing: the same place and the revision stored by the previous edit
    // identify the block without building its old content. A missing revision on either side never
    // matches.
    Block* found = nullptr;
    for (Block* block : candidates) {
        if (block->location == location && block->revision && oldRevision && *block->revision == *oldRevision) {
            found = block;
            break;
        }
    }
    // Kept outside the branch so that the cache lookup below reuses the text and oldContent() runs
    // at most once.
    std::optional<QString> old;
    if (!found && !candidates.empty()) {
        old = oldContent();
        for (Block* block : candidates) {
            if (block->colours.string() == *old) {
                found = block;
                break;
            }
        }
    }
    if (!found) {
        if (!old)
            old = oldContent();
        const AttributedString* cached
            = CodeHighlighter::highlightCache().find(CodeHighlighter::makeKey(themeName, language, *old));
        // The text is compared as well as the key, because the edit offsets only make sense on
        // colours that belong to exactly this old content.
        if (!cached || cached->string() != *old)
            return false;
        Block block;
        block.language = language;
        block.themeName = themeName;
        block.colours = *cached;
        block.remembered = true;
        block.serial = nextSerial_++;
        const std::uint64_t serial = block.serial;
        blocks.push_back(std::move(block));
        // The fifth block pushes out the one created first, even if it was edited recently, since
        // edits do not reorder the list. Its timer is cancelled, and its late results find no
        // block with that serial.
        if (blocks.size() > maxBlocks) {
            if (blocks.front().debounce)
                timers_->cancel(*blocks.front().debounce);
            blocks.erase(blocks.begin());
        }
        // Looked up again because both the push_back and the erase can move the elements.
        found = findBlock(serial);
    }

    Block& block = *found;
    // The colours, the log and the edit count must change together: log entry i is edit number
    // logStart + i, and replaying depends on that.
    applyEdit({editLocation, editLength}, replacement, block.colours);
    block.log.push_back({{editLocation, editLength}, replacement});
    ++block.edits;
    block.location = location;
    block.revision = newRevision;
    // The caret is taken to sit behind the inserted text: 3 characters put in at 10 give a focus
    // of 13.
    block.focus = editLocation + replacement.size();
    block.remembered = false;
    block.fresh = {};
    if (block.log.size() > maxLogEntries) {
        // Nothing has trimmed the log for this long: start it afresh and ask for the whole block
        // now. Results of requests made before the reset can no longer be replayed and are dropped.
        block.log.clear();
        block.logStart = block.edits;
        if (block.debounce) {
            timers_->cancel(*block.debounce);
            block.debounce.reset();
        }
        requestHighlight(block);
        return true;
    }
    scheduleHighlight(block);
    return true;
}

void LiveCodeColours::scheduleHighlight(Block& block)
{
    if (block.debounce)
        timers_->cancel(*block.debounce);
    // The callback checks `alive_` before touching `this`, then looks the block up by serial, as
    // it may have been evicted during the wait. Clearing `debounce` first keeps a later edit from
    // cancelling an id that has already fired.
    block.debounce = timers_->start(quietTime, [this, alive = std::weak_ptr<int>(alive_), serial = block.serial] {
        if (alive.expired())
            return;
        Block* current = findBlock(serial);
        if (!current)
            return;
        current->debounce.reset();
        requestHighlight(*current);
    });
}

void LiveCodeColours::submit(const QString& themeName, const QString& code, const QString& language,
    Completion completion)
{
    if (highlight_) {
        highlight_(themeName, code, language, std::move(completion));
        return;
    }
    // Only the first theme name is passed at creation; each request names its own theme, so one
    // highlighter serves blocks of different themes.
    if (!background_)
        background_ = std::make_unique<BackgroundHighlighter>(
            std::make_shared<SerialQueue>(QStringLiteral("live code colours")), themeName);
    background_->request(themeName, code, language, std::move(completion));
}

void LiveCodeColours::highlightInBackground(const QString& themeName, const QString& code, const QString& language,
    Completion completion)
{
    // Does not touch `blocks` or their `running` marks, but shares the queue with them, so a long
    // request here delays live blocks too.
    assertMainActor("LiveCodeColours::highlightInBackground");
    const std::weak_ptr<int> alive = alive_;
    submit(themeName, code, language,
        [alive, completion = std::move(completion)](std::optional<AttributedString> colours) {
            if (alive.lock())
                completion(std::move(colours));
        });
}

void LiveCodeColours::requestHighlight(Block& block)
{
    if (!findBlock(block.serial))
        return;
    // At most one round per block is in flight. Further calls collapse into one flag, and
    // fullLanded() asks again if the text has changed since.
    if (block.running) {
        block.wanted = true;
        return;
    }
    // Set before submitting, because windowLanded() accepts a result only while `running` equals
    // the count it was requested at.
    block.running = block.edits;
    const qint64 at = block.edits;
    const QString text = block.colours.string();
    const std::weak_ptr<int> alive = alive_;
    const std::uint64_t serial = block.serial;
    // The piece is submitted before the whole text, so with requests served in order its colours
    // arrive first. Without a known plain colour or a usable window, only the full request is
    // made.
    if (text.size() > windowThreshold) {
        if (const auto plain = CodeHighlighter::defaultForegroundColor(block.language, block.themeName)) {
            if (const auto window = caretWindow(block.focus, block.colours, *plain)) {
                // Plain copies: older compilers cannot capture structured bindings.
                const TextRange piece = window->first;
                const TextRange keep = window->second;
                submit(block.themeName, text.mid(piece.location, piece.length), block.language,
                    [this, alive, serial, at, piece, keep](std::optional<AttributedString> result) {
                        if (!alive.expired())
                            windowLanded(serial, at, std::move(result), piece, keep);
                    });
            }
        }
    }
    submit(block.themeName, text, block.language, [this, alive, serial, at](std::optional<AttributedString> result) {
        if (!alive.expired())
            fullLanded(serial, at, std::move(result));
    });
}

void LiveCodeColours::windowLanded(std::uint64_t serial, qint64 at, std::optional<AttributedString> result,
    TextRange piece, TextRange keep)
{
    Block* block = findBlock(serial);
    // A window is useful only until the full result of the same round arrives; after that
    // `running` is empty or holds a newer count, and the window is dropped.
    if (!block || !block->running || *block->running != at || !result)
        return;
    block->landedWindow = LandedWindow{std::move(*result), at, piece, keep};
    if (onLanded)
        onLanded();
}

void LiveCodeColours::fullLanded(std::uint64_t serial, qint64 at, std::optional<AttributedString> result)
{
    Block* block = findBlock(serial);
    if (!block)
        return;
    // Cleared even when highlighting failed, otherwise the block could never send another request.
    // On failure the patched colours and the log stay as they are.
    block->running.reset();
    if (result)
        block->landed = Landed{std::move(*result), at};
    if (block->wanted) {
        block->wanted = false;
        if (at != block->edits)
            requestHighlight(*block);
    }
    if (onLanded)
        onLanded();
}

std::optional<TextRange> LiveCodeColours::replayEdits(const LandedWindow& window, Block& block)
{
    if (window.at < block.logStart)
        return std::nullopt; // made before a log reset: the edits since are gone
    AttributedString merged = window.colours.substring({window.keep.location - window.piece.location, window.keep.length});
    // `d` follows the start of the kept stretch through the later edits, in content positions.
    qsizetype d = window.keep.location;
    for (auto i = static_cast<std::size_t>(window.at - block.logStart); i < block.log.size(); ++i) {
        const LoggedEdit& edit = block.log[i];
        const qsizetype e = edit.range.location;
        const qsizetype f = edit.range.length;
        // An edit wholly before the stretch shifts it: with d = 100, replacing 5 characters at 90
        // by 8 gives d = 103. An edit behind it changes nothing, one inside is applied to it, and
        // one across either border gives up. An insertion exactly at a border counts as outside.
        if (e + f <= d)
            d += edit.replacement.size() - f;
        else if (e >= d + merged.length())
            continue;
        else if (e >= d && e + f <= d + merged.length())
            applyEdit({e - d, f}, edit.replacement, merged);
        else
            return std::nullopt;
    }
    // Last check before overwriting: the stretch must still lie within the block and hold the same
    // characters, so a merge can change colours but never text.
    const TextRange stretch{d, merged.length()};
    if (block.colours.length() < stretch.end()
        || QStringView(block.colours.string()).mid(stretch.location, stretch.length) != merged.string())
        return std::nullopt;
    block.colours.replaceCharacters(stretch, merged);
    return stretch;
}

std::vector<const LiveCodeColours::Block*> LiveCodeColours::landedColours()
{
    std::vector<const Block*> answer;
    for (Block& block : blocks) {
        bool changed = false;
        if (block.landedWindow) {
            const LandedWindow window = std::move(*block.landedWindow);
            block.landedWindow.reset();
            // A full result that is already there covers the window's stretch as well, so the
            // window is discarded.
            if (!block.landed) {
                if (const auto fresh = replayEdits(window, block)) {
                    block.fresh = *fresh;
                    block.remembered = false;
                    changed = true;
                }
            }
        }
        if (block.landed) {
            Landed landed = std::move(*block.landed);
            block.landed.reset();
            // A request made before a log reset lacks the edits needed to bring it up to date, so
            // its colours are skipped, though the log is still trimmed below.
            if (landed.at >= block.logStart) {
                AttributedString merged = std::move(landed.colours);
                for (auto i = static_cast<std::size_t>(landed.at - block.logStart); i < block.log.size(); ++i)
                    applyEdit(block.log[i].range, block.log[i].replacement, merged);
                // If the lengths differ, the replay did not reproduce the current content, and the
                // patched colours are kept.
                if (merged.length() == block.colours.length()) {
                    block.colours = std::move(merged);
                    block.fresh = {0, block.colours.length()};
                    block.remembered = true;
                    const AttributedString copy = block.colours;
                    CodeHighlighter::highlightCache().insert(
                        copy, CodeHighlighter::makeKey(block.themeName, block.language, copy.string()));
                    changed = true;
                }
            }
            // Edits older than the request in flight are no longer needed by any result. With
            // logStart 10, five entries and a request running at 13, three entries go and logStart
            // becomes 13, so its result replays entries 13 and 14.
            const qint64 upTo = block.running ? *block.running : block.edits;
            const auto trim = static_cast<std::size_t>(
                std::clamp<qint64>(upTo - block.logStart, 0, static_cast<qint64>(block.log.size())));
            block.log.erase(block.log.begin(), block.log.begin() + static_cast<std::ptrdiff_t>(trim));
            block.logStart += static_cast<qint64>(trim);
        }
        if (changed)
            answer.push_back(&block);
    }
    return answer;
}

std::optional<std::pair<TextRange, TextRange>> LiveCodeColours::caretWindow(qsizetype focus,
    const AttributedString& colours, const QColor& plain)
{
    const QString& text = colours.string();
    const qsizetype n = text.size();
    if (n == 0)
        return std::nullopt;
    const auto lineStart = [&](qsizetype position) { return BlockLayout::lineRange(position, text).location; };
    const auto lineEnd = [&](qsizetype position) { return BlockLayout::lineRange(position, text).end(); };

    // Clamped to the last character, so a caret at the very end (focus 100 in 100 characters)
    // counts as being on the last line.
    const qsizetype caretLine = lineStart(std::min(std::max<qsizetype>(focus, 0), n - 1));
    // `w` is up to 40 lines above the caret's line; `v` is the end of the 70th line counted from
    // the caret's line.
    qsizetype w = caretLine;
    for (int i = 0; i < 40 && w > 0; ++i)
        w = lineStart(w - 1);
    qsizetype v = caretLine;
    for (int i = 0; i < 70 && v < n; ++i)
        v = lineEnd(v);

    std::optional<qsizetype> s;
    if (w == 0) {
        s = 0;
    } else {
        qsizetype position = w;
        // Looks upwards for a line where highlighting can start without earlier context: not
        // indented, not blank, and preceded by a plain-coloured character, which suggests no
        // comment or string runs across the break. The start of the text always qualifies; after
        // 401 tested lines it gives up.
        for (int tested = 0; tested < 401; ++tested) {
            if (position == 0) {
                s = 0;
                break;
            }
            const QChar first = text[position];
            const bool startsPlain = first != u' ' && first != u'\t' && !isLineBreak(first);
            const auto colour = colours.attributes(position - 1).color;
            if (startsPlain && colour && *colour == plain) {
                s = position;
                break;
            }
            position = lineStart(position - 1);
        }
    }
    if (!s)
        return std::nullopt;
    // Up to 20 further lines are highlighted but not kept, so the cut at the end of the piece
    // falls outside the colours that are used.
    qsizetype p = v;
    for (int i = 0; i < 20 && p < n; ++i)
        p = lineEnd(p);
    // A window that keeps half the text or more saves too little over the full request: of 30000
    // characters, 15000 kept gives none, 14000 is accepted.
    if (2 * (v - *s) >= n)
        return std::nullopt;
    return std::pair{TextRange{*s, p - *s}, TextRange{*s, v - *s}};
}

} // namespace zav
