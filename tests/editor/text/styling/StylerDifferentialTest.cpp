#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "markdown/CodeHighlighter.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"
#include "support/FullPassAgreement.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>

using namespace zav;
using namespace std::chrono_literals;

namespace {

const QString differentialText = QStringLiteral(
    "# Heading one\n\nA paragraph with *emphasis*, **strong**, `code` and a [link](http://x.org).\n\n"
    "## Heading two\n\n- item one\n- item two\n  continued\n\n1. first\n2. second\n\n"
    "> a quote\n> more\n\n```js\nlet a = 1;\n```\n\n---\n\nSetext heading\n==============\n\n"
    "Text with ~~strike~~ and ![image](a.png) and <b>html</b>.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "Closing paragraph *with **nested** marks*.\n");

// Units typed or deleted by the script: letters, spaces, Markdown punctuation and line breaks.
const QString alphabet = QStringLiteral("ab *_`#->[]()!\n\n|~1.");

} // namespace

// Random typing, deleting and pasting, each styled through the edit path with verification on:
// every region restyle must leave what a full pass leaves.
TEST(StylerDifferential, RandomEditScriptsAgreeWithFullPasses)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
    qint64 regionRestyles = 0;
    for (EditorMode mode : {EditorMode::source, EditorMode::preview}) {
        std::mt19937 random(mode == EditorMode::source ? 21 : 42);
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(differentialText);
        MarkdownSyntaxStyler styler;
        qint64 revision = 1;
        styler.style(view, mode, false, std::nullopt, revision);
        for (int step = 0; step < 150; ++step) {
            const qsizetype length = view.string().size();
            const qsizetype at = std::uniform_int_distribution<qsizetype>(0, length)(random);
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            qsizetype removed = 0;
            QString inserted;
            if (kind < 5) {
                inserted = alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random)];
            } else if (kind < 8) {
                removed = std::min<qsizetype>(length - at, std::uniform_int_distribution<qsizetype>(1, 3)(random));
            } else {
                const qsizetype from = std::uniform_int_distribution<qsizetype>(0, differentialText.size() - 20)(random);
                inserted = differentialText.mid(from, 20); // a paste
            }
            view.textStorage().replaceCharacters({at, removed}, inserted);
            const qsizetype caret = std::min<qsizetype>(at + inserted.size(), view.string().size());
            view.setSelectedRange({caret, 0});
            styler.pendingEdit = PendingEdit{at, at + removed, at + inserted.size()};
            styler.pendingRevision = ++revision;
            styler.style(view, mode, false, std::nullopt, revision);
            ASSERT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements)
                << "step " << step << " mode " << int(mode) << "\n" << view.string().toStdString();
        }
        regionRestyles += styler.incrementalPasses();
    }
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks);
    EXPECT_GT(regionRestyles, 20) << "the script hardly reached the region path";
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

namespace {

// An editing session replayed as the editor runs it: a note, its caret and mode, the viewport
// limits, how many catch-up turns run between the steps, and the steps (each a replacement or a
// caret move).
struct Session {
    QString text;
    qsizetype caret = 0;
    EditorMode mode = EditorMode::preview;
    MarkdownSyntaxStyler::ViewportLimits limits;
    int catchUpTurns = 0;
    int checkEvery = 0; // every that many steps catch-up runs to its end and a full pass is compared; 0: at the end only
    struct Step {
        qsizetype at = 0;
        qsizetype removed = 0;
        QString inserted;
        bool movesCaret = false; // the caret moves to `at`; the text stays
    };
    std::vector<Step> steps;
};

// A session recorded as JSON in the test data: text, caret, mode, viewport (threshold, minimum,
// chunk; the editor's own limits when absent), catchUpTurns, checkEvery and steps (kind, at,
// removed, inserted; a step of kind "moveCaret" moves the caret, any other replaces text).
std::optional<Session> recordedSession(const QString& name)
{
    QFile file(test::sourcePath(QStringLiteral("tests/markdown/styler/sessions/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    Session session;
    if (json.contains(u"viewport")) {
        const QJsonArray viewport = json.value(u"viewport").toArray();
        if (viewport.size() != 3)
            return std::nullopt;
        session.limits = {viewport[0].toInteger(), viewport[1].toInteger(), viewport[2].toInteger()};
    }
    session.text = json.value(u"text").toString();
    session.caret = json.value(u"caret").toInteger();
    session.mode = json.value(u"mode").toString() == u"source" ? EditorMode::source : EditorMode::preview;
    session.catchUpTurns = json.value(u"catchUpTurns").toInt();
    session.checkEvery = json.value(u"checkEvery").toInt();
    for (const QJsonValue& value : json.value(u"steps").toArray()) {
        const QJsonObject step = value.toObject();
        session.steps.push_back({step.value(u"at").toInteger(), step.value(u"removed").toInteger(),
            step.value(u"inserted").toString(), step.value(u"kind").toString() == u"moveCaret"});
    }
    return session;
}

// The same shape at the editor's own limits: a lone fence line opens code that runs to the end
// of a note over the viewport threshold; a backspace joins it to a line with a backtick, which
// ends the fence, and the indented lines of code (hanging indents) become lines of HTML comments
// (no paragraph style).
Session fenceEndedOverALongNote()
{
    Session session;
    session.text = QStringLiteral("```\nx`y\n\n");
    for (int i = 0; session.text.size() < MarkdownSyntaxStyler::ViewportLimits{}.threshold; ++i)
        session.text += QStringLiteral("<!--\n                 comment line %1 that goes on a little.\n-->\n\n").arg(i);
    session.caret = 4;
    session.catchUpTurns = 2;
    session.steps = {{3, 1, {}}};
    return session;
}

} // namespace

namespace {

// The process-wide highlight cache emptied, as in a fresh process: what a session shows may
// depend on which code an earlier test left coloured there.
void emptyHighlightCache()
{
    CodeHighlighter::Cache& cache = CodeHighlighter::highlightCache();
    while (cache.size() > 0)
        cache.evictLeastRecent();
}

// How the replay's clock moves: `step` at every reading (so each turn styles the same pieces on
// every machine), and `perHighlight` more for every colouring the highlight cache gained since the
// reading before (the first highlights of a process are slow: the highlighter starts).
struct ReplayClock {
    std::chrono::nanoseconds step = 100us;
    std::chrono::nanoseconds perHighlight{0};
};

// A session replayed as the editor runs it, with verification off: `catchUpTurns` catch-up turns
// before every step, on a `ReplayClock`.
struct SessionReplay {
    const Session& session;
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    std::chrono::nanoseconds now{0};
    std::size_t highlightsSeen = CodeHighlighter::highlightCache().size();
    qint64 revision = 1;

    SessionReplay(const Session& recorded, ReplayClock clock)
        : session(recorded)
    {
        MarkdownSyntaxStyler::setVerificationEnabled(false);
        styler.viewportLimits = session.limits;
        styler.clock = [this, clock] {
            const std::size_t highlights = CodeHighlighter::highlightCache().size();
            if (highlights > highlightsSeen)
                now += clock.perHighlight * qint64(highlights - highlightsSeen);
            highlightsSeen = highlights;
            return now += clock.step;
        };
        view.setPlainText(session.text);
        view.setSelectedRange({session.caret, 0});
        styler.style(view, session.mode, false, std::nullopt, revision);
    }
    void turn() { styler.catchUp(view, session.mode, revision, 8ms); }
    void step(const Session::Step& step)
    {
        for (int turn = 0; turn < session.catchUpTurns; ++turn)
            this->turn();
        if (step.movesCaret) {
            view.setSelectedRange({step.at, 0});
            styler.selectionDidChange(view, session.mode, revision);
            return;
        }
        view.textStorage().replaceCharacters({step.at, step.removed}, step.inserted);
        view.setSelectedRange({step.at + step.inserted.size(), 0});
        styler.pendingEdit = PendingEdit{step.at, step.at + step.removed, step.at + step.inserted.size()};
        styler.pendingRevision = ++revision;
        styler.style(view, session.mode, false, std::nullopt, revision);
    }
    // Catch-up to its end (at most `turns` turns), then what differs from a full pass.
    std::vector<QString> caughtUp(int turns = 1000)
    {
        for (int turn = 0; turn < turns && !styler.unstyled().empty(); ++turn)
            if (!styler.catchUp(view, session.mode, revision, 8ms))
                break;
        if (!styler.unstyled().empty())
            return {QStringLiteral("catch-up did not end")};
        return test::disagreementsWithAFullPass(styler, view, session.mode);
    }
};

// The session compared with a full pass at its end only: each comparison between the steps runs
// catch-up to its end first, and what some faults need is catch-up under way at a later step.
std::optional<Session> comparedAtItsEnd(std::optional<Session> session)
{
    if (session)
        session->checkEvery = 0;
    return session;
}

QString joined(const std::vector<QString>& labels)
{
    return QStringList(labels.begin(), labels.end()).join(u", ");
}

} // namespace

// Sessions that once left styling a full pass would not, replayed with verification off, as in
// the editor, each from a cold highlight cache: a few catch-up turns between the steps, and the
// comparison with a full pass once catch-up has finished (every `checkEvery` steps and at the end).
TEST(StylerDifferential, SessionsAgreeWithAFullPassOnceCaughtUp)
{
    struct Row {
        const char* name;
        std::optional<Session> session;
        ReplayClock clock = {};
    };
    const Row rows[] = {
        // A backspace joins a lone fence line to the next line while catch-up is under way, in a
        // note one unit over the (scaled-down) viewport threshold.
        {"viewport-threshold-backspace.json", recordedSession(QStringLiteral("viewport-threshold-backspace.json"))},
        {"a fence ended over a long note", fenceEndedOverALongNote()},
        // Fences in a language without a highlighter before one with a highlighter, the first
        // highlight slow.
        {"catch-up-never-ends.json", recordedSession(QStringLiteral("catch-up-never-ends.json")), {100us, 10ms}},
        // One unit deleted between a table and a link reference definition.
        {"table-reference-definition-delete.json",
            recordedSession(QStringLiteral("table-reference-definition-delete.json"))},
        // A line break pasted into the start of an HTML block, before a fence.
        {"html-start-newline-before-fence.json", recordedSession(QStringLiteral("html-start-newline-before-fence.json"))},
        // A 235,000-unit note whose "$$" pair encloses code (no display math to a full pass),
        // edited during catch-up: a parse during catch-up brought the pair back as display math
        // where the note was styled already.
        {"long-note-block-math-history.json",
            comparedAtItsEnd(recordedSession(QStringLiteral("long-note-block-math-history.json")))},
        // A link reference definition whose label spans two lines, edited on those lines: the
        // colon deleted (a paragraph now), and the label renamed (a reference below it no longer
        // resolves).
        {"refdef-two-line-label-delete-colon.json",
            recordedSession(QStringLiteral("refdef-two-line-label-delete-colon.json"))},
        {"refdef-two-line-label-rename.json", recordedSession(QStringLiteral("refdef-two-line-label-rename.json"))},
        // A line break inside an HTML block holding fence lines leaves a blank line before a later
        // fence line, which then opens code past the restyled stretch.
        {"html-block-newline-before-fence.json",
            recordedSession(QStringLiteral("html-block-newline-before-fence.json"))},
        {"html-block-newline-after-fence.json", recordedSession(QStringLiteral("html-block-newline-after-fence.json"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.session);
        emptyHighlightCache();
        SessionReplay replay(*row.session, row.clock);
        const std::vector<Session::Step>& steps = row.session->steps;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            replay.step(steps[i]);
            const int every = row.session->checkEvery;
            if (every > 0 && (i + 1) % std::size_t(every) == 0 && i + 1 < steps.size()) {
                const std::vector<QString> labels = replay.caughtUp();
                ASSERT_TRUE(labels.empty()) << "step " << i << ": " << joined(labels).toStdString();
            }
        }
        const std::vector<QString> labels = replay.caughtUp();
        EXPECT_TRUE(labels.empty()) << joined(labels).toStdString();
    }
}

// Catch-up after fences in a language without a highlighter (answered at once, never cached)
// followed by one the cache lacks: a turn once spent its one sure highlight on the first of them
// and refused the next at the pace the first real highlight taught, turn after turn, each
// reporting work while nothing was styled. From a cold cache, as in a fresh process: catch-up
// ends within a few turns, every turn that reports work made some, and the end equals a full pass.
TEST(StylerDifferential, CatchUpPastCodeWithoutAHighlighterEnds)
{
    if (!CodeHighlighter::sharedHighlighter())
        GTEST_SKIP() << "no code highlighter";
    std::optional<Session> recorded = recordedSession(QStringLiteral("catch-up-never-ends.json"));
    ASSERT_TRUE(recorded);
    // The same note in preview mode, where a diagram block is no code: the language is renamed
    // to one without a highlighter.
    Session preview = *recorded;
    preview.mode = EditorMode::preview;
    preview.text.replace(QStringLiteral("```mermaid"), QStringLiteral("```no-such-language"));
    for (const Session& session : {*recorded, preview}) {
        SCOPED_TRACE(session.mode == EditorMode::source ? "source" : "preview");
        emptyHighlightCache();
        SessionReplay replay(session, {100us, 10ms});
        for (const Session::Step& step : session.steps)
            replay.step(step);
        qint64 writes = 0;
        const auto observed = replay.view.textStorage().observeEdits([&](const TextStorageEdit&) { ++writes; });
        int turns = 0;
        for (; turns < 50 && !replay.styler.unstyled().empty(); ++turns) {
            const std::vector<TextRange> pending = replay.styler.unstyled();
            const bool writing = replay.styler.hasPieceInWriting();
            const std::size_t cached = CodeHighlighter::highlightCache().size();
            const qint64 writesBefore = writes;
            const qint64 fullPasses = replay.styler.fullPasses();
            const bool reported = replay.styler.catchUp(replay.view, session.mode, replay.revision, 8ms);
            const bool progressed = replay.styler.unstyled() != pending || replay.styler.hasPieceInWriting() != writing
                || CodeHighlighter::highlightCache().size() != cached || writes != writesBefore
                || replay.styler.fullPasses() != fullPasses;
            EXPECT_TRUE(!reported || progressed) << "turn " << turns << " reported work it did not do";
            if (!reported || !progressed)
                break;
        }
        EXPECT_TRUE(replay.styler.unstyled().empty()) << "still unstyled after " << turns << " turns";
        const std::vector<QString> labels = test::disagreementsWithAFullPass(replay.styler, replay.view, session.mode);
        EXPECT_TRUE(labels.empty()) << joined(labels).toStdString();
    }
}
