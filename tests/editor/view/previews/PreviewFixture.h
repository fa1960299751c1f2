#pragma once

#include "editor/view/previews/PreviewRendererContext.h"
#include "preview/WikiEmbedLoader.h"
#include "render/ImageLoader.h"
#include "tables/TableLayout.h"
#include "themes/Theme.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zav::test {

// A one-colour PNG of `pixels` whose header gives `dotsPerMeter` (x, y) as its resolution, so
// its natural size in points is pixels × 72 / dpi; without a resolution the file says none and
// 72 dpi is meant.
inline QByteArray pngBytes(QSize pixels, QColor colour, std::optional<QPoint> dotsPerMeter = std::nullopt)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(colour);
    if (dotsPerMeter) {
        image.setDotsPerMeterX(dotsPerMeter->x());
        image.setDotsPerMeterY(dotsPerMeter->y());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (!dotsPerMeter) {
        // Qt always writes a resolution; take the chunk out (length, type, 9 bytes, checksum).
        const qsizetype at = bytes.indexOf("pHYs");
        if (at >= 4)
            bytes.remove(at - 4, 4 + 4 + 9 + 4);
    }
    return bytes;
}

// A note folder with images and notes, the real loaders over it, and the context that renderer
// construction reads.
struct PreviewWorld {
    QTemporaryDir folder;
    Theme theme = Theme::defaultTheme();
    TableLayoutCache tableLayouts;
    ImageLoader images;
    std::unique_ptr<WikiEmbedLoader> embeds;
    std::vector<qsizetype> diagrams;

    PreviewWorld()
    {
        embeds = std::make_unique<WikiEmbedLoader>(QUrl::fromLocalFile(folder.path()));
        embeds->resolve = [this](const QString& target) -> std::optional<QUrl> {
            const QString path = folder.filePath(target + ".md");
            if (!QFile::exists(path))
                return std::nullopt;
            return QUrl::fromLocalFile(path);
        };
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    PreviewRendererContext context()
    {
        PreviewRendererContext c;
        c.theme = &theme;
        c.tableLayouts = &tableLayouts;
        c.imageLoader = &images;
        c.embedLoader = embeds.get();
        c.documentBaseURL = QUrl::fromLocalFile(folder.path() + "/");
        c.diagramStarts = diagrams;
        c.visibleHeight = 600;
        c.fill = QColor(240, 240, 240);
        c.border = QColor(200, 200, 200);
        c.label = QColor(90, 90, 90);
        return c;
    }

    BlockPreviewRenderer make(BlockPreviewKind kind, double width, std::optional<PreviewRendererContext> given = std::nullopt)
    {
        return makePreviewRenderer(BlockPreview{{0, 1}, {0, 1}, std::move(kind)}, width, given ? *given : context());
    }
};

} // namespace zav::test
