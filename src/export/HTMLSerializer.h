#pragma once

#include "export/ImageInliner.h"
#include "platform/syntax/SyntaxNode.h"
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

namespace zav::HTMLExporter {

// Turns a parsed Markdown tree into the body of the preview page. A plain value record that its
// user fills in; images of math and the fills of tables come through the hooks, which answer
// "nothing" until they are set, so the text fallbacks show. Elements nested deeper than the
// syntax layer's depth cap are written as their escaped plain text, so no note exhausts the stack.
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

    // The body of a document: its blocks joined by line feeds.
    QString render(const SyntaxNode& document) const;
    // The same, appended to `out` (a page written in place).
    void render(const SyntaxNode& document, QString& out) const;
    QString renderBlock(const SyntaxNode& node) const;
    // A node's inline children, concatenated.
    QString renderInlines(const SyntaxNode& node) const;

    DrawingAppearance appearance() const { return darkMode ? DrawingAppearance::dark : DrawingAppearance::light; }

private:
    void writeBlock(const SyntaxNode& node, QString& out, int depth) const;
    void writeParagraph(const SyntaxNode& node, QString& out, int depth) const;
    void writeCodeBlock(const SyntaxNode& node, QString& out) const;
    void writeTable(const SyntaxNode& node, QString& out, int depth) const;
    void writeBlockQuote(const SyntaxNode& node, QString& out, int depth) const;
    void writeList(const SyntaxNode& node, QString& out, int depth) const;
    void writeInlines(const SyntaxNode& node, QString& out, int depth) const;
    void writeInline(const SyntaxNode& node, QString& out, int depth) const;
    void writeText(const SyntaxNode& node, QString& out) const;
    void writeImage(const SyntaxNode& node, QString& out) const;
    std::optional<QString> mathImageURL(const QString& latex, double fontSize) const;
    // A bitmap as a data URL, when it still fits the page's image budget.
    std::optional<QString> inlinedPNG(const QImage& image) const;
    void writePlaceholder(const QString& escapedAlt, QString& out) const;

    // One image and one PNG encoding per formula and size, however often the formula occurs.
    mutable std::map<std::pair<QString, double>, std::optional<QString>> mathURLs_;
};

// The fills of a table's highlight rules (from the metadata comment after it), as colours of the
// theme's table-highlight palette; empty when the table has no readable comment or no rules.
std::map<Serializer::CellPosition, DynamicColor> tableHighlightFills(const QString& source, qsizetype tableStart,
    const Theme& theme);

} // namespace zav::HTMLExporter
