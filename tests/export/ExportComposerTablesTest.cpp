/*
 * Composes markdown tables into pictures and checks them mainly by counting pixels of known
 * colours. A composer is filled by hand and asked to render one table node, which leaves out the
 * rest of a composition; the helpers then take the single picture out of its output. Source text,
 * source map and syntax tree must come from the same markdown, because highlight rules and cells
 * of other tables are found through the source around the table. Setting a page height turns the
 * one picture into several.
 */
#include "export/ExportComposer.h"

#include "markdown/MarkdownParser.h"
#include "support/QtPrinters.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

using namespace zav;

namespace {

// These are compared exactly, alpha included, so blended edge pixels do not count and none of the
// three can pass for another.
const QColor headerGreen(0, 255, 0);
const QColor borderRed(255, 0, 0);
const QColor fillBlue(0, 0, 255);

// Fixes the font, size and colours the checks depend on, so that other defaults of the theme do
// not decide them.
Theme tableTheme()
{
    Theme theme = Theme::defaultTheme();
    theme.appearance = Theme::Appearance::light;
    theme.baseFontSize = 16;
    theme.fontFamily = QStringLiteral("DejaVu Sans");
    theme.colors.text = QStringLiteral("#111111");
    theme.colors.highlight = QStringLiteral("#ffee00");
    theme.colors.tableHeaderBackground = headerGreen.name();
    theme.colors.tableBorder = borderRed.name();
    // Maps the name a rule uses to the colour drawn. The name red gives blue here, which keeps a
    // filled cell apart from the red border.
    theme.colors.tableHighlight = std::map<QString, QString>{{QStringLiteral("red"), fillBlue.name()}};
    return theme;
}

// The first (or `which`) table of `markdown` composed `width` points wide.
ExportComposer::Composer composeTable(const QString& markdown, double width = 500, int which = 0)
{
    auto [document, sourceMap] = MarkdownParser::parse(markdown);
    ExportComposer::Composer composer;
    composer.theme = tableTheme();
    composer.contentWidth = width;
    composer.source = markdown;
    composer.sourceMap = sourceMap;
    const SyntaxNode root = document.root();
    for (qsizetype i = 0; i < root.childCount(); ++i) {
        // The kind is tested first, so other blocks do not use up the count. With `which` = 1 the
        // first table lowers it to 0 and is passed over, and the second is rendered. With too few
        // tables the output stays empty.
        if (root.child(i).kind() == SyntaxNode::Kind::table && which-- == 0) {
            composer.renderTable(root.child(i));
            break;
        }
    }
    return composer;
}

// The one attachment a composed table leaves, with the line break after it.
TextAttachment tableAttachment(const ExportComposer::Composer& composer)
{
    EXPECT_EQ(composer.output.string(), QString(AttachmentCharacter) + QLatin1Char('\n'));
    const auto attachment = composer.output.attributes(0).attachment;
    EXPECT_TRUE(attachment.has_value());
    // The expectations above do not stop the helper, so a missing attachment becomes an empty one
    // and the caller can go on.
    return attachment.value_or(TextAttachment{});
}

int countPixels(const QImage& image, const QColor& colour)
{
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            count += plain.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// The UTF-16 offset just past the first table of `markdown`.
qsizetype tableEnd(const QString& markdown)
{
    auto [document, sourceMap] = MarkdownParser::parse(markdown);
    // The markdown has to begin with the table, as child 0 is taken unchecked. -1 stands for a
    // table without a usable range.
    const auto range = MarkdownParser::usableRange(document.root().child(0), sourceMap);
    return range ? range->end() : -1;
}

} // namespace

TEST(ExportComposerTables, FillsComeFromACommentStartingWithin64UnitsAfterTheTable)
{
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 20 |\n| 2 | 5 |");
    // Column B holds 20 and 5, so the rule has a cell to fill whenever it is found.
    const QString rules = QStringLiteral(" zav:table\nhighlight B2:B > 10 : red\n-->\n");
    // "<!--", padding, then the marker: `lastUnit` is the offset of the marker's last character
    // from the table's end.
    const auto commentEndingAt = [&](qsizetype lastUnit) {
        const QString head = table + QStringLiteral("\n<!--");
        // The marker `zav:table` has 9 characters, so it starts 8 before its last one: for
        // `lastUnit` 63 it covers offsets 55 to 63 from the table's end. The padding fills
        // whatever is left after the head, and mid(1) drops the space that the rules bring along.
        const qsizetype markerStart = tableEnd(table + QLatin1Char('\n')) + lastUnit - 8;
        return head + QString(markerStart - head.size(), QLatin1Char(' ')) + rules.mid(1);
    };
    const struct {
        const char* name;
        QString markdown;
        bool filled;
    } cases[] = {
        {"no comment", table + QLatin1Char('\n'), false},
        {"the table ends the text", table, false},
        {"comment on the next line", table + QStringLiteral("\n<!--") + rules, true},
        {"comment after a blank line", table + QStringLiteral("\n\n<!--") + rules, true},
        {"marker ends on the window's last unit", commentEndingAt(63), true},
        {"marker ends one unit past the window", commentEndingAt(64), false},
        {"formulas without rules", table + QStringLiteral("\n<!-- zav:table\nB3 = A3*2\n-->\n"), false},
    };
    for (const auto& c : cases) {
        const TextAttachment attachment = tableAttachment(composeTable(c.markdown));
        ASSERT_FALSE(attachment.image.isNull()) << c.name;
        EXPECT_EQ(countPixels(attachment.image, fillBlue) > 0, c.filled) << c.name;
        // Header and grid are checked in each case, so a missing fill cannot be the result of a
        // table that was not drawn.
        EXPECT_GT(countPixels(attachment.image, headerGreen), 0) << c.name << ": header background";
        EXPECT_GT(countPixels(attachment.image, borderRed), 0) << c.name << ": grid";
    }
}

TEST(ExportComposerTables, RulesNamingAnotherTableUseItsCells)
{
    // Only the second table is rendered, so the limit in the first has to be reached through the
    // source text. B2 is 20, which is over a limit of 10 but not over 30.
    const auto markdown = [](int limit) {
        return QStringLiteral("| limit |\n|---|\n| %1 |\n<!-- zav:table\nname: Limits\n-->\n\n"
                              "| a | b |\n|---|---|\n| 1 | 20 |\n<!-- zav:table\n"
                              "highlight B2:B when =B2 > Limits!$A$2 : red\n-->\n").arg(limit);
    };
    EXPECT_GT(countPixels(tableAttachment(composeTable(markdown(10), 500, 1)).image, fillBlue), 0);
    EXPECT_EQ(countPixels(tableAttachment(composeTable(markdown(30), 500, 1)).image, fillBlue), 0);
}

TEST(ExportComposerTables, CellTextsShowHighlightsAndOneRegularFont)
{
    const QString markdown = QStringLiteral("| Head **b** |\n|---|\n| a ==x== b |\n");
    auto [document, sourceMap] = MarkdownParser::parse(markdown);
    const SyntaxNode table = document.root().child(0);
    // Built from the same markdown as the tree above, so the nodes passed to it match its source.
    ExportComposer::Composer composer = composeTable(markdown);
    TableCellStyle style;
    style.font = QFont(QStringLiteral("DejaVu Sans"), 14);
    // Both fonts are equal, so the header check below fails if bold is added to header cells.
    style.headerFont = style.font;
    style.textColor = QColor(0x11, 0x11, 0x11);
    style.highlightColor = QColor(0xff, 0xee, 0x00);

    // Child 0 of the table is the header row and child 1 the first body row; the delimiter row is
    // not among the children. The marks around x are dropped, which puts x at offset 2.
    const AttributedString body = composer.tableCellText(table.child(1).child(0), style, false);
    EXPECT_EQ(body.string(), QStringLiteral("a x b"));
    EXPECT_EQ(body.attribute(AttributeName::backgroundColor, 2).value<QColor>(), style.highlightColor);
    EXPECT_FALSE(body.attribute(AttributeName::backgroundColor, 0).isValid());
    EXPECT_EQ(body.attributes(0).color, style.textColor);

    const AttributedString header = composer.tableCellText(table.child(0).child(0), style, true);
    EXPECT_EQ(header.string(), QStringLiteral("Head b"));
    EXPECT_EQ(header.attributes(0).font, style.font) << "header cells are not bold";
    EXPECT_FALSE(header.attributes(0).paragraphStyle.has_value());
}

TEST(ExportComposerTables, WideTablesFitTheWidthNarrowOnesKeepTheirOwn)
{
    const QString narrow = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
    const TextAttachment small = tableAttachment(composeTable(narrow, 500));
    EXPECT_LT(small.bounds.width(), 200);
    EXPECT_GT(small.bounds.width(), 20);
    EXPECT_EQ(small.image.deviceIndependentSize(), small.bounds.size()) << "the image keeps its size";

    const QString words = QStringLiteral("many words that will never fit on one line of the column");
    // arg replaces each %1, so all four cells hold the sentence. Both tables have a header and one
    // body row, and the extra height can only come from wrapping.
    const QString wide = QStringLiteral("| %1 | %1 |\n|---|---|\n| %1 | %1 |\n").arg(words);
    const TextAttachment fitted = tableAttachment(composeTable(wide, 300));
    EXPECT_EQ(fitted.bounds.width(), 300);
    EXPECT_GT(fitted.bounds.height(), small.bounds.height() * 2) << "the cells wrap";
}

TEST(ExportComposerTables, ColumnsAlignAsTheirDelimiterRowSays)
{
    const QString delimiters[] = {QStringLiteral("---"), QStringLiteral(":--"), QStringLiteral("--:"),
                                  QStringLiteral(":-:")};
    const double expected[] = {0.15, 0.15, 0.85, 0.5}; // where the body text sits, as a share of the width
    for (int i = 0; i < 4; ++i) {
        // The long header makes the column much wider than the x, which leaves room for the
        // alignment to show.
        const QString markdown = QStringLiteral("| A rather long header |\n|%1|\n| x |\n").arg(delimiters[i]);
        const QImage image = tableAttachment(composeTable(markdown)).image.convertToFormat(QImage::Format_ARGB32);
        // The body row is the lower half; its dark pixels are the text's.
        double sum = 0;
        int count = 0;
        for (int y = image.height() / 2 + 2; y < image.height() - 2; ++y) {
            for (int x = 2; x < image.width() - 2; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The text colour #111111 has a lightness of 17 and passes; faint glyph edges and
                // light backgrounds do not weigh on the mean.
                if (pixel.alpha() > 128 && pixel.lightness() < 100 && pixel != borderRed) {
                    sum += x;
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 0) << delimiters[i].toStdString();
        // The mean x over the width is the text's centre as a share. A tolerance of 0.12 keeps the
        // cases apart: left ends at 0.27, centre runs from 0.38 to 0.62, right begins at 0.73.
        EXPECT_NEAR(sum / count / image.width(), expected[i], 0.12) << delimiters[i].toStdString();
    }
}

TEST(ExportComposerTables, AVeryLongTableIsDrawnWithinTheImageLimits)
{
    QString markdown = QStringLiteral("| n |\n|---|\n");
    for (int i = 0; i < 1200; ++i)
        markdown += QStringLiteral("| %1 |\n").arg(i);
    const TextAttachment attachment = tableAttachment(composeTable(markdown));
    ASSERT_FALSE(attachment.image.isNull());
    EXPECT_LE(attachment.image.height(), 16384);
    // The product is taken in double, so large sides cannot overflow an int in the check itself.
    EXPECT_LE(double(attachment.image.width()) * attachment.image.height(), 32.0 * 1024 * 1024);
    EXPECT_EQ(attachment.bounds.size(), attachment.image.deviceIndependentSize());
}

// On paper a picture taller than the page is cut off: a table taller than the page becomes
// pictures cut between rows, each as tall as whole rows that fit.
TEST(ExportComposerTables, ATableTallerThanAPageIsSplitBetweenRows)
{
    QString markdown = QStringLiteral("| n | word |\n|---|---|\n");
    for (int i = 0; i < 80; ++i)
        markdown += QStringLiteral("| %1 | row %1 |\n").arg(i);
    const ExportComposer::Composer whole = composeTable(markdown);
    const TextAttachment one = tableAttachment(whole);
    // More than 1000 points on pages of 300 need at least four pictures, which the count below
    // relies on.
    ASSERT_GT(one.bounds.height(), 1000);

    auto [document, sourceMap] = MarkdownParser::parse(markdown);
    // Filled with the same values as composeTable uses; the page height is the one difference, so
    // the two results can be compared.
    ExportComposer::Composer paged;
    paged.theme = tableTheme();
    paged.contentWidth = 500;
    paged.source = markdown;
    paged.sourceMap = sourceMap;
    paged.pageHeight = 300;
    paged.renderTable(document.root().child(0));

    std::vector<TextAttachment> pieces;
    for (const auto& run : paged.output.runs()) {
        if (run.attributes.attachment)
            pieces.push_back(*run.attributes.attachment);
    }
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_EQ(paged.output.string(), QString(QString(AttachmentCharacter) + QLatin1Char('\n')).repeated(pieces.size()));
    double total = 0;
    for (const TextAttachment& piece : pieces) {
        EXPECT_LE(piece.bounds.height(), 300);
        EXPECT_EQ(piece.bounds.size(), piece.image.deviceIndependentSize());
        total += piece.bounds.height();
    }
    // A lost row would make the sum smaller, and a header repeated on each page would make it
    // larger.
    EXPECT_NEAR(total, one.bounds.height(), 0.5) << "every row, none twice";
    // Every piece begins on a row's top border: no row is cut.
    for (const TextAttachment& piece : pieces) {
        const QImage plain = piece.image.convertToFormat(QImage::Format_ARGB32);
        const int x = plain.width() / 2;
        EXPECT_TRUE(plain.pixelColor(x, 0) == borderRed || plain.pixelColor(x, 1) == borderRed);
    }
}
