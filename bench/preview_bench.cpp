// The preview road on a 512 KB note, side by side with cmark-gfm on the same text: in process,
// the road from file to page HTML (reading, decoding, wiki flattening, parsing, serialising with
// math images, the page) against cmark-gfm's own HTML rendering; as whole processes,
// `zav-preview NOTE.md -o PAGE.html` against the `cmark-gfm` command line, with the peak memory
// of each. Also: one line of wiki links against the same links one per line (text runs must find
// their source in linear time), and the full request with the page loaded in the web view.
//
// Whole processes, each beside the `cmark-gfm` command on the same file and each with its peak
// memory: the tour note against the same note with its diagram fence and formulas made plain
// text (what the engines add), the 512 KB note, a README with 11 diagrams against the same
// README with one, and a note of 80 formulas (the math engine's time and memory). "cold" runs
// each process with empty home, cache and configuration folders; "warm" keeps one set of them
// across runs (the system's file cache is warm in both).
// With ZAV_PREVIEW_BASELINE naming another build of the program (an older commit), every
// zav-preview row is run for it too, in the same run, as "zav-preview-baseline".
#include "markdown/MarkdownParser.h"
#include "preview/PreviewViewController.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

extern char** environ;

using namespace zav;

namespace {

QByteArray makeNote(qsizetype bytes)
{
    QByteArray text = "---\ntitle: Bench\n---\n";
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += "## Section " + QByteArray::number(section) + "\n\n";
        text += "Some *emphasis*, **strong** text, `code`, a [link](https://example.org/" + QByteArray::number(section)
            + ") and a wiki link to [[Other]] with [[Missing|an alias]]. Prices of $5 and $10 and math $x^2$.\n\n";
        text += "- [x] first item\n- [ ] second item with ~~strike~~\n- third\n\n";
        text += "| Name | Value | Total |\n|:-----|------:|------:|\n| a | 1 | 2 |\n| b | 3 | 4 |\n\n";
        text += "> [!NOTE] An alert with some words in it.\n\n";
        text += "```cpp\nint f(int x) { return x * 2; }\n```\n\n";
        text += "A longer paragraph of plain prose that goes on for a while so that the text is not only markup, "
                "with smart quotes \"here\" and there's an apostrophe too.\n\n";
    }
    return text.left(bytes);
}

struct Fixture {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
    Fixture()
    {
        bytes = makeNote(512 * 1024);
        path = QDir(folder.path()).filePath(QStringLiteral("Bench.md"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        QFile other(QDir(folder.path()).filePath(QStringLiteral("Other.md")));
        other.open(QIODevice::WriteOnly);
        other.write("# Other\n");
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

QString roadToPage(PreviewViewController& controller, const QString& path)
{
    return QCoro::waitFor(controller.makePage(path)).html;
}

// The parse cache would answer every repetition after the first; a real preview parses its note.
void forgetLastParse(benchmark::State& state)
{
    state.PauseTiming();
    MarkdownParser::parse(QStringLiteral("another text"));
    state.ResumeTiming();
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PreviewRoadToPage(benchmark::State& state)
{
    PreviewViewController controller;
    controller.setAppearance(WebView::Appearance::Light);
    for (auto _ : state) {
        forgetLastParse(state);
        benchmark::DoNotOptimize(roadToPage(controller, fixture().path));
    }
    state.SetBytesProcessed(state.iterations() * fixture().bytes.size());
    reportPeakMemory(state);
}

void BM_CmarkGfmHTML(benchmark::State& state)
{
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray& bytes = fixture().bytes;
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_SMART);
        for (const char* name : {"table", "strikethrough", "tasklist"}) {
            cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
            cmark_parser_attach_syntax_extension(parser, extension);
        }
        cmark_parser_feed(parser, bytes.constData(), static_cast<size_t>(bytes.size()));
        cmark_node* document = cmark_parser_finish(parser);
        char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
        benchmark::DoNotOptimize(html);
        free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    reportPeakMemory(state);
}

void BM_PreviewRequestWithPageLoad(benchmark::State& state)
{
    PreviewViewController controller;
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        controller.preparePreviewOfFile(fixture().path, [&](const auto&) {
            done = true;
            loop.quit();
        });
        if (!done)
            loop.exec();
    }
    reportPeakMemory(state);
}

// One wiki link after another on a single line, or one per line: the same work.
void wikiLinks(benchmark::State& state, const char* separator)
{
    QTemporaryDir folder;
    QByteArray text;
    for (int i = 0; i < 40000; ++i)
        text += QByteArray("[[Other]]") + separator;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("links.md"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    QFile other(QDir(folder.path()).filePath(QStringLiteral("Other.md")));
    other.open(QIODevice::WriteOnly);
    other.write("# Other\n");
    other.close();
    PreviewViewController controller;
    for (auto _ : state) {
        forgetLastParse(state);
        benchmark::DoNotOptimize(roadToPage(controller, path));
    }
}

void BM_WikiLinksOnOneLine(benchmark::State& state) { wikiLinks(state, " "); }
void BM_WikiLinksOnePerLine(benchmark::State& state) { wikiLinks(state, "\n"); }

struct ProcessRun {
    double seconds = 0;
    double peakMB = 0;
    int status = -1;
};

// Runs a program to its end, its output thrown away; wall time and its own peak memory. The peak
// comes from GNU time, a small parent: a child spawned from this process would inherit this
// process's peak.
ProcessRun runProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
{
    static const QString peakFile = QDir::temp().filePath(QStringLiteral("zav-bench-peak-%1").arg(getpid()));
    std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", peakFile.toStdString()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = status;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakMB = peak.readAll().trimmed().toDouble() / 1024.0;
    return run;
}

// How many diagrams a written page shows: a run that hit the diagram deadline shows fewer, and
// is then not the same work as one that drew them all.
int diagramsOnPage(const QString& page)
{
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<int>(file.readAll().count("class=\"zav-diagram\""));
}

void processBenchmark(benchmark::State& state, const std::vector<std::string>& arguments,
    const std::function<std::vector<std::string>()>& environment = {}, const QString& page = {})
{
    double peak = 0;
    int fewestDiagrams = std::numeric_limits<int>::max();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> env = environment ? environment() : std::vector<std::string>{};
        state.ResumeTiming();
        const ProcessRun run = runProcess(arguments, env);
        if (run.status != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMB);
        if (!page.isEmpty())
            fewestDiagrams = std::min(fewestDiagrams, diagramsOnPage(page));
    }
    state.counters["peak_rss_MB"] = peak;
    if (!page.isEmpty())
        state.counters["fewest_diagrams"] = fewestDiagrams;
}

// The program under test, and the build it is compared with when one is named.
const std::string& previewBaseline()
{
    static const std::string program = qEnvironmentVariable("ZAV_PREVIEW_BASELINE").toStdString();
    return program;
}

void zavPreviewOnBenchNote(benchmark::State& state, const std::string& program)
{
    const QString page = QDir(fixture().folder.path()).filePath(QStringLiteral("Bench.html"));
    processBenchmark(state, {program, fixture().path.toStdString(), "-o", page.toStdString()});
}

void BM_ProcessZavPreview(benchmark::State& state)
{
    zavPreviewOnBenchNote(state, ZAV_PREVIEW_PROGRAM);
}

void cmarkGfmProcess(benchmark::State& state, const QString& note)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (program.isEmpty()) {
        state.SkipWithError("cmark-gfm is not installed (scripts/install-deps.sh)");
        return;
    }
    processBenchmark(state, {program.toStdString(), "--smart", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                                note.toStdString()});
}

void BM_ProcessCmarkGfm(benchmark::State& state)
{
    cmarkGfmProcess(state, fixture().path);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Every Mermaid fence after the first `keep` made a plain code fence.
QByteArray keepDiagrams(QByteArray text, int keep)
{
    int seen = 0;
    for (qsizetype at = text.indexOf("```mermaid"); at >= 0; at = text.indexOf("```mermaid", at + 3)) {
        if (++seen > keep)
            text.replace(at, 10, "```text   ");
    }
    return text;
}

// 80 different formulas, inline and displayed: the math engine's own cost, in time and memory.
QByteArray makeMathNote()
{
    const char* const forms[] = {"x^{%1}+y_{%1}", "\\frac{a_{%1}}{b+%1}", "\\sum_{i=1}^{%1} i^2", "\\int_0^{%1} e^{-x}\\,dx",
        "\\begin{pmatrix} %1 & b \\\\ c & d\\end{pmatrix}", "\\sqrt{%1+\\alpha}"};
    QString text = QStringLiteral("# Math\n\n");
    for (int k = 0; k < 60; ++k) {
        text += QStringLiteral("Paragraph %1 with $%2$ inline.\n\n").arg(k).arg(QString::fromLatin1(forms[k % 6]).arg(k));
        if (k % 3 == 0)
            text += QStringLiteral("$$%1$$\n\n").arg(QString::fromLatin1(forms[(k + 1) % 6]).arg(k + 1));
    }
    return text.toUtf8();
}

// The notes of the whole-process rows, in one folder: the tour (with the notes it embeds and
// its images), its plain peer, the 512 KB note, the diagram README with 11 and with 1, and
// the note of formulas.
struct ProcessNotes {
    QTemporaryDir folder;
    QString path(const char* name) const { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }
    ProcessNotes()
    {
        const QDir tour(QStringLiteral(ZAV_SOURCE_DIR "/examples/tour"));
        QDir(folder.path()).mkpath(QStringLiteral("images"));
        for (const QString& name : tour.entryList({QStringLiteral("*.md")}, QDir::Files))
            QFile::copy(tour.filePath(name), path(name.toUtf8().constData()));
        const QDir images(tour.filePath(QStringLiteral("images")));
        for (const QString& name : images.entryList(QDir::Files))
            QFile::copy(images.filePath(name), QDir(path("images")).filePath(name));
        QByteArray plainTour = keepDiagrams(readBytes(path("Welcome.md")), 0);
        plainTour.replace('$', "");
        writeBytes(path("WelcomePlain.md"), plainTour);
        writeBytes(path("Plain512.md"), fixture().bytes);
        const QByteArray readme = readBytes(QStringLiteral(ZAV_SOURCE_DIR "/examples/diagrams/Architecture.md"));
        writeBytes(path("Diagrams11.md"), readme);
        writeBytes(path("Diagrams1.md"), keepDiagrams(readme, 1));
        writeBytes(path("Math80.md"), makeMathNote());
    }
};

ProcessNotes& processNotes()
{
    static ProcessNotes notes;
    return notes;
}

// Home, cache, configuration and data folders for the program: new ones for every run (cold),
// or one set kept across runs (warm).
std::vector<std::string> homeFolders(QTemporaryDir& home)
{
    const QString base = home.path();
    QDir(base).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(QDir(base).filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {"HOME=" + base.toStdString(), "XDG_CACHE_HOME=" + base.toStdString() + "/cache",
        "XDG_CONFIG_HOME=" + base.toStdString() + "/config", "XDG_DATA_HOME=" + base.toStdString() + "/data",
        "XDG_RUNTIME_DIR=" + base.toStdString() + "/runtime"};
}

void zavPreviewProcess(benchmark::State& state, const std::string& program, const char* note, bool cold)
{
    const QString page = processNotes().path(note) + QStringLiteral(".html");
    std::unique_ptr<QTemporaryDir> warmHome = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QTemporaryDir> coldHome;
    processBenchmark(state, {program, processNotes().path(note).toStdString(), "-o", page.toStdString()},
        [&] {
            if (!cold)
                return homeFolders(*warmHome);
            coldHome = std::make_unique<QTemporaryDir>();
            return homeFolders(*coldHome);
        },
        page);
}

const char* const processNoteNames[] = {"Welcome.md", "WelcomePlain.md", "Plain512.md", "Diagrams11.md", "Diagrams1.md", "Math80.md"};

void registerProcessRows()
{
    std::vector<std::pair<std::string, std::string>> programs{{"zav-preview", ZAV_PREVIEW_PROGRAM}};
    if (!previewBaseline().empty())
        programs.emplace_back("zav-preview-baseline", previewBaseline());
    for (const char* note : processNoteNames) {
        for (const bool cold : {true, false}) {
            for (const auto& [label, program] : programs) {
                const std::string name = "BM_Process/" + label + "/" + note + (cold ? "/cold" : "/warm");
                benchmark::RegisterBenchmark(name.c_str(), [program, note, cold](benchmark::State& state) {
                    zavPreviewProcess(state, program, note, cold);
                })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(1);
            }
        }
        const std::string name = std::string("BM_Process/cmark-gfm/") + note;
        benchmark::RegisterBenchmark(name.c_str(), [note](benchmark::State& state) { cmarkGfmProcess(state, processNotes().path(note)); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
}

[[maybe_unused]] const bool processRowsRegistered = (registerProcessRows(), true);

void registerBaselineRows()
{
    if (previewBaseline().empty())
        return;
    benchmark::RegisterBenchmark("BM_ProcessZavPreviewBaseline", [](benchmark::State& state) {
        zavPreviewOnBenchNote(state, previewBaseline());
    })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
}

[[maybe_unused]] const bool baselineRowsRegistered = (registerBaselineRows(), true);

} // namespace

BENCHMARK(BM_PreviewRoadToPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkGfmHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessZavPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ProcessCmarkGfm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WikiLinksOnOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WikiLinksOnePerLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRequestWithPageLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
