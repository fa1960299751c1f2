#pragma once

#include "export/ImageInliner.h"
#include "shared/SourceMap.h"
#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"
#include "themes/Theme.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

struct cmark_node;

namespace zav::HTMLExporter {

// Turns a parsed Markdown tree into the body of the preview page. A plain value record that its
// user fills in; images of math and the fills of tables come through the hooks, which answer
// "nothing" until they are set, so the text fallbacks show.
struct Serializer {
    // (row, column); row 0 is the header row.
    using CellPosition = std::pair<int, int>;
    using MathImage = std::function<std::optional<QImage>(const QString& latex, double fontSize, bool dark)>;
    // The fills of the table starting at `tableStart` in `source`, when its metadata comment has rules.
    using TableFills = std::function<std::map<CellPosition, DynamicColor>(const QString& source, qsizetype tableStart,
        const Theme& theme)>;

    Theme theme;
    std::optional<QUrl> baseURL;
    bool darkMode = false;
    std::map<QString, QImage> mermaidImages;
    std::map<QString, QString> remoteImages;
    bool placeholdersForUnreadableImages = false;
    QString source;
    std::optional<SourceMap> sourceMap;

    MathImage mathImage;
    TableFills tableFills;
    // Encodes, checks and counts the page's images; copies of a serializer share it, so one page
    // has one image budget.
    std::shared_ptr<ImageInliner> images = std::make_shared<ImageInliner>();

    QString render(cmark_node* document) const;
    QString renderBlock(cmark_node* node) const;
    QString renderParagraph(cmark_node* node) const;
    QString renderCodeBlock(cmark_node* node) const;
    QString renderTable(cmark_node* node) const;
    QString renderBlockQuote(cmark_node* node) const;
    QString renderList(cmark_node* node, bool ordered) const;
    QString renderInlines(cmark_node* node) const;
    QString renderInline(cmark_node* node) const;
    QString renderText(const QString& text, const std::optional<QString>& sourceText = std::nullopt) const;
    QString renderImage(cmark_node* node) const;

    DrawingAppearance appearance() const { return darkMode ? DrawingAppearance::dark : DrawingAppearance::light; }

    // The plain text of a node: its text without markup.
    static QString plainText(cmark_node* node);

private:
    std::optional<std::pair<qsizetype, qsizetype>> sourceRange(cmark_node* node) const;
    std::optional<QString> displayMathSource(cmark_node* paragraph) const;
    std::optional<QString> textRunSource(cmark_node* text) const;
    std::optional<QString> mathImageURL(const QString& latex, double fontSize) const;
    // A bitmap as a data URL, when it still fits the page's image budget.
    std::optional<QString> inlinedPNG(const QImage& image) const;
    QString placeholder(const QString& escapedAlt) const;
};

// The fills of a table's highlight rules (from the metadata comment after it), as colours of the
// theme's table-highlight palette; empty when the table has no readable comment or no rules.
std::map<Serializer::CellPosition, DynamicColor> tableHighlightFills(const QString& source, qsizetype tableStart,
    const Theme& theme);

} // namespace zav::HTMLExporter
