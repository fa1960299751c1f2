#pragma once

#include "export/FormulaImages.h"
#include "export/ImageInliner.h"
#include "export/RemoteImageDownloader.h"
#include "markdown/styler/TableCellStyle.h"
#include "platform/syntax/SyntaxNode.h"
#include "platform/text/AttributedString.h"
#include "render/MermaidRenderer.h"
#include "shared/SourceMap.h"
#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"
#include "themes/Theme.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zav {

// Turns one Markdown note into rich text: an AttributedString whose runs carry fonts, colours,
// paragraph styles, links and image attachments (display math, diagrams, tables and rules are
// images). Stateless; everything runs on the main thread. Nothing fails: what cannot be drawn
// degrades to text or is left out.
namespace ExportComposer {

struct Heading {
    int level = 1;
    QString text;
    qsizetype location = 0; // UTF-16 offset in the composed text where the heading starts
    friend bool operator==(const Heading&, const Heading&) = default;
};

struct Result {
    AttributedString text;
    std::vector<Heading> headings;
};

// Time the Mermaid renderer gets for the diagrams of one composition.
inline constexpr double mermaidTimeLimit = 8.0;

// What a composition for a paged file, or one repeated, adds to a plain one.
struct Options {
    // The tallest picture a page holds, in points; a table taller than that becomes several
    // pictures cut between its rows. None: one picture per table.
    std::optional<double> pageHeight;
    // The decoded bytes of the note's images together, each distinct image counted once (the
    // preview page's image budget); images past it show as placeholders.
    qint64 maxImageBytes = ImageInliner::Limits{}.maxPageBytes;
    // The note's formulas, for a caller that composes the same note again; a fresh set when none.
    std::shared_ptr<FormulaImages> formulas;
};

// Composes `markdown` (front matter dropped) for a column `width` points wide. Relative image
// paths resolve against `baseURL`; diagrams are drawn by `mermaid` when given. Remote images go
// through `downloader` (a fresh one with the preview's limits when none is given): each distinct
// URL at most once, one at a time, within one overall budget.
// Display formulas are typeset within the per-note budget of `options.formulas`; local, `data:`
// and downloaded images are decoded once per composition however often they are shown.
QCoro::Task<Result> compose(QString markdown, Theme theme, double width, std::optional<QUrl> baseURL = std::nullopt,
    QPointer<MermaidRenderer> mermaid = nullptr, std::shared_ptr<RemoteImageDownloader> downloader = nullptr,
    Options options = {});

// The trimmed, non-blank sources of the Mermaid code blocks, in document order (duplicates kept).
QStringList mermaidSources(const SyntaxNode& document);
// The sources of images starting with "http://" or "https://" (as written, case-sensitive).
QStringList remoteImageSources(const SyntaxNode& document);
// The remote images of a document that downloaded and decoded, by their exact source text.
QCoro::Task<std::map<QString, QImage>> downloadRemoteImages(SyntaxNode document,
    std::shared_ptr<RemoteImageDownloader> downloader);

// One composition's state: made once per compose call, dropped at its end. Only `headings` and
// `output` change while the blocks are composed; `output` is only appended to, except where an
// alert's marker is taken out.
struct Composer {
    Theme theme;
    double contentWidth = 0;
    QString source;          // the Markdown after front matter removal
    SourceMap sourceMap;     // of `source`, offset 0
    std::optional<QUrl> baseURL;
    std::map<QString, QImage> mermaidImages; // by trimmed diagram source
    std::map<QString, QImage> remoteImages;  // by exact image source text
    std::optional<double> pageHeight;        // see Options
    qint64 maxImageBytes = ImageInliner::Limits{}.maxPageBytes;
    std::shared_ptr<FormulaImages> formulas = std::make_shared<FormulaImages>();
    DrawingAppearance appearance = DrawingAppearance::light;
    AttributedString output;
    std::vector<Heading> headings;

    bool isDark() const { return appearance == DrawingAppearance::dark; }

    // Font, text colour and a paragraph style with the theme's paragraph spacing; afresh each call.
    TextAttributes baseAttributes() const;
    // The base attributes in the secondary label colour.
    TextAttributes placeholderAttributes() const;

    // Appends `content` and one line break in the base attributes; a paragraph style in
    // `attributes` is laid over the whole content.
    void appendBlock(const AttributedString& content, const std::optional<TextAttributes>& attributes = std::nullopt);
    // Appends one image paragraph and its line break. With `fit` the image is scaled down (never
    // up) to the content width and `maxHeight`. Attachments stand on the baseline: their bounds
    // are (0, -height, width, height).
    void appendAttachment(const QImage& image, std::optional<double> maxHeight, bool fit);
    // The bitmap an attachment shows for `image`.
    static QImage flattenedImage(const QImage& image);
    // The same, made once per distinct image of the composition: its uses share one bitmap.
    QImage flattened(const QImage& image) const;
    // Takes a distinct image's decoded bytes out of the image budget (a use of an image already
    // taken is free); false when it no longer fits.
    bool admitImage(const QImage& image) const;
    // The decoded image an inline image's source names (downloaded, `data:` or a local file),
    // decoded once per composition; none when it cannot be had.
    std::optional<QImage> sourceImage(const QString& source) const;

    // One block; `depth` is the list nesting level, 0 at the top.
    void renderBlock(const SyntaxNode& node, int depth);
    void renderHeading(const SyntaxNode& node);
    void renderParagraph(const SyntaxNode& node);
    void renderDisplayMath(const QString& latex);
    void renderCodeBlock(const SyntaxNode& node);
    void renderThematicBreak();
    void renderBlockQuote(const SyntaxNode& node, int depth);
    void renderList(const SyntaxNode& node, bool ordered, int depth);

    // Tables are drawn into one image paragraph (ExportComposerTables.cpp).
    void renderTable(const SyntaxNode& table);
    AttributedString tableCellText(const SyntaxNode& cell, const TableCellStyle& style, bool header) const;

    // Inline content: none of these write to `output`.
    AttributedString renderInlines(const SyntaxNode& node, const TextAttributes& attributes) const;
    AttributedString renderChildren(const SyntaxNode& node, const TextAttributes& attributes) const;
    AttributedString renderImage(const SyntaxNode& node, const TextAttributes& attributes) const;

    // Theme look-ups, every colour resolved under `appearance`.
    QColor color(const std::optional<QString>& hex, const DynamicColor& fallback) const;
    // The theme's text family (else the system font) at `size`.
    QFont textFont(double size, bool bold) const;
    // The theme's code family (else the monospaced system font) at `size`, regular weight.
    QFont codeFont(double size) const;
    // Behind inline code and code blocks.
    QColor codeBackground() const;

    // How deep the blocks and inlines being composed are nested; past the syntax layer's depth
    // cap only plain text is written, so no note exhausts the stack.
    mutable int nesting = 0;
    // Lists composed so far; each list's items carry its number.
    int lists = 0;

    // Per composition: images by source (local ones by canonical path), their flattened
    // bitmaps, and the distinct images taken out of the budget.
    mutable std::map<QString, std::optional<QImage>> decodedImages;
    mutable std::map<qint64, QImage> flattenedImages;
    mutable std::set<qint64> admittedImages;
    mutable qint64 usedImageBytes = 0;
};

} // namespace ExportComposer

} // namespace zav
