// The live styler over real Markdown files of this machine (Debian documentation's README and
// .md files, the npm packages' README files), driven by the editor's own step sequence: random
// typing, deleting, pasting, caret moves and mode switches, each reported and styled as the
// editor does, then catch-up turns of 8 ms until nothing is pending. Reported by note size band
// (UTF-16 units) and by the path each step took: median, p90 and p99 of a step's synchronous
// time, the share of steps over 16 ms and the slowest catch-up turn; beside it the full pass
// against cmark-gfm's parse of the same files. Every repetition runs new random steps. Times are
// the thread's CPU time (the machine is shared), catch-up budgets included.
//
// ZAV_CORPUS_STEPS: steps per file and repetition (default 20).
// ZAV_CORPUS_FILES: at most this many files per band (default: all).
// The BM_HugeCodeBlock rows: a note that is one 20,000-line listing, opened and typed in.
#include "../tests/support/StylingCorpus.h"
#include "editor/text/ZavTextStorage.h"
#include "markdown/CodeHighlighter.h"
#include "themes/Theme.h"

#include "support/BenchSteps.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace zav;
using namespace zav::corpus;

namespace {

using bench::percentile;

struct Band {
    const char* name;
    qsizetype from;
    qsizetype to; // exclusive
};
// The last edge is the styler's viewport threshold: notes over it are styled viewport first.
constexpr std::array<Band, 4> bands{{
    {"under16K", 0, 16 * 1024},
    {"16K-64K", 16 * 1024, 64 * 1024},
    {"64K-200K", 64 * 1024, MarkdownSyntaxStyler::ViewportLimits{}.threshold},
    {"over200K", MarkdownSyntaxStyler::ViewportLimits{}.threshold, std::numeric_limits<qsizetype>::max()},
}};

struct Note {
    QString path;
    QString text;
};

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Every real Markdown file found, one copy of each content, in path order.
const std::vector<Note>& notes()
{
    static const std::vector<Note> found = [] {
        QStringList paths;
        const auto collect = [&](const QString& root, const QStringList& patterns) {
            QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths << it.next();
        };
        collect(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.md"), QStringLiteral("README*.md")});
        collect(QStringLiteral(ZAV_SOURCE_DIR "/node_modules"), {QStringLiteral("README.md")});
        paths.sort();
        paths.removeDuplicates();
        std::vector<Note> result;
        std::set<QByteArray> seen;
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.isEmpty() || !seen.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)).second)
                continue;
            result.push_back({path, QString::fromUtf8(bytes)});
        }
        return result;
    }();
    return found;
}

std::vector<const Note*> notesIn(const Band& band)
{
    std::vector<const Note*> result;
    const auto most = std::size_t(environmentNumber("ZAV_CORPUS_FILES", 1 << 30));
    for (const Note& note : notes())
        if (note.text.size() >= band.from && note.text.size() < band.to && result.size() < most)
            result.push_back(&note);
    return result;
}


// The way a step was styled, told by the styler's counters and pending ranges.
const char* pathOf(const MarkdownSyntaxStyler& styler, qint64 full, qint64 region, qint64 code, bool caretMove,
    bool viewportPending)
{
    if (styler.fullPasses() != full)
        return "full";
    if (styler.codeEdits() != code)
        return "code";
    if (styler.incrementalPasses() != region)
        return "region";
    if (viewportPending)
        return "viewport";
    return caretMove ? "caret" : "none";
}

// Rows of one band: every step's synchronous time by path, and each step's slowest turn.
void BM_CorpusSteps(benchmark::State& state, const Band& band)
{
    static std::map<const Band*, int> repetitions;
    const int repetition = repetitions[&band]++;
    const int stepsPerFile = environmentNumber("ZAV_CORPUS_STEPS", 20);
    const std::vector<const Note*> inBand = notesIn(band);
    std::vector<double> times;
    std::vector<double> slowestTurns;
    std::map<std::string, std::vector<double>> byPath;
    for (auto _ : state) {
        for (const Note* note : inBand) {
            TextView view{std::make_unique<ZavTextStorage>()};
            view.resize(900, 700);
            MarkdownSyntaxStyler styler;
            styler.theme = Theme::defaultTheme();
            styler.clock = threadTime; // budgets in the same time the steps are measured in
            ScriptRunner runner(view, styler, EditorMode::preview);
            runner.load(note->text);
            std::mt19937_64 random(qHash(note->path) + std::size_t(repetition) * 7919);
            const auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
            for (int i = 0; i < stepsPerFile; ++i) {
                const Step step = randomStep(pick, view.string(), note->text);
                const qint64 full = styler.fullPasses(), region = styler.incrementalPasses(), code = styler.codeEdits();
                runner.run(step);
                const auto& timing = runner.lastTiming();
                const bool viewport = !timing.turnMs.empty() || !styler.unstyled().empty();
                const char* path = pathOf(styler, full, region, code, step.kind == StepKind::moveCaret, viewport);
                times.push_back(timing.styleMs);
                byPath[path].push_back(timing.styleMs);
                if (!timing.turnMs.empty())
                    slowestTurns.push_back(*std::max_element(timing.turnMs.begin(), timing.turnMs.end()));
            }
        }
    }
    const auto over16 = std::count_if(times.begin(), times.end(), [](double t) { return t > 16; });
    state.counters["files"] = double(inBand.size());
    state.counters["steps"] = double(times.size());
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["over16_pct"] = times.empty() ? 0 : 100.0 * double(over16) / double(times.size());
    state.counters["turn_p50_ms"] = percentile(slowestTurns, 0.5);
    state.counters["turn_max_ms"] = slowestTurns.empty() ? 0 : *std::max_element(slowestTurns.begin(), slowestTurns.end());
    for (const auto& [path, values] : byPath) {
        state.counters[path + "_n"] = double(values.size());
        state.counters[path + "_p50"] = percentile(values, 0.5);
        state.counters[path + "_p90"] = percentile(values, 0.9);
        state.counters[path + "_p99"] = percentile(values, 0.99);
    }
}

double millisecondsSince(std::chrono::nanoseconds start)
{
    return std::chrono::duration<double, std::milli>(threadTime() - start).count();
}

double cmarkParseMs(const QByteArray& utf8)
{
    const auto start = threadTime();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_SMART);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return millisecondsSince(start);
}

// The full pass (parse, visit, post-passes) against cmark-gfm's parse, each file both ways in turn,
// after one untimed pass of the same file.
void BM_FullPassVsCmark(benchmark::State& state, const Band& band)
{
    cmark_gfm_core_extensions_ensure_registered();
    const std::vector<const Note*> inBand = notesIn(band);
    MarkdownStyler::Settings settings;
    settings.mode = EditorMode::preview;
    settings.theme = Theme::defaultTheme();
    settings.baseFontSize = settings.theme.baseFontSize;
    std::vector<double> ratios, fullMs, cmarkMs;
    for (auto _ : state) {
        for (const Note* note : inBand) {
            // As while typing in the note: its code blocks are in the highlight cache (which
            // holds far fewer blocks than the whole corpus has).
            benchmark::DoNotOptimize(MarkdownParser::styleDocument(note->text, settings));
            const QByteArray utf8 = note->text.toUtf8();
            const double cmark = cmarkParseMs(utf8);
            const auto start = threadTime();
            benchmark::DoNotOptimize(MarkdownParser::styleDocument(note->text, settings));
            const double full = millisecondsSince(start);
            ratios.push_back(full / cmark);
            fullMs.push_back(full);
            cmarkMs.push_back(cmark);
        }
    }
    state.counters["files"] = double(inBand.size());
    state.counters["ratio_p50"] = percentile(ratios, 0.5);
    state.counters["ratio_p90"] = percentile(ratios, 0.9);
    state.counters["full_ms_p50"] = percentile(fullMs, 0.5);
    state.counters["cmark_ms_p50"] = percentile(cmarkMs, 0.5);
    double fullSum = 0, cmarkSum = 0;
    for (std::size_t i = 0; i < fullMs.size(); ++i) {
        fullSum += fullMs[i];
        cmarkSum += cmarkMs[i];
    }
    state.counters["ratio_of_sums"] = cmarkSum > 0 ? fullSum / cmarkSum : 0;
}

// A note that is one fenced code block of 20,000 lines (about 750 KB), as an editor meets a
// pasted log or a generated listing, with a paragraph before and after it. Opening it (the
// synchronous pass and every catch-up turn), then keys typed at one place, each styled and
// caught up as the editor does: p50 of a key's synchronous time and the slowest turn.
QString hugeCodeNote()
{
    QString text = QStringLiteral("A paragraph before the listing.\n\n```cpp\n");
    for (int i = 1; i <= 20000; ++i)
        text += QStringLiteral("int value%1 = compute(%2, \"text\");\n").arg(i).arg(i % 97);
    return text + QStringLiteral("```\n\nA paragraph after the listing.\n");
}

enum class KeyPlace { beforeFence, insideCode, afterBlock };

void BM_HugeCodeBlock(benchmark::State& state, KeyPlace place)
{
    const QString note = hugeCodeNote();
    constexpr int keys = 10;
    // The listing's first highlight (done once, then served from the cache, as the full-pass
    // rows do): what an editor deferring highlights does off the main thread.
    const qsizetype contentStart = note.indexOf(QStringLiteral("```cpp\n")) + 7;
    const QString content = note.mid(contentStart, note.lastIndexOf(QStringLiteral("```")) - contentStart);
    const auto highlightStart = threadTime();
    benchmark::DoNotOptimize(
        CodeHighlighter::highlight(content, QStringLiteral("cpp"), CodeHighlighter::themeName(Theme::defaultTheme())));
    state.counters["highlight_ms"] = millisecondsSince(highlightStart);
    std::vector<double> openMs, openSyncMs, openTurnMs, keyMs, turns;
    for (auto _ : state) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.resize(900, 700);
        MarkdownSyntaxStyler styler;
        styler.theme = Theme::defaultTheme();
        styler.clock = threadTime;
        ScriptRunner runner(view, styler, EditorMode::preview);
        const auto opened = threadTime();
        runner.load(note);
        openMs.push_back(std::chrono::duration<double, std::milli>(threadTime() - opened).count());
        openSyncMs.push_back(runner.lastTiming().styleMs);
        for (double t : runner.lastTiming().turnMs)
            openTurnMs.push_back(t);
        qsizetype at = 0;
        switch (place) {
        case KeyPlace::beforeFence:
            at = note.indexOf(QStringLiteral("```cpp"));
            break;
        case KeyPlace::insideCode:
            at = note.indexOf(QStringLiteral("int value10000 ")) + 4;
            break;
        case KeyPlace::afterBlock:
            at = note.indexOf(QStringLiteral("after the listing"));
            break;
        }
        for (int i = 0; i < keys; ++i) {
            runner.replace(at + i, 0, QStringLiteral("x"));
            keyMs.push_back(runner.lastTiming().styleMs);
            for (double t : runner.lastTiming().turnMs)
                turns.push_back(t);
        }
    }
    state.counters["open_ms_p50"] = percentile(openMs, 0.5);
    state.counters["open_sync_ms_p50"] = percentile(openSyncMs, 0.5);
    state.counters["open_turn_max_ms"] = openTurnMs.empty() ? 0 : *std::max_element(openTurnMs.begin(), openTurnMs.end());
    state.counters["key_ms_p50"] = percentile(keyMs, 0.5);
    state.counters["key_ms_max"] = keyMs.empty() ? 0 : *std::max_element(keyMs.begin(), keyMs.end());
    state.counters["turns"] = double(turns.size());
    state.counters["turn_max_ms"] = turns.empty() ? 0 : *std::max_element(turns.begin(), turns.end());
}

const bool registered = [] {
    for (const Band& band : bands) {
        benchmark::RegisterBenchmark((std::string("BM_CorpusSteps/") + band.name).c_str(),
            [&band](benchmark::State& state) { BM_CorpusSteps(state, band); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_FullPassVsCmark/") + band.name).c_str(),
            [&band](benchmark::State& state) { BM_FullPassVsCmark(state, band); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_HugeCodeBlock/keyBeforeFence",
        [](benchmark::State& state) { BM_HugeCodeBlock(state, KeyPlace::beforeFence); })
        ->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_HugeCodeBlock/keyInsideCode",
        [](benchmark::State& state) { BM_HugeCodeBlock(state, KeyPlace::insideCode); })
        ->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_HugeCodeBlock/keyAfterBlock",
        [](benchmark::State& state) { BM_HugeCodeBlock(state, KeyPlace::afterBlock); })
        ->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
