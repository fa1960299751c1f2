#include "markdown/styler/MarkdownStyler.h"

#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"
#include "shared/RecentCache.h"
#include "tables/FormulaTable.h"
#include "tables/MarkdownTable.h"
#include "tables/TableHighlightFills.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

#include <algorithm>
#include <deque>

namespace zav {

// Rows are cached by their own source text, so a restyle of a document with many tables renders
// only the rows that changed. The key also holds the cell style (as a small id), so editors with
// different themes share the cache without emptying it for each other, and the cell count: the
// parser pads a short row and cuts a long one to the header's width, so one row text gives
// different cells in tables of different widths.
struct MarkdownStyler::RenderedRowKey {
    QString source;
    bool header = false;
    std::int64_t styleId = 0;
    qsizetype cellCount = 0;
    friend bool operator==(const RenderedRowKey&, const RenderedRowKey&) = default;
};

namespace {

using RenderedRowKey = MarkdownStyler::RenderedRowKey;

struct RenderedRowKeyHash {
    std::size_t operator()(const RenderedRowKey& key) const noexcept
    {
        const std::size_t rest = (static_cast<std::size_t>(key.styleId) * 1024 + static_cast<std::size_t>(key.cellCount)) * 2
            + (key.header ? 1 : 0);
        return qHash(key.source) ^ rest * 0x9E3779B97F4A7C15ull;
    }
};

constexpr std::int64_t renderedRowCapacity = 8192;
// Distinct cell styles remembered at once (one per theme and font size in use). An id is never
// given out twice, so rows of a forgotten style can only age out of the cache, never be served.
constexpr std::size_t rememberedStyleCount = 8;

using RenderedRowCache = RecentCache<RenderedRowKey, TableData::Row, RenderedRowKeyHash>;

RenderedRowCache& renderedRowCache()
{
    static RenderedRowCache cache(renderedRowCapacity);
    return cache;
}

// A table longer than the row cache would push its own rows out of it on every restyle and
// render all of them again. The rows of the few long tables styled last are kept whole instead,
// from one styling of the table to the next, so a key in a long table renders only the rows it
// changed. Memory in proportion to those tables' rows, which their previews hold anyway.
using RenderedRowMap = std::unordered_map<RenderedRowKey, TableData::Row, RenderedRowKeyHash>;

struct LongTableRows {
    RenderedRowKey header;
    TableData::Row headerCells;
    RenderedRowMap rows;
};

constexpr qsizetype longTableRowCount = renderedRowCapacity / 8;
constexpr std::size_t rememberedLongTableCount = 4;

std::deque<LongTableRows>& rememberedLongTables()
{
    static std::deque<LongTableRows> tables;
    return tables;
}

std::int64_t cellStyleId(const TableCellStyle& style)
{
    static std::deque<std::pair<TableCellStyle, std::int64_t>> remembered;
    static std::int64_t nextId = 0;
    for (const auto& [known, id] : remembered)
        if (known == style)
            return id;
    if (remembered.size() >= rememberedStyleCount)
        remembered.pop_front();
    remembered.emplace_back(style, ++nextId);
    return nextId;
}

QFont systemFontOfSize(QFontDatabase::SystemFont kind, double size)
{
    QFont font = QFontDatabase::systemFont(kind);
    font.setPointSizeF(size > 0 ? size : 1);
    return font;
}

// The fills the table's metadata comment asks for, judged by the stored cell texts of this table
// and of the tables its rules and formulas refer to; empty without a readable comment or rules.
std::unordered_map<CellPosition, TableHighlight::Fill> highlightFills(const QString& text, qsizetype tableStart)
{
    std::unordered_map<CellPosition, TableHighlight::Fill> result;
    const auto table = FormulaTable::read(text, TextRange{tableStart, 0});
    if (!table || table->block.highlights.empty())
        return result;
    const std::set<QString> referenced = table->block.referencedTables();
    const std::vector<FormulaSheet> others = FormulaTable::sheets(text, referenced);
    const FormulaSheet sheet = table->sheet();
    const std::set<CellPosition> anchors(sheet.anchors.begin(), sheet.anchors.end());
    const std::map<CellPosition, CellPosition> spilled(sheet.spilled.begin(), sheet.spilled.end());
    for (auto& [position, fill] :
         TableHighlight::fills(table->block.highlights, sheet.name, sheet.cells, anchors, spilled, others))
        result.emplace(position, fill);
    return result;
}

// The widths the delimiter row stores, read from the table's first two lines: the rows below
// have no say in them, and a long table's would all be split for nothing.
std::optional<std::vector<qint64>> storedColumnWidths(const QString& text, qsizetype tableStart)
{
    const qsizetype headerEnd = text.indexOf(u'\n', tableStart);
    const qsizetype delimiterEnd = headerEnd < 0 ? -1 : text.indexOf(u'\n', headerEnd + 1);
    if (delimiterEnd < 0)
        return MarkdownTable::storedWidths(text, tableStart);
    // The text up to the delimiter row's end, read in place (the lines above the table included,
    // as the whole text's reading would meet them).
    const QString head = QString::fromRawData(text.constData(), delimiterEnd);
    return MarkdownTable::storedWidths(head, tableStart);
}

} // namespace

std::size_t MarkdownStyler::renderedRowCacheSize() { return renderedRowCache().size(); }

void MarkdownStyler::clearRenderedRowCache()
{
    renderedRowCache() = RenderedRowCache(renderedRowCapacity);
    rememberedLongTables().clear();
}

TableCellStyle MarkdownStyler::tableCellStyle() const
{
    TableCellStyle style;
    const double size = baseFontSize - 1.5;
    const auto themed = theme.fontFamily ? Theme::font(*theme.fontFamily, size, false) : std::nullopt;
    style.font = themed ? *themed : systemFontOfSize(QFontDatabase::GeneralFont, size);
    style.headerFont = style.font;
    style.headerFont.setWeight(QFont::DemiBold);
    style.codeFont = codeFontOfSize(baseFontSize - 2);
    style.textColor = Theme::color(theme.colors.text).value_or(systemColor(SystemColors::text()));
    style.linkColor = linkColor();
    style.codeBackground = codeBackground();
    if (const auto highlight = Theme::color(theme.colors.highlight)) {
        style.highlightColor = *highlight;
    } else {
        style.highlightColor = fallbackColor(FallbackColor::yellow);
        style.highlightColor.setAlphaF(0.35);
    }
    return style;
}

std::optional<RenderedRowKey> MarkdownStyler::renderedRowKey(const SyntaxNode& row, std::int64_t styleId,
                                                              bool header) const
{
    const auto range = elementRange(row);
    if (!range || !isInside(*range))
        return std::nullopt;
    QString rowSource = sourceText.mid(range->location, range->length);
    // Links, wiki links and footnotes may resolve differently from pass to pass.
    if (rowSource.contains(u'['))
        return std::nullopt;
    return RenderedRowKey{std::move(rowSource), header, styleId, row.childCount()};
}

TableData::Row MarkdownStyler::renderedRow(const SyntaxNode& row, const TableCellStyle& style,
                                                          bool header)
{
    assertMainActor("MarkdownStyler::renderedRow");
    const std::optional<RenderedRowKey> key = renderedRowKey(row, cellStyleId(style), header);
    return key ? cachedRow(row, style, *key) : attributedCells(row, style, header);
}

TableData::Row MarkdownStyler::cachedRow(const SyntaxNode& row, const TableCellStyle& style,
                                                        const RenderedRowKey& key)
{
    RenderedRowCache& cache = renderedRowCache();
    if (const auto* hit = cache.find(key))
        return *hit;
    TableData::Row cells = attributedCells(row, style, key.header);
    cache.insert(cells, key);
    return cells;
}

void MarkdownStyler::renderLongTableRows(const SyntaxNode& table, const TableCellStyle& style, TableData& data)
{
    assertMainActor("MarkdownStyler::renderLongTableRows");
    const std::int64_t styleId = cellStyleId(style);
    LongTableRows next;
    std::optional<SyntaxNode> head;
    for (const SyntaxNode& row : table.children())
        if (row.kind() == SyntaxNode::Kind::tableHead) {
            head = row;
            if (auto key = renderedRowKey(row, styleId, true))
                next.header = std::move(*key);
            break;
        }
    // Where this table's rows were kept last: the remembered table with the same header first,
    // then the others (a key in the header). Rows are matched by their text, so a row found in
    // another table is still the right one.
    std::deque<LongTableRows>& remembered = rememberedLongTables();
    const auto same = std::find_if(remembered.begin(), remembered.end(),
        [&](const LongTableRows& t) { return !next.header.source.isNull() && t.header == next.header; });
    std::vector<const RenderedRowMap*> earlier;
    if (same != remembered.end())
        earlier.push_back(&same->rows);
    for (auto it = remembered.begin(); it != remembered.end(); ++it)
        if (it != same)
            earlier.push_back(&it->rows);
    next.rows.reserve(std::size_t(table.childCount()));
    data.rows.reserve(std::size_t(table.childCount()));
    if (head) {
        const bool sameHeader = same != remembered.end() && !same->headerCells.empty();
        data.header = sameHeader ? same->headerCells : renderedRow(*head, style, true);
        if (!next.header.source.isNull())
            next.headerCells = data.header;
    }
    for (const SyntaxNode& row : table.children()) {
        if (row.kind() != SyntaxNode::Kind::tableRow)
            continue;
        std::optional<RenderedRowKey> key = renderedRowKey(row, styleId, false);
        if (!key) {
            data.rows.push_back(attributedCells(row, style, false));
            continue;
        }
        if (const auto kept = next.rows.find(*key); kept != next.rows.end()) {
            data.rows.push_back(kept->second);
            continue;
        }
        // The table's own remembered rows are handed on, not copied: it is forgotten below.
        if (same != remembered.end()) {
            if (auto node = same->rows.extract(*key)) {
                data.rows.push_back(node.mapped());
                next.rows.insert(std::move(node));
                continue;
            }
        }
        const TableData::Row* found = nullptr;
        for (const RenderedRowMap* rows : earlier)
            if (const auto hit = rows->find(*key); hit != rows->end()) {
                found = &hit->second;
                break;
            }
        data.rows.push_back(found ? *found : cachedRow(row, style, *key));
        next.rows.emplace(std::move(*key), data.rows.back());
    }
    if (same != remembered.end())
        remembered.erase(same);
    remembered.push_front(std::move(next));
    if (remembered.size() > rememberedLongTableCount)
        remembered.pop_back();
}

std::optional<SyntaxNode> MarkdownStyler::previousTable(const SyntaxNode& htmlBlock) const
{
    const qsizetype index = htmlBlock.indexInParent();
    const auto parent = htmlBlock.parent();
    if (lastTable && parent && lastTable->indexInParent() + 1 == index && lastTable->parent() == parent)
        return lastTable;
    if (!parent || index <= 0)
        return std::nullopt;
    const SyntaxNode previous = parent->child(index - 1);
    return previous.kind() == SyntaxNode::Kind::table ? std::optional<SyntaxNode>(previous) : std::nullopt;
}

std::optional<TextRange> MarkdownStyler::styleTable(const SyntaxNode& node)
{
    const PerfInterval interval(QStringLiteral("table"));
    lastTable = node;
    const auto range = elementRange(node);
    if (!range || !isInside(*range))
        return std::nullopt;

    if (mode == EditorMode::source) {
        attributedString.setFont(*range, codeFont_);
        return range;
    }
    if (sourceTables.count(range->location) > 0) {
        TextAttributes source;
        source.font = codeFont_;
        source.color = Theme::color(theme.colors.text).value_or(systemColor(SystemColors::text()));
        attributedString.addAttributes(*range, source);
        return range;
    }

    const TableCellStyle style = tableCellStyle();
    TableData data;
    if (node.childCount() > longTableRowCount) {
        renderLongTableRows(node, style, data);
    } else {
        for (const SyntaxNode& row : node.children()) {
            if (row.kind() == SyntaxNode::Kind::tableHead)
                data.header = renderedRow(row, style, true);
            else if (row.kind() == SyntaxNode::Kind::tableRow)
                data.rows.push_back(renderedRow(row, style, false));
        }
    }
    for (const SyntaxNode::Alignment alignment : node.columnAlignments())
        data.alignments.push_back(columnAlignment(alignment));
    data.columnWidths = storedColumnWidths(sourceText, range->location);

    // A cheap look for the metadata comment's marker right after the table spares the comment's
    // parse for every table without one.
    const qsizetype rest = sourceText.size() - range->end();
    if (rest >= 1) {
        const QStringView window = QStringView(sourceText).mid(range->end(), std::min(rest, FormulaTable::markerWindowLength));
        if (window.contains(QLatin1String("zav:table")))
            data.fills = highlightFills(sourceText, range->location);
    }

    appendPreview(*range, lastLineRange(*range), std::move(data));

    hideTableSources(*range);
    return range;
}

void MarkdownStyler::hideTableSources(TextRange range)
{
    TextAttributes hidden;
    hidden.font = hiddenMarkerFont();
    hidden.color = QColor(Qt::transparent);
    attributedString.addAttributes(range, hidden);
    keepHidden(range);
}

void MarkdownStyler::rehideHiddenSources()
{
    // Everything a pass may have laid over the hidden text that would still draw or take room.
    static const std::vector<QString> drawn{AttributeName::backgroundColor, AttributeName::link,
        AttributeName::underlineStyle, AttributeName::underlineColor, AttributeName::strikethroughStyle,
        AttributeName::strikethroughColor, AttributeName::baselineOffset, AttributeName::glyphInfo};
    TextAttributes hidden;
    hidden.font = hiddenMarkerFont();
    hidden.color = QColor(Qt::transparent);
    for (const TextRange& range : hiddenSourceRanges_)
        writeAttributes(range, hidden, drawn);
}

} // namespace zav
