// The note as an OpenDocument file beside the same note as the preview page, in process and in
// the same run: the tour note and a README of about 100 KB, from the file to the bytes on disk
// (diagrams left out of both, so neither waits for the web engine). And the cost of repeats: a
// note that shows one 1 MiB picture 200 times against one that shows it once.
#include "preview/PreviewViewController.h"
#include "preview/RichTextExport.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zav;

namespace {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(ZAV_SOURCE_DIR "/") + relative;
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A README of about 100 KB: the project's own, as many times as it takes.
QByteArray readme()
{
    QFile file(sourcePath(QStringLiteral("README.md")));
    file.open(QIODevice::ReadOnly);
    const QByteArray one = file.readAll();
    QByteArray text;
    while (text.size() < 100 * 1024)
        text += one + "\n";
    return text;
}

// A PNG of noise of at least 1 MiB: it does not compress.
QByteArray bigPicture()
{
    QImage image(640, 560, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (noise.generate() & 0xffffffu);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Notes {
    QTemporaryDir folder;
    QString tour = sourcePath(QStringLiteral("examples/tour/Welcome.md"));
    QString readme;
    QString onePicture;
    QString manyPictures;
    qint64 pictureBytes = 0;

    Notes()
    {
        readme = writeFile(folder.path(), QStringLiteral("README.md"), ::readme());
        const QByteArray picture = bigPicture();
        pictureBytes = picture.size();
        writeFile(folder.path(), QStringLiteral("big.png"), picture);
        onePicture = writeFile(folder.path(), QStringLiteral("one.md"), "# Picture\n\n![big](big.png)\n");
        QByteArray many = "# Pictures\n\n";
        for (int i = 0; i < 200; ++i)
            many += "Use " + QByteArray::number(i) + ": ![big](big.png)\n\n";
        manyPictures = writeFile(folder.path(), QStringLiteral("many.md"), many);
    }
};

Notes& notes()
{
    static Notes made;
    return made;
}

void writeOdt(benchmark::State& state, const QString& note)
{
    const QString odt = QDir(notes().folder.path()).filePath(QStringLiteral("out.odt"));
    for (auto _ : state) {
        const auto failure = QCoro::waitFor(RichTextExport::writeOpenDocument(note, odt, false));
        if (failure)
            state.SkipWithError(failure->message.toUtf8().constData());
    }
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(odt).size());
}

void writePage(benchmark::State& state, const QString& note)
{
    PreviewViewController controller;
    controller.renderMermaid = [](QStringList, Theme, bool, std::chrono::milliseconds)
        -> QCoro::Task<PreviewViewController::MermaidImages> { co_return {}; };
    const QString html = QDir(notes().folder.path()).filePath(QStringLiteral("out.html"));
    for (auto _ : state) {
        const QString page = QCoro::waitFor(controller.makePage(note)).html;
        QFile file(html);
        file.open(QIODevice::WriteOnly);
        file.write(page.toUtf8());
    }
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(html).size());
}

void BM_TourToOdt(benchmark::State& state) { writeOdt(state, notes().tour); }
void BM_TourToPage(benchmark::State& state) { writePage(state, notes().tour); }
void BM_Readme100KBToOdt(benchmark::State& state) { writeOdt(state, notes().readme); }
void BM_Readme100KBToPage(benchmark::State& state) { writePage(state, notes().readme); }
void BM_OnePictureOnceToOdt(benchmark::State& state) { writeOdt(state, notes().onePicture); }
void BM_OnePicture200TimesToOdt(benchmark::State& state) { writeOdt(state, notes().manyPictures); }

} // namespace

BENCHMARK(BM_TourToOdt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TourToPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readme100KBToOdt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readme100KBToPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePictureOnceToOdt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePicture200TimesToOdt)->Unit(benchmark::kMillisecond);
