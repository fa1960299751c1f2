// The preview's HTML serializer over whole documents: any text becomes a body without crashing;
// every image on the page is a data: URL, a placeholder or the source as written, and the page's
// images never exceed their budget.
#include "export/HTMLSerializer.h"
#include "platform/syntax/SyntaxDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zav;

namespace {

QString folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // A folder with one real image, so relative image sources reach the inliner.
    folder = QDir::temp().filePath(QStringLiteral("zav-fuzz-serializer"));
    QDir().mkpath(folder);
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(QDir(folder).filePath(QStringLiteral("a.png")), "PNG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    HTMLExporter::Serializer serializer;
    serializer.theme = Theme::defaultTheme();
    serializer.baseURL = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    serializer.placeholdersForUnreadableImages = size % 2 == 0;
    serializer.source = text;
    serializer.sourceMap = SourceMap(text, 0);
    serializer.images = std::make_shared<ImageInliner>(ImageInliner::Limits{1024 * 1024, 4096});
    serializer.remoteImages[QStringLiteral("https://x.org/a.png")] = QStringLiteral("data:image/png;base64,QQ==");
    serializer.mermaidImages[QStringLiteral("graph")] = QImage(1, 1, QImage::Format_ARGB32);
    // Small formulas draw; the others fall back to their source.
    serializer.mathImage = [](const QString& latex, double, bool) -> std::optional<QImage> {
        if (latex.size() > 8)
            return std::nullopt;
        return QImage(2, 2, QImage::Format_ARGB32);
    };
    const auto document = SyntaxDocument::parse(text);
    const QString html = serializer.render(document.root());
    if (serializer.images->usedPageBytes() > serializer.images->limits().maxPageBytes)
        std::abort();
    (void)html;
    return 0;
}
