// The "edit in a table cell" step: a key inside one cell of a long table restyles that row alone.

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"
#include "tables/MarkdownTable.h"

#include <algorithm>

namespace zav {

namespace {

// Characters whose meaning reaches past their own cell or line: cell edges and escapes, line
// ends, references resolved against the whole note, and what the passes over the text may match
// across lines (math, highlights, super- and subscripts, entities).
bool holdsFarReaching(QStringView text)
{
    static constexpr std::u16string_view farReaching = u"|\\\n\r[]$^~&=";
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return farReaching.find(c.unicode()) != std::u16string_view::npos; });
}

// What a pass over the table's text could match across its lines.
bool holdsCrossing(QStringView text)
{
    static constexpr std::u16string_view crossing = u"\\[$^~&";
    return text.contains(u"==")
        || std::any_of(text.begin(), text.end(), [](QChar c) { return crossing.find(c.unicode()) != std::u16string_view::npos; });
}

template <typename T, typename RangeOf>
bool anyInside(const std::vector<T>& items, RangeOf rangeOf, TextRange block)
{
    return std::any_of(items.begin(), items.end(), [&](const T& item) {
        const TextRange r = rangeOf(item);
        return r.location < block.end() && r.end() > block.location;
    });
}

} // namespace

bool MarkdownSyntaxStyler::styleTableCellEdit(qsizetype start, qsizetype oldEnd, qsizetype newEnd, TextView& view,
    const QString& text, EditorMode mode, qsizetype caret, std::optional<qint64> revision)
{
    const qsizetype delta = newEnd - oldEnd;
    TextStorage& storage = view.textStorage();
    if (mode != EditorMode::preview || !unstyled_.empty() || context_.blocks.empty() || start < 0 || oldEnd < start
        || newEnd < start || newEnd > text.size() || storage.length() != text.size() || styled_.size() + delta != text.size())
        return false;
    const std::size_t index = IncrementalStyling::firstBlockEndingAtOrAfter(oldEnd, context_.blocks);
    const TextRange oldTable = context_.blocks[index];
    if (oldTable.length < minimumTableEditLength || start < oldTable.location || oldEnd > oldTable.end()
        || sourceTables.count(oldTable.location) > 0)
        return false;
    const auto preview = std::find_if(blockPreviews_.begin(), blockPreviews_.end(),
        [&](const BlockPreview& p) { return p.blockRange == oldTable && std::holds_alternative<TableData>(p.kind); });
    if (preview == blockPreviews_.end() || !std::get<TableData>(preview->kind).fills.empty())
        return false;

    // The edited line, in the text now: inside the table, not its delimiter row, the edit strictly
    // between its first and last cell edges (so the row keeps its cells and stays a row), and
    // nothing typed or removed that reaches past its cell. The table's last line is taken only
    // where it ends the note (a row being added at the end): it then ends the small table alike,
    // and the small table's parse tells whether it is still a row; a last line without edges is
    // a row of one cell.
    QString replacedScratch;
    QString holder;
    const std::optional<TextBeforeEdit> old = styled_.readThrough(text, holder);
    if (!old || holdsFarReaching(QStringView(text).sliced(start, newEnd - start))
        || holdsFarReaching(old->sliced(start, oldEnd - start, replacedScratch)))
        return false;
    const TextRange table{oldTable.location, oldTable.length + delta};
    const TextRange line = lineRangeIn(text, start);
    const qsizetype headerEnd = text.indexOf(u'\n', table.location);
    const qsizetype delimiterEnd = headerEnd < 0 ? -1 : text.indexOf(u'\n', headerEnd + 1);
    const bool editsLastLine = line.end() >= table.end();
    if (delimiterEnd < 0 || delimiterEnd + 1 >= table.end() || (line.location > headerEnd && line.location <= delimiterEnd)
        || caret < start || caret > line.end())
        return false;
    if (editsLastLine
        && (line.location <= delimiterEnd || line.end() != text.size() || (line.end() != table.end() && line.end() != table.end() + 1)))
        return false;
    const QStringView lineText = QStringView(text).sliced(line.location, line.length);
    const qsizetype firstEdge = lineText.indexOf(u'|');
    const qsizetype lastEdge = lineText.lastIndexOf(u'|');
    const bool withoutEdges = editsLastLine && firstEdge < 0;
    if (lineText.contains(u'\\')
        || (!withoutEdges
            && (firstEdge < 0 || lineText.first(firstEdge).trimmed().size() > 0 || line.location + firstEdge >= start
                || line.location + lastEdge < newEnd)))
        return false;
    // The rest of the note may make a pass reach into the table: math, highlights or references
    // anywhere in it, or a table comment whose rules read cells. Found free of them at the last
    // key, and nothing far-reaching typed or removed since, the table and note can only have
    // gained them where this edit joined text: a highlight or a comment's marker.
    const TextRange checked = checkedTable_ && checkedTable_->edition == styled_.edition() ? checkedTable_->range : TextRange{};
    checkedTable_.reset();
    if (checked == oldTable && checked.length > 0) {
        constexpr qsizetype reach = 8; // "zav:table" less one
        const qsizetype from = std::max<qsizetype>(start - reach, 0);
        const QStringView around = QStringView(text).sliced(from, std::min(newEnd + reach, text.size()) - from);
        if (around.contains(u"==") || around.contains(QLatin1String("zav:table")))
            return false;
    } else if (holdsCrossing(QStringView(text).sliced(table.location, table.length))
        || text.contains(QLatin1String("zav:table"))) {
        return false;
    }
    // Nothing but the table's own preview may come from inside it.
    const auto whole = [](TextRange r) { return r; };
    if (anyInside(syntaxElements_, [](const SyntaxElement& e) { return e.elementRange; }, oldTable)
        || anyInside(headings_, [](const OutlineItem& h) { return h.range; }, oldTable)
        || anyInside(blockDecorations_, [](const BlockDecoration& d) { return d.range; }, oldTable)
        || anyInside(wikiLinks_, [](const WikiLink& w) { return w.range; }, oldTable) || anyInside(proseRanges_, whole, oldTable)
        || anyInside(paragraphRanges_, whole, oldTable) || anyInside(codeRanges_, whole, oldTable)
        || anyInside(context_.blockMath, whole, oldTable))
        return false;

    PerfInterval interval(QStringLiteral("edit in table cell"));
    // The row styled in a table of its own: the header, the delimiter row, the edited line and
    // the line after it (so the edited line is an inner one there too), or the line above a last
    // line and the last line.
    const bool editsHeader = line.location == table.location;
    // Each line after the delimiter row is a row, and no line was added or removed.
    const auto previewRows = qsizetype(std::get<TableData>(preview->kind).rows.size());
    const qsizetype rowIndex = editsHeader ? -1
        : editsLastLine ? previewRows - 1
                        : std::count(QStringView(text).begin() + delimiterEnd + 1, QStringView(text).begin() + line.location, u'\n');
    if (rowIndex >= previewRows)
        return false;
    // After a header the first two rows, after an inner row the two lines below it, before the
    // last line the row above it: one of them, styled in both tables as an inner line, stands
    // witness that the two tables style alike.
    if (editsLastLine && rowIndex < 1)
        return false;
    const TextRange lineAbove = editsLastLine ? lineRangeIn(text, line.location - 1) : TextRange{};
    const qsizetype rowsFrom = editsHeader ? delimiterEnd + 1 : editsLastLine ? lineAbove.location : line.location;
    qsizetype rowsEnd = rowsFrom;
    if (editsLastLine) {
        rowsEnd = line.end();
    } else {
        for (int k = 0; k < (editsHeader ? 2 : 3); ++k)
            rowsEnd = lineRangeIn(text, rowsEnd).end();
        if (rowsEnd > table.end() || text[rowsEnd - 1] != u'\n')
            return false;
    }
    QString small = text.mid(table.location, delimiterEnd + 1 - table.location);
    const qsizetype rowsInSmall = small.size();
    small += QStringView(text).sliced(rowsFrom, rowsEnd - rowsFrom);
    const qsizetype lineInSmall = editsHeader ? 0 : rowsInSmall + line.location - rowsFrom;
    const TextRange witness = editsHeader ? TextRange{headerEnd + 1, delimiterEnd - headerEnd}
        : editsLastLine                   ? lineAbove
                                          : lineRangeIn(text, line.end());
    const qsizetype witnessInSmall
        = editsHeader ? witness.location - table.location : rowsInSmall + witness.location - rowsFrom;
    MarkdownStyler::Settings settings = settingsFor(mode, caret - line.location + lineInSmall);
    settings.sourceTables.clear();
    MarkdownParser::StylingResult row = MarkdownParser::styleDocument(small, settings);
    if (row.blockPreviews.size() != 1 || !std::holds_alternative<TableData>(row.blockPreviews.front().kind)
        || row.topLevelBlocks.size() != 1 || row.topLevelBlocks.front().location != 0
        || !row.syntaxElements.empty() || !row.headings.empty() || !row.blockDecorations.empty()
        || !row.wikiLinks.empty() || !row.proseRanges.empty() || !row.paragraphRanges.empty()
        || !row.codeRanges.empty() || !row.blockMathRanges.empty())
        return false;
    TableData& rowData = std::get<TableData>(row.blockPreviews.front().kind);
    if (rowData.rows.size() != (editsHeader || editsLastLine ? 2u : 3u) || !rowData.fills.empty())
        return false;

    // The line's attributes as the table of its own gives them (with the paragraph styles the
    // storage fixes). The witness line holds them in both tables, and so does the edited line's
    // text that stayed, but for the paragraph style the typed text may have spread over it.
    row.attributedString.fixAttributes({0, row.attributedString.length()});
    struct Write {
        TextRange range;
        TextAttributes attributes;
    };
    std::vector<Write> writes;
    const auto compare = [&](qsizetype inSmall, TextRange inText, bool isEdited) {
        for (qsizetype k = 0; k < inText.length;) {
            TextRange run;
            const TextAttributes wanted = row.attributedString.attributes(inSmall + k, &run, TextRange{inSmall, inText.length});
            TextRange held;
            const TextAttributes now = storage.attributes(inText.location + k, &held);
            const qsizetype pieceEnd = std::min(run.end() - inSmall, held.end() - inText.location);
            const TextRange piece{inText.location + k, pieceEnd - k};
            if (!(now == wanted)) {
                TextAttributes nowStyled = now;
                nowStyled.paragraphStyle = wanted.paragraphStyle;
                const bool edited = piece.location < newEnd && piece.end() > start;
                if (!isEdited || (!edited && !(nowStyled == wanted)))
                    return false;
                writes.push_back({piece, wanted});
            }
            k = pieceEnd;
        }
        return true;
    };
    if (!compare(witnessInSmall, witness, false) || !compare(lineInSmall, line, true))
        return false;

    const std::vector<TextRange> reveal = changedRevealRanges(start, oldEnd, newEnd, caret);
    if (!writes.empty()) {
        storage.beginEditing();
        try {
            for (const Write& write : writes)
                storage.setAttributes(write.range, write.attributes);
        } catch (...) {
            storage.endEditing();
            throw;
        }
        storage.endEditing();
    }
    view.setTypingAttributes(baseAttributes()); // as after any restyle of the stretch

    // The table's preview takes the row (or header) and, after a header edit, the widths its
    // first two lines store; everything behind the table moves.
    BlockPreview updated = std::move(*preview);
    TableData& data = std::get<TableData>(updated.kind);
    if (editsHeader) {
        data.header = std::move(rowData.header);
        data.columnWidths = MarkdownTable::storedWidths(QString::fromRawData(text.constData(), delimiterEnd), table.location);
    } else {
        data.rows[std::size_t(rowIndex)] = std::move(editsLastLine ? rowData.rows.back() : rowData.rows.front());
    }
    updated.blockRange = table;
    // The anchor is the table's last line: an edit in it changes its length, one above moves it.
    if (editsLastLine)
        updated.anchorRange.length += delta;
    else
        updated.anchorRange.location += delta;
    const auto previewsBefore = qsizetype(blockPreviews_.size());
    std::vector<BlockPreview> fresh;
    fresh.push_back(std::move(updated));
    previewSplices_.record(IncrementalStyling::spliceInto(blockPreviews_, std::move(fresh), oldTable.location,
                               oldTable.end(), table.end()),
        previewsBefore, qsizetype(blockPreviews_.size()));
    const auto decorationsBefore = qsizetype(blockDecorations_.size());
    decorationSplices_.record(IncrementalStyling::spliceInto(blockDecorations_, {}, oldEnd, oldEnd, newEnd),
        decorationsBefore, qsizetype(blockDecorations_.size()));
    IncrementalStyling::spliceInto(syntaxElements_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(headings_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(wikiLinks_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(proseRanges_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(paragraphRanges_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(codeRanges_, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(context_.blockMath, {}, oldEnd, oldEnd, newEnd);
    IncrementalStyling::spliceInto(context_.blocks, {table}, oldTable.location, oldTable.end(), table.end());

    finishEditPath(text, view, start, oldEnd, newEnd, revision, caret);
    checkedTable_ = CheckedTable{table, styled_.edition()};
    ++tableCellEdits_;
    if (restyleRevealRanges(reveal, {}, text, mode, caret, view, revision))
        verifyAgainstFullPass(text, mode, caret, view, revision);
    return true;
}

} // namespace zav
