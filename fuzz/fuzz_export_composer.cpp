// The rich-text composer's block pass over whole documents: any text composes without crashing;
// the result ends in a line break, every heading starts inside it, and attachments stand only on
// their placeholder character.
#include "export/ExportComposer.h"
#include "markdown/MarkdownParser.h"
#include "render/MathRenderer.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

QString folder;

ExportComposer::Composer compose(const QString& text, double width)
{
    auto [document, sourceMap] = MarkdownParser::parse(text);
    ExportComposer::Composer composer;
    composer.theme = Theme::defaultTheme();
    composer.contentWidth = width;
    composer.source = text;
    composer.sourceMap = std::move(sourceMap);
    composer.baseURL = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    composer.remoteImages[QStringLiteral("https://x.org/a.png")] = QImage(3, 1, QImage::Format_ARGB32);
    composer.mermaidImages[QStringLiteral("graph")] = QImage(1, 1, QImage::Format_ARGB32);
    const SyntaxNode root = document.root();
    for (qsizetype i = 0; i < root.childCount(); ++i)
        composer.renderBlock(root.child(i), 0);
    return composer;
}

} // namespace

// Fontconfig keeps what it allocates when a font size or style is first matched, and the code
// highlighter's JavaScript engine keeps its own heap: their caches, not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the life of the process: tearing it down at exit races the font and GL caches.
    new QGuiApplication(*argc, *argv);
    // A folder with one real image, so relative image sources are read.
    folder = QDir::temp().filePath(QStringLiteral("zav-fuzz-composer"));
    QDir().mkpath(folder);
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(QDir(folder).filePath(QStringLiteral("a.png")), "PNG");
    // Small formulas draw; the others fall back to their source (the real typesetter is slow).
    MathRenderer::setTypesetter([](const QString& latex, double, const QColor&) -> std::optional<QImage> {
        if (latex.size() > 8)
            return std::nullopt;
        return QImage(40, 12, QImage::Format_ARGB32);
    });
    // The font database's one-time set-up (fontconfig's caches) happens here, not in a run.
    compose(QStringLiteral("# h\n\n**b** *i* `c`\n\n```\ncode\n```\n\n> [!NOTE] n\n\n- [x] t\n"), 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ExportComposer::Composer composer = compose(text, 120 + static_cast<double>(size % 400));

    const QString& out = composer.output.string();
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        std::abort();
    for (const auto& heading : composer.headings) {
        if (heading.location < 0 || heading.location > out.size())
            std::abort();
    }
    for (const auto& run : composer.output.runs()) {
        if (run.attributes.attachment && out.mid(run.range.location, run.range.length).count(AttachmentCharacter) != run.range.length)
            std::abort();
    }
    return 0;
}
