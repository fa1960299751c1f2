// The fragment factory: which paragraphs draw more than their text, and with what.

#include "critique/CritiqueLayoutFragment.h"
#include "editor/view/MarkdownEditorView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "editor/view/previews/PreviewPainting.h"
#include "editor/view/previews/PreviewRendererContext.h"
#include "markdown/CodeHighlighter.h"
#include "platform/MainActor.h"
#include "preview/WikiEmbedLoader.h"
#include "render/MermaidRenderer.h"
#include "shared/PerfSignposter.h"
#include "themes/AlertType.h"
#include "themes/SystemColors.h"
#include "themes/ThemeColor.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace zav::MarkdownEditorView {

namespace {

// A narrower column would make previews too small to read; they overflow it instead.
constexpr double narrowestPreview = 120;

// Qt's lightness runs from 0 to 255, so the split lies at the middle: a base colour of #1e1e1e has
// lightness 30 and counts as dark, white has 255 and counts as light.
DrawingAppearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128 ? DrawingAppearance::dark : DrawingAppearance::light;
}

// Math, diagrams and embedded notes follow the application's appearance, not the text view's.
bool applicationIsDark()
{
    return appearanceOf(QGuiApplication::palette()) == DrawingAppearance::dark;
}

// Everything one fragment's decorations and renderers share, resolved once per paragraph.
struct FragmentStyle {
    // Held by reference, so a FragmentStyle must not outlive the theme it was made with.
    // makeLayoutFragment builds it on the stack and passes on only the colours and fonts it
    // yields.
    const Theme& theme;
    DrawingAppearance appearance;

    // The fallback covers both a colour the theme leaves unset and one that Theme::color cannot
    // turn into a colour. Only the fallback depends on the appearance; a theme colour is used as
    // it is.
    QColor resolved(const std::optional<QString>& hex, const DynamicColor& fallback) const
    {
        if (const auto colour = Theme::color(hex))
            return *colour;
        return fallback.resolved(appearance);
    }
    QColor opaque(const QColor& colour) const { return theme.opaqueColor(colour, appearance); }

    // Tries the theme's own code background, then that of its code highlighting theme, then a
    // faint system grey. The last is translucent at 0.2 alpha, which is why callers put the result
    // through opaque() before filling with it.
    QColor codeBackground() const
    {
        if (const auto colour = Theme::color(theme.colors.codeBackground))
            return *colour;
        if (theme.codeTheme)
            if (const auto colour = CodeHighlighter::backgroundColor(*theme.codeTheme))
                return *colour;
        return withAlpha(SystemColors::quaternaryLabel().resolved(appearance), 0.2);
    }
    QFont textFont(double size) const
    {
        if (theme.fontFamily)
            if (auto font = Theme::font(*theme.fontFamily, size, false))
                return *font;
        return PreviewPainting::systemFont(size);
    }
    QFont codeLabelFont() const
    {
        // Three points below the text but never under 8: a base size of 14 gives 11, a base size
        // of 10 gives 8 rather than 7.
        const double size = std::max(theme.baseFontSize - 3, 8.0);
        if (theme.codeFontFamily)
            if (auto font = Theme::font(*theme.codeFontFamily, size, false))
                return *font;
        return PreviewPainting::monospacedSystemFont(size);
    }
    QColor background() const { return resolved(theme.colors.background, SystemColors::textBackground()); }
    QColor bulletColor() const
    {
        // The accent stands in only when listMarker is unset. A listMarker that is set but yields
        // no colour goes straight to the system blue.
        return resolved(theme.colors.listMarker ? theme.colors.listMarker : theme.colors.accent, SystemColors::blue());
    }
    QColor checkboxColor(bool checked) const
    {
        if (checked)
            return resolved(theme.colors.accent, SystemColors::blue());
        return bulletColor();
    }
};

// The decorations one block gives the paragraph [start, end): one or two, in drawing order
// before sorting. `inset` and `width` are the paragraph's head indent and preview width.
void appendDecorations(std::vector<FragmentDecoration>& out, const BlockDecoration& block, const FragmentStyle& style,
    qsizetype start, qsizetype end, double headIndent, double gap, double previewWidth)
{
    const qsizetype ds = block.range.location;
    const qsizetype de = block.range.location + block.range.length;
    // A block may span several paragraphs, and each gets its own piece. For a block at [100, 160)
    // over paragraphs [100, 120) and [120, 160), the first piece has startsHere true and endsHere
    // false, the second the reverse. A block that begins partway into the paragraph also counts as
    // starting here.
    const bool startsHere = ds >= start;
    const bool endsHere = end >= de;
    const auto spanning = [&](FragmentDecoration::Shape shape, double pad) {
        FragmentDecoration decoration(std::move(shape));
        // Inset and width are both measured against the block's own indent: with a head indent of
        // 32, a block indent of 20 and a preview width of 600, the inset is 12 and the width 580.
        decoration.inset = headIndent - block.indent;
        decoration.width = previewWidth - block.indent;
        decoration.pad = pad;
        decoration.isBlockStart = startsHere;
        decoration.isBlockEnd = endsHere;
        // The paragraph spacing is handed on for every piece but the last, so a panel or bar can
        // run unbroken across the space between its paragraphs without reaching past the end of
        // the block.
        decoration.gapFill = endsHere ? 0 : gap;
        out.push_back(std::move(decoration));
    };
    // For marks that belong to a single paragraph: they are start and end at once, and pad and
    // gapFill keep their defaults because there is no neighbouring piece to join.
    const auto inline_ = [&](FragmentDecoration::Shape shape, double inset, double width) {
        FragmentDecoration decoration(std::move(shape));
        decoration.inset = inset;
        decoration.width = width;
        decoration.isBlockStart = true;
        decoration.isBlockEnd = true;
        out.push_back(std::move(decoration));
    };
    const Theme& theme = style.theme;
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BlockDecoration::Alert>) {
                const QColor colour = AlertTypes::color(kind.type).resolved(style.appearance);
                spanning(FragmentDecoration::Panel{style.opaque(withAlpha(colour, 0.08))}, 6);
                spanning(FragmentDecoration::LeftBar{colour}, 6);
            } else if constexpr (std::is_same_v<Kind, CodeBlockChrome>) {
                spanning(FragmentDecoration::Panel{style.opaque(style.codeBackground())}, 0);
                // Only the block's first paragraph carries the language name; without the
                // startsHere test every line of the code block would repeat it. A fence with no
                // language, or an empty one, gets the panel alone.
                if (startsHere && kind.language && !kind.language->isEmpty()) {
                    const QColor label = withAlpha(style.resolved(theme.colors.marker, SystemColors::quaternaryLabel()), 0.5);
                    inline_(FragmentDecoration::CodeLanguage{*kind.language, style.codeLabelFont(), label},
                        headIndent - block.indent, previewWidth - block.indent);
                }
            } else if constexpr (std::is_same_v<Kind, BlockDecoration::Bullet>) {
                // The marker's place is passed relative to the paragraph: a bullet at 204 in a
                // paragraph that starts at 200 gives 4. The checkbox below does the same and adds
                // the marker's length.
                inline_(FragmentDecoration::Bullet{kind.text, style.textFont(theme.baseFontSize), style.bulletColor(),
                            ds - start},
                    0, 0);
            } else if constexpr (std::is_same_v<Kind, BlockDecoration::Checkbox>) {
                inline_(FragmentDecoration::Checkbox{kind.checked, style.checkboxColor(kind.checked), style.background(),
                            style.textFont(theme.baseFontSize), ds - start, de - ds},
                    0, 0);
            } else if constexpr (std::is_same_v<Kind, BlockDecoration::Blockquote>) {
                // Only a quote with no indent gets the wide pad and the theme's fill. A nested
                // quote adds just its bar, so the fill is not laid down a second time within the
                // outer quote.
                const bool topLevel = block.indent == 0;
                spanning(FragmentDecoration::LeftBar{style.resolved(theme.colors.blockquoteBar, SystemColors::separator())},
                    topLevel ? 6 : 2);
                if (topLevel)
                    if (const auto fill = Theme::color(theme.colors.blockquoteBackground))
                        spanning(FragmentDecoration::Panel{style.opaque(*fill)}, 6);
            } else if constexpr (std::is_same_v<Kind, BlockDecoration::Rule>) {
                spanning(FragmentDecoration::Rule{style.resolved(theme.colors.rule, SystemColors::separator())}, 0);
            }
        },
        block.kind);
}

// Settled means no further picture is to be waited for: it is drawn, it failed, or the page that
// draws them failed altogether. Failures must count, or their keys would stay in waitingDiagrams
// and be checked again after every render.
bool diagramIsSettled(const MermaidRenderer& diagrams, const QString& key)
{
    return diagrams.pageFailed() || diagrams.isCached(key) || diagrams.hasFailed(key);
}

// Remembers a diagram or embedded note that the fragment just made shows without its content
// (a placeholder, or the older picture while a new one is drawn or read).
void noteWaitingContent(Coordinator& coordinator, const BlockPreview& preview, double width, bool dark)
{
    if (const auto* diagram = std::get_if<MermaidPreview>(&preview.kind)) {
        if (const MermaidRenderer* diagrams = coordinator.mermaidRenderer) {
            QString key = diagrams->cacheKey(diagram->source, dark);
            if (!diagramIsSettled(*diagrams, key))
                coordinator.waitingDiagrams.insert(std::move(key));
        }
    } else if (const auto* embed = std::get_if<WikiEmbed>(&preview.kind)) {
        if (const WikiEmbedLoader* notes = coordinator.embedLoader) {
            // The width and appearance are stored with the embed so that embedsDidLoad can build
            // the same loader key later, even if the column or the appearance has changed by then.
            Coordinator::WaitingEmbed waiting{*embed, embedContentWidth(width), dark};
            const auto key = notes->key(waiting.embed, coordinator.theme, dark, waiting.contentWidth);
            auto& list = coordinator.waitingEmbeds;
            // A paragraph can be laid out many times while its note loads, so an equal entry is
            // not added twice. The diagrams above need no such test because their keys go into a
            // set.
            if (key && notes->isLoading(*key) && std::find(list.begin(), list.end(), waiting) == list.end())
                list.push_back(std::move(waiting));
        }
    }
}

} // namespace

void Coordinator::diagramsDidRender()
{
    assertMainActor("diagramsDidRender");
    if (!mermaidRenderer || waitingDiagrams.empty())
        return;
    const bool dark = applicationIsDark();
    std::set<QString> stillWaiting;
    std::vector<TextRange> arrived;
    // Walks the previews the document has now rather than the waiting keys, since the ranges to
    // lay out again come from them. waitingDiagrams is left untouched during the loop, so two
    // blocks with the same source and thus the same key are both found.
    for (const BlockPreview& preview : blockPreviews) {
        const auto* diagram = std::get_if<MermaidPreview>(&preview.kind);
        if (!diagram)
            continue;
        QString key = mermaidRenderer->cacheKey(diagram->source, dark);
        if (!waitingDiagrams.contains(key))
            continue;
        if (diagramIsSettled(*mermaidRenderer, key))
            arrived.push_back(preview.anchorRange);
        else
            stillWaiting.insert(std::move(key));
    }
    // A diagram edited away waits for nothing.
    waitingDiagrams = std::move(stillWaiting);
    // The waiting set is replaced before this call: a fragment made again during it may add keys
    // through noteWaitingContent, and those must land in the new set rather than be overwritten.
    if (!arrived.empty())
        invalidatePreviewLayout(arrived);
}

// Sorts the waiting notes into those still loading and the rest, then lays out the paragraphs that
// show the rest. A note counts as arrived once its key is no longer loading, so a failed load, or
// a key that can no longer be made, also ends the wait.
void Coordinator::embedsDidLoad()
{
    assertMainActor("embedsDidLoad");
    if (!embedLoader || waitingEmbeds.empty())
        return;
    std::vector<WaitingEmbed> stillWaiting;
    std::vector<WikiEmbed> loaded;
    for (WaitingEmbed& waiting : waitingEmbeds) {
        const auto key = embedLoader->key(waiting.embed, theme, waiting.dark, waiting.contentWidth);
        if (key && embedLoader->isLoading(*key))
            stillWaiting.push_back(std::move(waiting));
        else
            loaded.push_back(std::move(waiting.embed));
    }
    waitingEmbeds = std::move(stillWaiting);
    std::vector<TextRange> arrived;
    // Matched by the embed's value, not by position, so a note embedded in two places is laid out
    // again in both, and one that was edited away matches nothing.
    for (const BlockPreview& preview : blockPreviews)
        if (const auto* embed = std::get_if<WikiEmbed>(&preview.kind))
            if (std::find(loaded.begin(), loaded.end(), *embed) != loaded.end())
                arrived.push_back(preview.anchorRange);
    if (!arrived.empty())
        invalidatePreviewLayout(arrived);
}

// A null result from makeLayoutFragment means the paragraph has nothing to draw besides its text,
// and it then gets the critique fragment. Null leaves this method only when there is no text view.
std::unique_ptr<TextLayoutFragment> Coordinator::textLayoutFragment(TextRange paragraph)
{
    // Each fragment made is one paragraph laid out again: the signpost counts them.
    const PerfInterval interval(QStringLiteral("fragment"));
    if (!textView)
        return nullptr;
    if (auto fragment = makeLayoutFragment(paragraph))
        return fragment;
    return std::make_unique<CritiqueLayoutFragment>(&textView->layoutManager());
}

std::unique_ptr<TextLayoutFragment> Coordinator::makeLayoutFragment(TextRange paragraph)
{
    assertMainActor("makeLayoutFragment");
    // Documents without previews, labels or decorations pay one check per paragraph.
    if (!previewsEnabled || mode != EditorMode::preview
        || (blockPreviews.empty() && headingLabels.empty() && blockDecorations.empty()) || !textView)
        return nullptr;
    // A contentColumnWidth of 0 means none is set, and the container's width is used. If that is
    // not positive either, there is no width to size previews for and the paragraph stays plain.
    const double column = contentColumnWidth > 0 ? contentColumnWidth : textView->layoutManager().containerWidth();
    if (!(column > 0) || paragraph.length < 1)
        return nullptr;
    const qsizetype start = paragraph.location;
    const qsizetype end = paragraph.location + paragraph.length;

    // The three indexes return positions into blockPreviews, headingLabels and blockDecorations.
    // Each index must therefore be rebuilt whenever its vector changes, or these lookups pick the
    // wrong entry or run past the end.
    std::vector<const BlockPreview*> previews;
    for (const std::int64_t position : previewIndex.query(start, paragraph.length))
        previews.push_back(&blockPreviews[std::size_t(position)]);

    // Decorations follow the text view's palette, while context.dark below follows the
    // application's. The two can differ within one fragment, so they are not interchangeable.
    const DrawingAppearance appearance = appearanceOf(textView->palette());
    const FragmentStyle style{theme, appearance};

    std::optional<LeadingLabel> label;
    // A paragraph shows one label at most: if several fall within it, the first the index returns
    // is used. At a base size of 20 the label is set at 17.
    if (const std::vector<std::int64_t> labels = labelIndex.query(start, paragraph.length); !labels.empty()) {
        const double size = 0.85 * theme.baseFontSize;
        const QColor colour = Theme::color(theme.colors.marker)
                                  ? withAlpha(*Theme::color(theme.colors.marker), 0.8)
                                  : SystemColors::tertiaryLabel().resolved(appearance);
        label = LeadingLabel{headingLabels[std::size_t(labels.front())].label, style.textFont(size), colour};
    }

    // Both values are read from the paragraph's first character and stay 0 when it has no
    // paragraph style. The bounds check matters if the storage is shorter than the requested
    // paragraph.
    double headIndent = 0;
    double gap = 0;
    const TextStorage& storage = textView->textStorage();
    if (start < storage.length()) {
        const QVariant value = storage.attribute(AttributeName::paragraphStyle, start);
        if (value.canConvert<ParagraphStyle>()) {
            const auto paragraphStyle = value.value<ParagraphStyle>();
            headIndent = paragraphStyle.firstLineHeadIndent;
            gap = paragraphStyle.paragraphSpacing;
        }
    }

    // Our lines carry no padding of their own inside the container, so previews take the column.
    const double previewWidth = std::max(column, narrowestPreview);
    std::vector<FragmentDecoration> decorations;
    for (const std::int64_t position : decorationIndex.query(start, paragraph.length))
        appendDecorations(decorations, blockDecorations[std::size_t(position)], style, start, end, headIndent, gap,
            previewWidth);
    // Alerts append their panel before the bar, blockquotes the bar before the fill, and nested
    // blocks add their own, so the final order rests on this sort and not on the order of
    // appending.
    FragmentDecoration::sort(decorations);

    if (previews.empty() && !label && decorations.empty())
        return nullptr;

    // The context borrows the theme and the table layouts by pointer from the coordinator, so
    // whatever keeps those pointers must not outlive it.
    PreviewRendererContext context;
    context.theme = &theme;
    context.tableLayouts = &tableLayouts;
    context.imageLoader = imageLoader;
    context.mermaidRenderer = mermaidRenderer;
    context.embedLoader = embedLoader;
    context.documentBaseURL = documentBaseURL;
    context.diagramStarts = diagramPreviewStarts;
    context.visibleHeight = textView->viewport()->height();
    context.appearance = appearance;
    context.dark = applicationIsDark();
    context.fill = style.opaque(style.codeBackground());
    context.border = style.resolved(theme.colors.tableBorder, SystemColors::separator());
    context.label = style.resolved(theme.colors.blockquote, SystemColors::secondaryLabel());
    std::vector<BlockPreviewRenderer> renderers;
    renderers.reserve(previews.size());
    for (const BlockPreview* preview : previews) {
        renderers.push_back(makePreviewRenderer(*preview, previewWidth, context));
        // Checked once the renderer exists, so the loader and the diagram renderer are asked about
        // the state that making it left behind.
        noteWaitingContent(*this, *preview, previewWidth, context.dark);
    }

    return std::make_unique<BlockPreviewLayoutFragment>(
        std::move(renderers), std::move(label), std::move(decorations), previewWidth, appearance);
}

} // namespace zav::MarkdownEditorView
