#include "markdown/styler/MarkdownStyling.h"
#include "StylerTestSupport.h"
#include "tables/MarkdownTable.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace zav {
namespace {

using MarkdownParser::StylingResult;
using test::ranges;

StylingResult tableStyled(const QString& text, EditorMode mode, const Theme& theme = Theme{},
                     std::set<qsizetype> sourceTables = {})
{
    MarkdownStyler::Settings settings = test::stylerSettings(mode, theme);
    settings.sourceTables = std::move(sourceTables);
    return MarkdownParser::styleDocument(text, settings);
}

std::vector<const TableData*> tables(const StylingResult& result)
{
    std::vector<const TableData*> found;
    for (const BlockPreview& preview : result.blockPreviews)
        if (const auto* table = std::get_if<TableData>(&preview.kind))
            found.push_back(table);
    return found;
}

std::vector<std::string> texts(const TableData::Row& cells)
{
    std::vector<std::string> out;
    for (const AttributedString& cell : cells)
        out.push_back(cell.string().toStdString());
    return out;
}

bool hasTableAttribute(const TextAttributes& a, char letter)
{
    switch (letter) {
    case 'H': return a.font && a.font->pointSizeF() < 0.1 && a.color && a.color->alpha() == 0;
    case 'C': return a.font && a.font->family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    case 'T': return a.color && a.color->alpha() > 0;
    }
    return false;
}

std::string tableMask(const AttributedString& text, char letter) { return test::mask(text, letter, hasTableAttribute); }

const QString kTable = QStringLiteral("| a | b |\n|---|---|\n| 1 | 20 |\n| 2 | 5 |");

TEST(StyledTable, PreviewHoldsCellsAlignmentsWidthsAndHidesTheSource)
{
    const QString text = QStringLiteral("Intro\n\n| Name | *Qty* | Note | Sum |\n|:----|:--:|--|-----:|\n"
                                        "| pen | 2 | ==low== | 4 |\n| ink | `3` | [x](https://e.org) |\n\nAfter\n");
    const StylingResult result = tableStyled(text, EditorMode::preview);
    ASSERT_EQ(result.blockPreviews.size(), 1u);
    const BlockPreview& preview = result.blockPreviews[0];
    const qsizetype start = text.indexOf(u'|');
    const qsizetype end = text.indexOf(QStringLiteral("\n\nAfter"));
    EXPECT_EQ(ranges({preview.blockRange}), ranges({{start, end - start}}));
    const qsizetype lastLine = text.lastIndexOf(QStringLiteral("| ink"));
    EXPECT_EQ(ranges({preview.anchorRange}), ranges({{lastLine, end + 1 - lastLine}})); // with its line break

    const TableData& data = std::get<TableData>(preview.kind);
    EXPECT_EQ(texts(data.header), (std::vector<std::string>{"Name", "Qty", "Note", "Sum"}));
    ASSERT_EQ(data.rows.size(), 2u);
    EXPECT_EQ(texts(data.rows[0]), (std::vector<std::string>{"pen", "2", "low", "4"}));
    // A short row is rendered with the cells the parser gives it (it pads them empty).
    EXPECT_EQ(texts(data.rows[1]).at(1), "3");
    EXPECT_EQ(texts(data.rows[1]).at(2), "x");
    EXPECT_EQ(data.alignments, (std::vector<TextAlignment>{TextAlignment::left, TextAlignment::center,
                                                            TextAlignment::left, TextAlignment::right}));
    // The delimiter row's dashes, colons left out, at least 3.
    EXPECT_EQ(data.columnWidths, (std::vector<qint64>{4, 3, 3, 5}));
    EXPECT_TRUE(data.fills.empty());
    EXPECT_TRUE(data.header[1].attributes(0).font->italic());
    EXPECT_TRUE(data.rows[1][2].attributes(0).link.has_value());

    // The editor's text keeps every character (the highlight markers too); only cells lose them.
    EXPECT_EQ(result.attributedString.string(), text);
    const std::string hidden = tableMask(result.attributedString, 'H');
    EXPECT_EQ(hidden.substr(0, static_cast<std::size_t>(start)), std::string(static_cast<std::size_t>(start), '.'));
    EXPECT_EQ(hidden.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
              std::string(static_cast<std::size_t>(end - start), 'H'));
    EXPECT_EQ(hidden.substr(static_cast<std::size_t>(end)), std::string(static_cast<std::size_t>(text.size() - end), '.'));
}

// The widths a table's delimiter row stores are read from its first two lines alone; whatever the
// line breaks, the rows below and what lies around the table, they are the table reader's.
TEST(StyledTable, StoredWidthsAreTheTableReadersWhateverTheLineBreaks)
{
    struct WidthsCase {
        const char* name;
        QString text;
    };
    const std::vector<WidthsCase> cases{
        {"line feeds", QStringLiteral("| a | b |\n|:-----|----:|\n| 1 | 2 |\n")},
        {"carriage returns and line feeds", QStringLiteral("| a | b |\r\n|:-----|----:|\r\n| 1 | 2 |\r\n")},
        {"no rows, no final break", QStringLiteral("| a | b |\n|:-----|----:|")},
        {"rows after text above", QStringLiteral("Intro\n\n| a | b | c |\n|---|:-------:|--|\n| 1 | 2 | 3 |\n| 4 |")},
        {"in a quote", QStringLiteral("> | a | b |\n> |------|---|\n> | 1 | 2 |\n")},
    };
    for (const WidthsCase& c : cases) {
        const StylingResult result = tableStyled(c.text, EditorMode::preview);
        const std::vector<const TableData*> found = tables(result);
        ASSERT_EQ(found.size(), 1u) << c.name;
        const qsizetype start = result.blockPreviews.front().blockRange.location;
        EXPECT_EQ(found.front()->columnWidths, MarkdownTable::storedWidths(c.text, start)) << c.name;
    }
}

// Source mode, and a table the caller keeps as source in preview mode: readable in the code font,
// no preview, nothing hidden.
TEST(StyledTable, SourceModeAndSourceTables)
{
    const QString text = QStringLiteral("| a |\n|---|\n| 1 |\n\n| b |\n|---|\n| 2 |\n");
    const qsizetype second = text.indexOf(QStringLiteral("| b"));
    const std::string codeMask = std::string(17, 'C') + ".." + std::string(17, '.') + ".";

    const StylingResult source = tableStyled(text, EditorMode::source);
    EXPECT_TRUE(source.blockPreviews.empty());
    EXPECT_EQ(tableMask(source.attributedString, 'C'), std::string(17, 'C') + ".." + std::string(17, 'C') + ".");
    EXPECT_EQ(tableMask(source.attributedString, 'H'), std::string(static_cast<std::size_t>(text.size()), '.'));

    const StylingResult kept = tableStyled(text, EditorMode::preview, Theme{}, {second});
    ASSERT_EQ(kept.blockPreviews.size(), 1u);
    EXPECT_EQ(kept.blockPreviews[0].blockRange.location, 0);
    EXPECT_EQ(tableMask(kept.attributedString, 'C'), std::string(19, '.') + std::string(17, 'C') + ".");
    EXPECT_EQ(tableMask(kept.attributedString, 'T').substr(19), std::string(18, 'T'));
    EXPECT_EQ(tableMask(kept.attributedString, 'H'), std::string(17, 'H') + std::string(20, '.'));
}

struct CommentCase {
    const char* name;
    QString after; // what follows the table's last character
    bool fills;
};

// The comment's "zav:table" counts only when it ends within 64 units after the table.
QString commentAfter(int blanks, const char* rules = "highlight B2:B > 10 : red\n")
{
    return QStringLiteral("\n<!--") + QString(blanks, u' ') + QStringLiteral("zav:table\n") +
           QString::fromUtf8(rules) + QStringLiteral("-->\n");
}

class TableComment : public ::testing::TestWithParam<CommentCase> {};

TEST_P(TableComment, FillsOnlyFromANearCommentWithRules)
{
    const CommentCase& c = GetParam();
    const StylingResult result = tableStyled(kTable + c.after, EditorMode::preview);
    const auto found = tables(result);
    ASSERT_EQ(found.size(), 1u);
    if (!c.fills) {
        EXPECT_TRUE(found[0]->fills.empty());
        return;
    }
    ASSERT_EQ(found[0]->fills.size(), 1u);
    EXPECT_EQ(found[0]->fills.begin()->first, (CellPosition{1, 1})); // the 20
}

INSTANTIATE_TEST_SUITE_P(
    Window, TableComment,
    ::testing::Values(CommentCase{"near", commentAfter(1), true},
                      // "\n<!--" is 5 units, then the blanks, then the 9 of the marker.
                      CommentCase{"endsAtUnit64", commentAfter(50), true},
                      CommentCase{"endsAtUnit65", commentAfter(51), false},
                      CommentCase{"afterABlankLine", QStringLiteral("\n") + commentAfter(1), true},
                      CommentCase{"noRules", commentAfter(1, "name: Stock\n"), false},
                      CommentCase{"notAComment", QStringLiteral("\n\nzav:table is a word here\n"), false},
                      CommentCase{"nothingAfter", QString(), false},
                      CommentCase{"lineBreakOnly", QStringLiteral("\n"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker in the source table's window does nothing in source mode either: no preview at all.
TEST(StyledTable, CommentInSourceModeMakesNoPreview)
{
    EXPECT_TRUE(tableStyled(kTable + commentAfter(1), EditorMode::source).blockPreviews.empty());
}

TEST(RenderedRows, CachedByTextHeaderFlagAndStyle)
{
    MarkdownStyler::clearRenderedRowCache();
    // Header and body row with the same source text: two entries, the header semibold only.
    const QString text = QStringLiteral("| a |\n|---|\n| a |\n| [l](https://e.org) |\n");
    const StylingResult first = tableStyled(text, EditorMode::preview);
    EXPECT_EQ(MarkdownStyler::renderedRowCacheSize(), 2u); // the row holding "[" is never cached
    const TableData& data = *tables(first).at(0);
    EXPECT_EQ(data.header[0].attributes(0).font->weight(), QFont::DemiBold);
    EXPECT_EQ(data.rows[0][0].attributes(0).font->weight(), QFont::Normal);

    // A second pass serves the same rows from the cache and gives the same preview.
    const StylingResult second = tableStyled(text, EditorMode::preview);
    EXPECT_EQ(MarkdownStyler::renderedRowCacheSize(), 2u);
    EXPECT_EQ(first.blockPreviews, second.blockPreviews);
    // Served rows share the cached text; the row holding "[" is rendered anew.
    const TableData& again = *tables(second).at(0);
    EXPECT_EQ(again.header[0].string().constData(), data.header[0].string().constData());
    EXPECT_EQ(again.rows[0][0].string().constData(), data.rows[0][0].string().constData());
    EXPECT_NE(again.rows[1][0].string().constData(), data.rows[1][0].string().constData());

    // Another body font: the rows come out in it, and the first theme's rows stay cached for an
    // editor still showing it.
    Theme serif;
    serif.fontFamily = QStringLiteral("DejaVu Serif");
    const StylingResult other = tableStyled(text, EditorMode::preview, serif);
    const TableData& otherData = *tables(other).at(0);
    EXPECT_EQ(otherData.header[0].attributes(0).font->family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(otherData.rows[0][0].attributes(0).font->family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(otherData.rows[0][0].attributes(0).font->pointSizeF(), 12.5);
    EXPECT_EQ(MarkdownStyler::renderedRowCacheSize(), 4u);
    EXPECT_EQ(tableStyled(text, EditorMode::preview).blockPreviews, first.blockPreviews);
    EXPECT_EQ(MarkdownStyler::renderedRowCacheSize(), 4u);
}

TEST(RenderedRows, TheCacheIsBounded)
{
    MarkdownStyler::clearRenderedRowCache();
    QString text = QStringLiteral("| h |\n|---|\n");
    for (int i = 0; i < 8200; ++i)
        text += QStringLiteral("| %1 |\n").arg(i);
    const StylingResult result = tableStyled(text, EditorMode::preview);
    EXPECT_EQ(tables(result).at(0)->rows.size(), 8200u);
    EXPECT_LE(MarkdownStyler::renderedRowCacheSize(), 8192u);
    EXPECT_GT(MarkdownStyler::renderedRowCacheSize(), 6000u);
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// The post-passes run over the table's text as over any other; in preview mode none of them may
// make a character of the hidden source visible again.
TEST(StyledTable, PostPassesKeepTheHiddenSourceHidden)
{
    const QString text = QStringLiteral("| a $x^2$ | ==hi== [[Note]] |\n|---|---|\n| &rarr; H~2~O | x^2^ [^1] \\* a@b.org |\n"
                                        "<!-- zav:table x^2^ &rarr; ==b== -->\n\n[^1]: n\n");
    const qsizetype end = text.indexOf(QStringLiteral("\n\n"));
    const qsizetype commentLine = text.indexOf(QStringLiteral("<!--")) - 1;
    for (const std::optional<qsizetype> caret : {std::optional<qsizetype>{}, std::optional<qsizetype>{5}}) {
        MarkdownStyler::Settings settings;
        settings.mode = EditorMode::preview;
        settings.cursorPosition = caret;
        const StylingResult result = MarkdownParser::styleDocument(text, settings);
        for (qsizetype i = 0; i < end; ++i) {
            if (i == commentLine)
                continue;
            const TextAttributes a = result.attributedString.attributes(i);
            const bool hidden = a.font && a.font->pointSizeF() < 0.1 && a.color && a.color->alpha() == 0;
            const bool drawsNothing = !a.backgroundColor && !a.underlineStyle && !a.baselineOffset && !a.glyphInfo;
            EXPECT_TRUE(hidden && drawsNothing) << "unit " << i << " '" << QString(text[i]).toStdString() << "'";
        }
    }
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// The parser pads a short row with empty cells and drops the cells past the header's count, so
// one row text gives different cells in tables of different widths.
TEST(RenderedRows, SameRowTextInTablesOfDifferentWidths)
{
    MarkdownStyler::clearRenderedRowCache();
    const QString text = QStringLiteral("| h |\n|---|\n| a | b |\n\n| h | i | j |\n|---|---|---|\n| a | b |\n");
    for (int pass = 0; pass < 2; ++pass) {
        const StylingResult result = tableStyled(text, EditorMode::preview);
        const auto found = tables(result);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(texts(found[0]->rows.at(0)), (std::vector<std::string>{"a"})) << "pass " << pass;
        EXPECT_EQ(texts(found[1]->rows.at(0)), (std::vector<std::string>{"a", "b", ""})) << "pass " << pass;
    }
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// A table longer than the row cache: styled again after one row changed, the unchanged rows
// are served from its last styling (sharing their texts) and only the changed row is new.
TEST(RenderedRows, ALongTableStyledAgainRendersOnlyItsChangedRow)
{
    MarkdownStyler::clearRenderedRowCache();
    const auto tableText = [](int changed, const QString& header = QStringLiteral("| id | name |")) {
        QString text = header + QStringLiteral("\n|---|---|\n");
        for (int i = 0; i < 10000; ++i)
            text += i == changed ? QStringLiteral("| %1 | *new* |\n").arg(i) : QStringLiteral("| %1 | item *%1* |\n").arg(i);
        return text;
    };
    const StylingResult first = tableStyled(tableText(-1), EditorMode::preview);
    const StylingResult second = tableStyled(tableText(5000), EditorMode::preview);
    const TableData& before = *tables(first).at(0);
    const TableData& after = *tables(second).at(0);
    ASSERT_EQ(after.rows.size(), 10000u);
    EXPECT_EQ(after.header[0].string().constData(), before.header[0].string().constData());
    qsizetype shared = 0;
    for (qsizetype i = 0; i < after.rows.size(); ++i)
        if (after.rows[i][1].string().constData() == before.rows[i][1].string().constData())
            ++shared;
    EXPECT_EQ(shared, 9999);
    EXPECT_NE(after.rows[5000][1].string().constData(), before.rows[5000][1].string().constData());
    EXPECT_EQ(after.rows[5000][1].string(), QStringLiteral("new"));
    // A key in the header: every body row is still served.
    const StylingResult third = tableStyled(tableText(5000, QStringLiteral("| idx | name |")), EditorMode::preview);
    const TableData& renamed = *tables(third).at(0);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < renamed.rows.size(); ++i)
        if (renamed.rows[i][1].string().constData() == after.rows[i][1].string().constData())
            ++kept;
    EXPECT_EQ(kept, 10000);
    EXPECT_EQ(renamed.header[0].string(), QStringLiteral("idx"));
    // What a pass with no remembered rows makes of the same text.
    MarkdownStyler::clearRenderedRowCache();
    EXPECT_EQ(tableStyled(tableText(5000), EditorMode::preview).blockPreviews, second.blockPreviews);
    EXPECT_LE(MarkdownStyler::renderedRowCacheSize(), 8192u);
}

} // namespace
} // namespace zav
