#pragma once

#include "platform/TextRange.h"
#include "platform/text/AttributedString.h"

#include <QColor>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zav {

class BackgroundHighlighter;

// Live colouring of the fenced code blocks an editor is typing in: per edited block a private
// copy of its syntax colours, patched at once on every edit, and a background re-highlight after
// the typing pauses (40 ms), brought up to date with the edits made meanwhile when it lands.
// Every instance is listed in a process-wide registry while it exists (the registry never owns
// one), so a styling pass can reuse colours the editor already holds instead of highlighting the
// same code again. Main thread only.
class LiveCodeColours {
public:
    // Where the quiet-time timers run: the main loop, or a test's virtual clock.
    class Timers {
    public:
        virtual ~Timers() = default;
        // Runs `work` on the main thread after `delay` unless cancelled first; returns its id.
        virtual std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> work) = 0;
        virtual void cancel(std::uint64_t id) = 0;
    };
    using Completion = std::function<void(std::optional<AttributedString>)>;
    // Highlights code off the main thread, one request at a time in submission order; the
    // completion runs on the main thread.
    using Highlight = std::function<void(const QString& themeName, const QString& code, const QString& language,
        Completion completion)>;

    // One edit as the block's log keeps it: a range of the content and its replacement.
    struct LoggedEdit {
        TextRange range;
        QString replacement;
        friend bool operator==(const LoggedEdit&, const LoggedEdit&) = default;
    };
    struct Landed {
        AttributedString colours;
        qint64 at = 0; // the edit count the request was made at
    };
    struct LandedWindow {
        AttributedString colours;
        qint64 at = 0;
        TextRange piece; // what was highlighted (content positions)
        TextRange keep;  // the part of it whose colours are trusted
    };

    // The live state of one code block.
    struct Block {
        QString language;
        QString themeName;
        AttributedString colours;  // the block's current content with the colours known so far
        bool remembered = false;   // these colours are also in the shared highlight cache
        std::vector<LoggedEdit> log; // edits a landed result may still have to be brought through
        qint64 logStart = 0;       // the number of the edit the first log entry is
        qint64 edits = 0;          // edits received
        std::optional<qint64> running; // `edits` when the request in flight was made
        bool wanted = false;       // a request was asked for while one was in flight
        std::optional<std::uint64_t> debounce; // the pending quiet-time timer
        std::optional<Landed> landed;
        std::optional<LandedWindow> landedWindow;
        qsizetype location = 0;    // the content's offset in the document at the last edit
        std::optional<qint64> revision; // the document revision after the last edit
        qsizetype focus = 0;       // the caret in the content after the last edit
        TextRange fresh;           // what changed with the last landing; empty after an edit
        std::uint64_t serial = 0;  // identity for timers and completions (which may outlive it)
    };

    // Quiet time before a block is re-highlighted; every edit starts it again.
    static constexpr std::chrono::milliseconds quietTime{40};
    static constexpr std::size_t maxBlocks = 4;
    // Blocks longer than this get a window around the caret highlighted first.
    static constexpr qsizetype windowThreshold = 20000;
    // A block's log is reset (and a full request made at once) past this many entries: while
    // the highlighter answers nothing, no landing would ever trim it.
    static constexpr std::size_t maxLogEntries = 256;

    // Without `timers` the main loop's timers run the quiet time; without `highlight` a
    // background highlighter on its own serial queue (made on first use) does the work.
    explicit LiveCodeColours(std::shared_ptr<Timers> timers = nullptr, Highlight highlight = nullptr);
    ~LiveCodeColours();
    LiveCodeColours(const LiveCodeColours&) = delete;
    LiveCodeColours& operator=(const LiveCodeColours&) = delete;

    std::vector<Block> blocks; // oldest first
    // Called on the main thread after every full landing and after a window result is stored.
    std::function<void()> onLanded;

    // Patches the live block of an edit inside a fenced block (found by place and revision, by
    // its old content, or seeded from the shared highlight cache); false when nothing is known
    // about the block's colours (the caller styles it by other means). `oldContent` is called at
    // most once. Edit positions are relative to the content.
    bool update(qsizetype location, qsizetype oldLength, std::optional<qint64> oldRevision,
        const std::function<QString()>& oldContent, qsizetype editLocation, qsizetype editLength,
        const QString& replacement, const QString& language, const QString& themeName,
        std::optional<qint64> newRevision);

    // The blocks whose colours changed since the last call (in `blocks` order); `fresh` says
    // which part. The pointers stay valid until the next update.
    std::vector<const Block*> landedColours();

    // Highlights any code on the same background highlighter, one request at a time in
    // submission order; the completion runs on the main thread, unless this instance is gone.
    void highlightInBackground(const QString& themeName, const QString& code, const QString& language,
        Completion completion);

    void scheduleHighlight(Block& block);
    void requestHighlight(Block& block);

    // The stretch around the caret to highlight first (piece) and the part of it to trust
    // (keep), or none.
    static std::optional<std::pair<TextRange, TextRange>> caretWindow(qsizetype focus, const AttributedString& colours,
        const QColor& plain);
    // Patches `colours` with an edit: the replacement takes the attributes of the character
    // before the edit (at 0: of the character after the replaced range).
    static void applyEdit(TextRange range, const QString& replacement, AttributedString& colours);

    static const std::vector<LiveCodeColours*>& liveInstances();
    // Copies every block not yet remembered into the shared highlight cache. Main thread only.
    static void rememberAll();

private:
    Block* findBlock(std::uint64_t serial);
    void windowLanded(std::uint64_t serial, qint64 at, std::optional<AttributedString> result, TextRange piece,
        TextRange keep);
    void fullLanded(std::uint64_t serial, qint64 at, std::optional<AttributedString> result);
    // Merges a window result into the block; the fresh range, or none when it no longer fits.
    std::optional<TextRange> replayEdits(const LandedWindow& window, Block& block);
    void submit(const QString& themeName, const QString& code, const QString& language, Completion completion);

    std::shared_ptr<Timers> timers_;
    Highlight highlight_;
    std::unique_ptr<BackgroundHighlighter> background_;
    std::uint64_t nextSerial_ = 1;
    // Completions and timers hold this weakly, so a late one for a gone instance does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zav
