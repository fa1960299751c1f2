// The preview road on a 512 KB note: reading, decoding, wiki flattening, parsing, serialising and
// building the page (no network, no diagrams, no math images), next to cmark-gfm's own HTML
// rendering of the same text, and the full request with the page loaded in the web view.
#include "export/HTMLExporter.h"
#include "export/HTMLSerializer.h"
#include "export/MarkdownDocument.h"
#include "markdown/MarkdownFormatting.h"
#include "preview/PreviewText.h"
#include "preview/PreviewThemeSelection.h"
#include "preview/PreviewViewController.h"
#include "preview/QuickLookVault.h"
#include "authorship/MarkdownAnnotations.h"
#include "preview/WikiLinkFlattening.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <sys/resource.h>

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

QString roadToPage(const QString& path, const Theme& theme)
{
    const QString text = PreviewText::read(path);
    const QString body = MarkdownAnnotations::split(text).body;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    const QuickLookVault vault(folder);
    QString stripped = WikiLinkFlattening::flattenWikiLinks(
        body, [&](const QString& t) { return vault.resolve(t); },
        [&](const QString& t) -> std::optional<QString> {
            const auto url = vault.resolve(t);
            return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
        });
    if (const auto range = MarkdownFormatting::frontMatterRange(stripped))
        stripped.remove(range->location, range->length);
    MarkdownDocument document(stripped);
    HTMLExporter::Serializer serializer;
    serializer.theme = theme;
    serializer.baseURL = folder;
    serializer.placeholdersForUnreadableImages = true;
    serializer.source = stripped;
    serializer.sourceMap = SourceMap(stripped, 0);
    return HTMLExporter::page(QStringLiteral("Bench"), theme, serializer.render(document.root()));
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PreviewRoadToPage(benchmark::State& state)
{
    const Theme theme = PreviewThemeSelection::quickLookTheme(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(roadToPage(fixture().path, theme));
    state.SetBytesProcessed(state.iterations() * fixture().bytes.size());
    reportPeakMemory(state);
}

void BM_CmarkGfmHTML(benchmark::State& state)
{
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray& bytes = fixture().bytes;
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_SMART);
        cmark_llist* extensions = nullptr;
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
        (void)extensions;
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

} // namespace

BENCHMARK(BM_PreviewRoadToPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkGfmHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRequestWithPageLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
