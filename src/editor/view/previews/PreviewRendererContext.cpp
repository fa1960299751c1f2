/*
 * Turns a block preview into a renderer that already has its content, colours and size, so that
 * drawing looks nothing up. `makePreviewRenderer` picks a builder by the preview's kind; the
 * builder asks the loader or cache in the context for content, then fits the result to the column
 * width. Content that is absent yields a placeholder with a size of its own, so layout has a
 * height to work with either way. Diagrams also need their position in the document:
 * `diagramStarts` must run first, and its vector must outlive the context's span, which
 * `mermaidSlot` searches.
 */
#include "editor/view/previews/PreviewRendererContext.h"

#include "editor/view/previews/PreviewPainting.h"
#include "platform/MainActor.h"
#include "platform/text/AttributedStringLayout.h"
#include "preview/WikiEmbedLoader.h"
#include "render/ImageLoader.h"
#include "render/MathRenderer.h"
#include "render/MermaidRenderer.h"
#include "tables/TableLayout.h"
#include "themes/SystemColors.h"
#include "themes/Theme.h"
#include "themes/ThemeColor.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

// Placeholder boxes of images and diagrams without a size of their own.
constexpr double placeholderWidth = 240;
constexpr double placeholderHeight = 80;
// Caps the height only of images without a width suffix; a suffix is followed even when the image
// becomes taller.
constexpr double tallestImage = 320;
constexpr double tallestDiagram = 600;
constexpr double mathFontSize = 18;
// Must match the 6 pt that MathPreviewRenderer::draw leaves above and below the formula, or the
// formula is stretched.
constexpr double mathMargin = 6;
constexpr double tocFontSize = 12.5;
constexpr double tocRowHeight = 22;
constexpr double tocPadding = 12;
constexpr double tocIndentStep = 16;
constexpr double embedPadding = 14;
constexpr double embedTitleGap = 8;

QString loadingImageLabel() { return QStringLiteral("Loading image\u2026"); }
QString imageUnavailableLabel() { return QStringLiteral("Image unavailable"); }
QString renderingDiagramLabel() { return QStringLiteral("Rendering diagram\u2026"); }
QString diagramErrorLabel() { return QStringLiteral("Diagram error"); }
QString loadingNoteLabel() { return QStringLiteral("Loading note\u2026"); }
QString noteNotFoundLabel() { return QStringLiteral("Note not found"); }

QFont textFont(const Theme& theme, double size)
{
    // A family that yields no font falls through to the system font, just as a theme without a
    // family does.
    if (theme.fontFamily)
        if (auto font = Theme::font(*theme.fontFamily, size, false))
            return *font;
    return PreviewPainting::systemFont(size);
}

// A placeholder box: as wide as the size suffix asks, at most the column.
QSizeF placeholderSize(double width, std::optional<std::int64_t> suffixWidth)
{
    // In a 600 pt column a suffix of 400 gives 400 by 80 and no suffix gives 240 by 80; a 200 pt
    // column limits both to 200.
    return QSizeF(std::min(width, suffixWidth ? double(*suffixWidth) : placeholderWidth), placeholderHeight);
}

BlockPreviewRenderer imageRenderer(const ImagePreview& preview, double width, const PreviewRendererContext& context)
{
    ImagePreviewRenderer renderer;
    renderer.isCentered = true;
    renderer.isResizable = true;
    renderer.loadingLabel = loadingImageLabel();
    renderer.failedLabel = imageUnavailableLabel();
    renderer.fillColor = context.fill;
    renderer.borderColor = context.border;
    renderer.labelColor = context.label;
    const std::optional<QUrl> url = ImageLoader::resolve(preview.source, context.documentBaseURL);
    // Without an address or a loader nothing can arrive later, so this is shown as a failure and
    // not as loading.
    if (!url || !context.imageLoader) {
        renderer.failed = true;
        renderer.size = placeholderSize(width, preview.width);
        return renderer;
    }
    ImageLoader& loader = *context.imageLoader;
    renderer.image = loader.image(*url);
    renderer.failed = loader.hasFailed(*url);
    // While the image is still loading, a natural size the loader already knows gives the box its
    // final room, so the text below need not move when the picture arrives. After a failure no
    // size is asked for, and the box falls back to the placeholder's.
    if (renderer.image)
        renderer.naturalSize = renderer.image->deviceIndependentSize();
    else if (!renderer.failed)
        renderer.naturalSize = loader.naturalSize(*url);
    const std::optional<QSizeF> natural = renderer.naturalSize;
    // An image less than a point high would be a preview nobody can see or grab to resize: it
    // is shown like one without a size of its own.
    if (!natural || !(natural->width() > 0) || !(natural->height() >= 1)) {
        renderer.size = placeholderSize(width, preview.width);
        return renderer;
    }
    const double nw = natural->width();
    const double nh = natural->height();
    // A 1200 by 800 image in a 600 pt column takes the smallest of 0.5, 1 and 0.4 and becomes 480
    // by 320. With a suffix of 900 the column limits it to 600, so it becomes 600 by 400. Only a
    // suffix can enlarge: 300 on a 100 pt wide image triples it.
    const double scale = preview.width ? std::min(width, double(*preview.width)) / nw
                                       : std::min({width / nw, 1.0, tallestImage / nh});
    renderer.size = QSizeF(nw * scale, nh * scale);
    return renderer;
}

BlockPreviewRenderer tableRenderer(const TableData& data, double width, const PreviewRendererContext& context,
    const Theme& theme)
{
    TableLayout layout = context.tableLayouts ? context.tableLayouts->layout(data, width)
                                              : TableLayout(data, true, nullptr, width);
    // Read before the layout is moved into the renderer. Only the width is limited to the column;
    // a wider table keeps its full height.
    const QSizeF size(std::min(width, layout.size.width()), layout.size.height());
    return TablePreviewRenderer{std::move(layout), size,
        themeColor(theme.colors.tableBorder, SystemColors::separator(), context.appearance),
        themeColor(theme.colors.tableHeaderBackground,
            DynamicColor(withAlpha(SystemColors::quaternaryLabel().light, 0.18),
                withAlpha(SystemColors::quaternaryLabel().dark, 0.18)),
            context.appearance),
        TableHighlightPalette::forTheme(theme), context.appearance};
}

BlockPreviewRenderer tocRenderer(const TocData& data, double width, const PreviewRendererContext& context,
    const Theme& theme)
{
    const QFont font = PreviewPainting::systemFont(tocFontSize);
    const QFontMetricsF metrics(font);
    double largest = 0;
    // Each entry's indent counts towards its width: level 1 adds nothing, level 3 adds 32 pt.
    // Levels below 1 are treated as level 1, so they cannot make the result narrower.
    for (const TocData::Entry& entry : data.entries)
        largest = std::max(largest, metrics.horizontalAdvance(entry.text) + std::max(entry.level - 1, 0) * tocIndentStep);
    TocPreviewRenderer renderer;
    renderer.data = data;
    // Five entries give 5 * 22 + 24 = 134 pt of height; no entries leave just the padding.
    renderer.size = QSizeF(std::min(2 * tocPadding + largest, width),
        tocRowHeight * double(data.entries.size()) + 2 * tocPadding);
    renderer.entryColor = themeColor(theme.colors.link, SystemColors::blue(), context.appearance);
    renderer.borderColor = themeColor(theme.colors.tableBorder, SystemColors::separator(), context.appearance);
    renderer.rowHeight = tocRowHeight;
    renderer.padding = tocPadding;
    renderer.indentStep = tocIndentStep;
    return renderer;
}

BlockPreviewRenderer mathRenderer(const MathPreview& preview, double width, const PreviewRendererContext& context,
    const Theme& theme)
{
    MathPreviewRenderer renderer;
    renderer.image = MathRenderer::image(preview.latex, mathFontSize, context.dark);
    renderer.latex = preview.latex;
    renderer.isCentered = true;
    renderer.fillColor = context.fill;
    renderer.borderColor = context.border;
    renderer.textColor = themeColor(theme.colors.math, SystemColors::teal(), context.appearance);
    const QSizeF natural = renderer.image ? renderer.image->deviceIndependentSize() : QSizeF();
    // The width test keeps a formula without extent from being divided by.
    if (renderer.image && natural.width() > 0) {
        const double scale = std::min(width / natural.width(), 1.0);
        // Formulas are shrunk to fit but not enlarged. The margin is added after scaling: 800 by
        // 40 in a 400 pt column becomes 400 by 20, plus 12 pt of height.
        renderer.size = QSizeF(natural.width() * scale, natural.height() * scale + 2 * mathMargin);
    } else {
        // Dropped so that `draw` takes the source-text path that this size is meant for.
        renderer.image.reset();
        // Must be the font `draw` uses for the source. The extra 24 pt leave 12 on each side until
        // the column limits the box.
        const double textWidth = PreviewPainting::textSize(preview.latex, PreviewPainting::monospacedSystemFont(11)).width();
        renderer.size = QSizeF(std::min(textWidth + 24, width), 32);
    }
    return renderer;
}

BlockPreviewRenderer mermaidRenderer(const BlockPreview& block, const MermaidPreview& preview, double width,
    const PreviewRendererContext& context)
{
    ImagePreviewRenderer renderer;
    renderer.isCentered = true;
    renderer.isResizable = false;
    renderer.loadingLabel = renderingDiagramLabel();
    renderer.failedLabel = diagramErrorLabel();
    renderer.fillColor = context.fill;
    renderer.borderColor = context.border;
    renderer.labelColor = context.label;
    if (MermaidRenderer* diagrams = context.mermaidRenderer) {
        // The slot comes from the block's position and not from its source, so two diagrams with
        // the same text still get different slots.
        const int slot = mermaidSlot(context.diagramStarts, block.blockRange.location);
        renderer.image = diagrams->image(preview.source, context.dark, slot);
        // Either a failure of the renderer's page or one of this source in this appearance
        // switches the label to the error text.
        renderer.failed = diagrams->pageFailed() || diagrams->hasFailed(diagrams->cacheKey(preview.source, context.dark));
    } else {
        renderer.failed = true;
    }
    const QSizeF natural = renderer.image ? renderer.image->deviceIndependentSize() : QSizeF();
    if (renderer.image)
        renderer.naturalSize = natural;
    if (renderer.image && natural.width() > 0) {
        const double nw = natural.width();
        const double nh = natural.height();
        // A diagram less than a point high is limited by width alone, which avoids dividing by a
        // height near zero. Otherwise 1000 by 1500 in a 500 pt column takes 0.4 and becomes 400 by
        // 600.
        const double scale = nh >= 1 ? std::min({width / nw, 1.0, tallestDiagram / nh}) : std::min(width / nw, 1.0);
        renderer.size = QSizeF(nw * scale, nh * scale);
    } else {
        renderer.size = QSizeF(std::min(width, placeholderWidth), placeholderHeight);
    }
    return renderer;
}

BlockPreviewRenderer embedRenderer(const WikiEmbed& embed, double width, const PreviewRendererContext& context,
    const Theme& theme)
{
    // This width goes to the loader and may be larger than the card's inner width; `textWidth` is
    // what the card itself lays text out at, with its own floor of 40 pt.
    const double contentWidth = embedContentWidth(width);
    const double textWidth = std::max(width - 2 * embedPadding, 40.0);
    std::optional<WikiEmbedLoader::Content> content;
    // Stays true when there is no loader or no key, so those cases read as not found instead of
    // loading forever.
    bool failed = true;
    if (WikiEmbedLoader* loader = context.embedLoader) {
        content = loader->content(embed, theme, context.dark, contentWidth);
        // The key must be built from the same arguments as the request above, or the failure
        // looked up would belong to another entry.
        if (const auto key = loader->key(embed, theme, context.dark, contentWidth))
            failed = loader->hasFailed(*key);
    }

    EmbedPreviewRenderer renderer;
    renderer.fillColor = context.fill;
    renderer.borderColor = context.border;
    renderer.accentColor = themeColor(theme.colors.accent, SystemColors::blue(), context.appearance);
    renderer.labelColor = context.label;
    renderer.padding = embedPadding;
    renderer.titleGap = embedTitleGap;
    renderer.placeholderFont = textFont(theme, theme.baseFontSize - 1);
    AttributedString::Attributes titleAttributes;
    titleAttributes.font = textFont(theme, theme.baseFontSize);
    titleAttributes.color = renderer.accentColor;
    renderer.title = AttributedString(content ? content->title : embed.title, titleAttributes);
    if (content) {
        renderer.body = content->body;
        // Laid out here once, paragraph by paragraph: measured and drawn from the same lines.
        renderer.bodyLayout = std::make_shared<const RichTextBlock>(content->body, textWidth);
    }
    else
        renderer.placeholder = failed ? noteNotFoundLabel() : loadingNoteLabel();

    // The card's height limit: 660 pt for a visible height of 1000, and 240 once the visible
    // height drops below about 364.
    const double maximum = std::max(0.66 * context.visibleHeight, 240.0);
    renderer.titleHeight = AttributedStringLayout::boundingSize(renderer.title, textWidth).height();
    // Reading the placeholder is valid here because it was set above in exactly the case where no
    // layout was made.
    const double needed = renderer.bodyLayout
        ? std::ceil(renderer.bodyLayout->height())
        : std::ceil(PreviewPainting::textSize(*renderer.placeholder, renderer.placeholderFont).height()) + 4;
    // With the 660 pt limit and a 20 pt title, 660 - 20 - 8 - 28 leaves 604 pt for the body. The
    // floor of 60 keeps some text visible under a very tall title, even if the card then exceeds
    // the limit.
    const double available = std::max(maximum - renderer.titleHeight - embedTitleGap - EmbedPreviewRenderer::fadeHeight, 60.0);
    renderer.bodyHeight = std::min(available, needed);
    // An overhang of up to one point does not count as clipped, so rounding alone does not bring
    // up a fade.
    renderer.isClipped = needed > available + 1;
    if (renderer.isClipped)
        renderer.fade = EmbedPreviewRenderer::Fade{withAlpha(context.fill, 0), context.fill};
    // `fadeHeight` stands in the sum where the padding would: its 28 pt equal the 14 above the
    // title plus the 14 below the body. Changing either number alone alters the card's bottom
    // margin.
    renderer.size = QSizeF(width,
        std::ceil(renderer.titleHeight + embedTitleGap + renderer.bodyHeight + EmbedPreviewRenderer::fadeHeight));
    return renderer;
}

} // namespace

std::vector<qsizetype> diagramStarts(const std::vector<BlockPreview>& previews)
{
    std::vector<qsizetype> starts;
    for (const BlockPreview& preview : previews)
        if (std::holds_alternative<MermaidPreview>(preview.kind))
            starts.push_back(preview.blockRange.location);
    // `mermaidSlot` searches by bisection, which is valid only on ascending starts.
    std::sort(starts.begin(), starts.end());
    return starts;
}

double embedContentWidth(double width)
{
    return std::max(width - 2 * embedPadding, WikiEmbedLoader::minimumWidth);
}

int mermaidSlot(std::span<const qsizetype> starts, qsizetype blockStart)
{
    // For starts 10, 50 and 90, a block at 50 gets slot 1. A start that is not in the list gets
    // the slot it would be inserted at, and an empty list gives 0.
    return static_cast<int>(std::lower_bound(starts.begin(), starts.end(), blockStart) - starts.begin());
}

BlockPreviewRenderer makePreviewRenderer(const BlockPreview& preview, double width, const PreviewRendererContext& context)
{
    assertMainActor("makePreviewRenderer");
    const Theme& theme = context.theme ? *context.theme : Theme::defaultTheme();
    return std::visit(
        [&](const auto& kind) -> BlockPreviewRenderer {
            using Kind = std::decay_t<decltype(kind)>;
            // Chosen at compile time for each alternative. The diagram builder also receives the
            // whole preview, since its slot depends on where the block starts. The last branch
            // takes whatever kind is not named above it, so a new kind needs a branch of its own.
            if constexpr (std::is_same_v<Kind, ImagePreview>)
                return imageRenderer(kind, width, context);
            else if constexpr (std::is_same_v<Kind, TableData>)
                return tableRenderer(kind, width, context, theme);
            else if constexpr (std::is_same_v<Kind, TocData>)
                return tocRenderer(kind, width, context, theme);
            else if constexpr (std::is_same_v<Kind, MathPreview>)
                return mathRenderer(kind, width, context, theme);
            else if constexpr (std::is_same_v<Kind, MermaidPreview>)
                return mermaidRenderer(preview, kind, width, context);
            else
                return embedRenderer(kind, width, context, theme);
        },
        preview.kind);
}

} // namespace zav
