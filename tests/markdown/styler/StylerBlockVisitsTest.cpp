/*
 * Styles short Markdown snippets and checks what comes back for code blocks, quotes, alerts and
 * lists. A helper runs the styler with a chosen mode, theme and line-number setting, and the tests
 * then read the result's block decorations, marker ranges, previews and per-unit attributes.
 * Positions are offsets into the snippet, so editing a snippet shifts the numbers expected of it.
 * Expected widths are measured with the system's fixed font at run time, because they differ
 * between machines.
 */
#include "markdown/styler/MarkdownStyling.h"
#include "StylerTestSupport.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace zav {
namespace {

using MarkdownParser::StylingResult;
using test::light;
using test::ranges;

using enum EditorMode;

// Line numbers are off unless asked for, and the caret is left at the test settings' default.
StylingResult blockStyled(const QString& text, EditorMode mode, const Theme& theme = Theme{}, bool lineNumbers = false)
{
    MarkdownStyler::Settings settings = test::stylerSettings(mode, theme);
    settings.codeOptions.lineNumbers = lineNumbers;
    return MarkdownParser::styleDocument(text, settings);
}

// Gives the first code block's chrome, or null when there is none. The pointer leads into the
// result, so a temporary result may be used only within the same full expression, as the gutter
// checks below do.
const CodeBlockChrome* chromeOf(const StylingResult& result)
{
    for (const BlockDecoration& d : result.blockDecorations)
        if (const auto* chrome = std::get_if<CodeBlockChrome>(&d.kind))
            return chrome;
    return nullptr;
}

// Hidden text is still in the string but set in a font under 0.1 points. A unit with no font
// counts as visible.
bool hidden(const StylingResult& r, qsizetype i)
{
    const TextAttributes a = r.attributedString.attributes(i);
    return a.font && a.font->pointSizeF() < 0.1;
}

TEST(StylerBlockVisits, codeBlocks)
{
    struct Row {
        QString text;
        EditorMode mode;
        // Written as "location+length", counted from the start of the text and not of the block.
        std::string codeRanges;
        std::vector<qsizetype> contentLineOffsets; // from the block's start
        std::optional<QString> language;
        std::string markers; // syntax elements' marker ranges (preview) as "a+b ..."
    };
    // In the second row the opening line "```JS x" and its line break fill units 0 to 7, so the
    // content starts at 8, and the closing fence is 10+3. The language is the first word in lower
    // case. An unclosed fence runs to the end of the text and has an opening marker only. The
    // fourth row has no content lines, so its offsets are empty.
    for (const Row& row : std::vector<Row>{
             {"    a\n    b\n", preview, "0+11", {0, 6}, std::nullopt, ""},
             {"```JS x\nv\n```", preview, "0+13", {8}, "js", "0+8 10+3"},
             {"```\na\nb", preview, "0+7", {4, 6}, std::nullopt, "0+4"},
             {"```\n```", preview, "0+7", {}, std::nullopt, "0+4 4+3"},
             {"  ```\n  x\n  ```", preview, "0+15", {6}, std::nullopt, "0+6 10+5"},
             {"p\n\n```\na\n```", preview, "3+9", {4}, std::nullopt, "3+4 9+3"},
         }) {
        const StylingResult result = blockStyled(row.text, row.mode);
        EXPECT_EQ(ranges(result.codeRanges), row.codeRanges) << row.text.toStdString();
        const CodeBlockChrome* chrome = chromeOf(result);
        // Must stop the test, since the next lines dereference the pointer.
        ASSERT_NE(chrome, nullptr) << row.text.toStdString();
        EXPECT_EQ(chrome->contentLineOffsets, row.contentLineOffsets) << row.text.toStdString();
        EXPECT_EQ(chrome->language, row.language) << row.text.toStdString();
        // Gathered in the order the styler lists them, so the comparison also pins that order.
        std::vector<TextRange> markers;
        for (const SyntaxElement& e : result.syntaxElements)
            for (const TextRange& m : e.markerRanges())
                markers.push_back(m);
        EXPECT_EQ(ranges(markers), row.markers) << row.text.toStdString();
    }

    // An indented fence starts its block at the line start and pulls its indent back.
    const StylingResult indented = blockStyled("  ```\n  x\n  ```", preview);
    const QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont codeFont = code;
    codeFont.setPointSizeF(13);
    const double twoSpaces = QFontMetricsF(codeFont).horizontalAdvance(QStringLiteral("  "));
    EXPECT_DOUBLE_EQ(chromeOf(indented)->sourceIndent, twoSpaces);
    // The paragraph's indent of 10 is cut by the width of the two spaces already in the text, and
    // never goes below zero.
    EXPECT_DOUBLE_EQ(indented.attributedString.attributes(0).paragraphStyle->firstLineHeadIndent, std::max(10 - twoSpaces, 0.0));

    // Code blocks keep the post-passes out.
    const StylingResult inside = blockStyled("# H\n\n```\n==x== [^1] [[N]] [TOC] $x$\n```\n", preview);
    // The heading and blank line take units 0 to 4 and the opening fence 5 to 8, so the loop runs
    // from the first unit of code to the last unit of the text, 39.
    for (qsizetype i = 9; i < 40; ++i) {
        const TextAttributes a = inside.attributedString.attributes(i);
        EXPECT_FALSE(a.link.has_value() || a.underlineStyle || a.baselineOffset) << i;
    }
    EXPECT_TRUE(inside.blockPreviews.empty());
    EXPECT_TRUE(inside.wikiLinks.empty());

    // Empty block with line numbers: no decoration in source mode.
    EXPECT_EQ(chromeOf(blockStyled("```\n```", source, Theme{}, true)), nullptr);

    // Gutter digits: at least three, more for longer blocks.
    QFont gutter = code;
    // The gutter is measured at 11 points, while the code font above is set at 13. Its width is
    // the digits' width rounded up, plus 10.
    gutter.setPointSizeF(11);
    const double digit = QFontMetricsF(gutter).horizontalAdvance(QLatin1Char('0'));
    QString five = "```\n";
    for (int i = 0; i < 5; ++i)
        five += "x\n";
    EXPECT_DOUBLE_EQ(chromeOf(blockStyled(five + "```", source, Theme{}, true))->gutterWidth, std::ceil(digit * 3) + 10);
    QString many = "```\n";
    for (int i = 0; i < 1234; ++i)
        many += "x\n";
    EXPECT_DOUBLE_EQ(chromeOf(blockStyled(many + "```", source, Theme{}, true))->gutterWidth, std::ceil(digit * 4) + 10);

    // Mermaid in any case previews in preview mode only, and only with code.
    const StylingResult mermaid = blockStyled("```Mermaid\ngraph TD\n```", preview);
    ASSERT_EQ(mermaid.blockPreviews.size(), 1u);
    // The opening line takes 11 units, the code 8 and its line break 1, so the closing fence,
    // which serves as the anchor, is 20+3 and the block 0+23.
    EXPECT_EQ(mermaid.blockPreviews[0], (BlockPreview{{0, 23}, {20, 3}, MermaidPreview{"graph TD"}}));
    // Unit 12 lies in the diagram's source, which is hidden while the preview stands in for it.
    EXPECT_TRUE(hidden(mermaid, 12));
    EXPECT_TRUE(blockStyled("```mermaid\ngraph TD\n```", source).blockPreviews.empty());
    EXPECT_TRUE(blockStyled("```mermaid\n\n```", preview).blockPreviews.empty());

    // Inside a quote inside a list item: 22 + 18 points of base indent.
    const StylingResult nested = blockStyled("- > ```\n  > x\n  > ```\n", preview);
    // The flag makes the test fail if no code block turns up, as the loop alone would then pass.
    bool found = false;
    for (const BlockDecoration& d : nested.blockDecorations)
        if (std::holds_alternative<CodeBlockChrome>(d.kind)) {
            EXPECT_DOUBLE_EQ(d.indent, 40);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(StylerBlockVisits, quotesAndAlerts)
{
    // Writes quotes and alerts as kind@indent in the order found and skips other decorations. The
    // number after "alert" is the enumerator's value, so reordering AlertType changes the expected
    // strings.
    const auto kinds = [](const StylingResult& r) {
        std::string out;
        for (const BlockDecoration& d : r.blockDecorations) {
            if (const auto* alert = std::get_if<BlockDecoration::Alert>(&d.kind))
                out += "alert" + std::to_string(static_cast<int>(alert->type));
            else if (std::holds_alternative<BlockDecoration::Blockquote>(d.kind))
                out += "quote";
            else
                continue;
            out += "@" + std::to_string(static_cast<int>(d.indent)) + " ";
        }
        return out;
    };
    // The kind word matches in any case. An unknown word such as "danger" leaves a plain quote,
    // and an alert one quote deeper sits 18 points further in.
    EXPECT_EQ(kinds(blockStyled("> [!Warning] hi", preview)), "alert3@0 ");
    EXPECT_EQ(kinds(blockStyled("> [!danger] hi", preview)), "quote@0 ");
    EXPECT_EQ(kinds(blockStyled("> > [!tip] a\n> > b", preview)), "quote@0 alert1@18 ");
    EXPECT_EQ(kinds(blockStyled("> a", source)), "");

    // The alert marker: "[!" and "]" are markers, the kind word bold in its colour.
    const StylingResult alert = blockStyled("> [!Warning] hi", preview);
    // Units 2 and 3 are "[!" and unit 11 is "]", with the seven letters of the word between them
    // at 4 to 10.
    EXPECT_TRUE(hidden(alert, 2) && hidden(alert, 3) && hidden(alert, 11));
    EXPECT_TRUE(alert.attributedString.attributes(4).font->bold());
    EXPECT_EQ(alert.attributedString.attributes(4).color, AlertTypes::color(AlertType::warning).resolved(DrawingAppearance::light));

    // Nested quote: one prefix marker per line, inner indent 36.
    const StylingResult nested = blockStyled("> > a\n> > b", preview);
    // Each element's markers are joined separately, so a line split into one element per quote
    // level would show up as extra entries. The second line starts at unit 6, hence 6+4.
    std::string prefixes;
    for (const SyntaxElement& e : nested.syntaxElements)
        prefixes += ranges(e.markerRanges()) + " ";
    EXPECT_EQ(prefixes, "0+4 6+4 ");
    EXPECT_DOUBLE_EQ(nested.attributedString.attributes(4).paragraphStyle->headIndent, 36);

    // A blank quote line keeps a minimum height in preview mode.
    const StylingResult blank = blockStyled("> a\n>\n> b", preview);
    // Unit 4 is the lone ">" of the blank line.
    EXPECT_DOUBLE_EQ(blank.attributedString.attributes(4).paragraphStyle->minimumLineHeight, 0.9 * 14);
}

TEST(StylerBlockVisits, listItems)
{
    Theme bullets;
    bullets.bullets = QStringList{"•", "◦"};
    // Four levels deep, with an ordered item third. That item gets no bullet, and the item below
    // it, at unit 26, takes the second glyph although the theme lists only two.
    const StylingResult levels = blockStyled("- a\n  - b\n    1. c\n       - d\n", preview, bullets);
    std::string glyphs;
    for (const BlockDecoration& d : levels.blockDecorations)
        if (const auto* bullet = std::get_if<BlockDecoration::Bullet>(&d.kind))
            glyphs += std::to_string(d.range.location) + ":" + bullet->text.toStdString() + " ";
    EXPECT_EQ(glyphs, "0:• 6:◦ 26:◦ ");
    // The source marker is made fully transparent, as the bullet decoration is drawn in its place.
    EXPECT_EQ(levels.attributedString.attributes(0).color->alpha(), 0);

    const QColor blue = SystemColors::blue().resolved(DrawingAppearance::light);
    // Without bullets the marker stays visible in the marker colour, in both modes.
    for (const EditorMode mode : {preview, source}) {
        const StylingResult plain = blockStyled("- a", mode);
        EXPECT_EQ(plain.attributedString.attributes(0).color, blue);
        EXPECT_TRUE(plain.blockDecorations.empty());
    }
    const StylingResult ordered = blockStyled("12. x", preview, bullets);
    // Unit 2 is the full stop, still part of the marker, and unit 4 is the item's text. The
    // theme's bullets do not affect an ordered item.
    EXPECT_EQ(ordered.attributedString.attributes(2).color, blue);
    EXPECT_NE(ordered.attributedString.attributes(4).color, blue);
    EXPECT_TRUE(ordered.blockDecorations.empty());

    // A ticked task item: a checkbox over marker and box in preview mode.
    const StylingResult task = blockStyled("- [x] done", preview);
    ASSERT_EQ(task.blockDecorations.size(), 1u);
    // The range 0+5 covers "- [x]" without the space after it.
    EXPECT_EQ(task.blockDecorations[0], (BlockDecoration{{0, 5}, BlockDecoration::Checkbox{true}, 0}));
    const StylingResult taskSource = blockStyled("- [x] done", source);
    EXPECT_TRUE(taskSource.blockDecorations.empty());
    EXPECT_EQ(taskSource.attributedString.attributes(0).color, blue);
    // In source mode only the list marker takes the marker colour, and the box's "[" does not.
    EXPECT_NE(taskSource.attributedString.attributes(2).color, blue);

    // Spacing: the last item of a top-level list gets the full paragraph spacing.
    const StylingResult spacing = blockStyled("- a\n- b\n  - c\n", source);
    const double full = Theme{}.paragraphSpacing;
    EXPECT_DOUBLE_EQ(spacing.attributedString.attributes(0).paragraphStyle->paragraphSpacing, full / 4);
    EXPECT_DOUBLE_EQ(spacing.attributedString.attributes(12).paragraphStyle->paragraphSpacing, full / 4);
    EXPECT_DOUBLE_EQ(spacing.attributedString.attributes(2).paragraphStyle->firstLineHeadIndent, 22);
    // Two levels of 22 points make 44, less the width of the two leading spaces in the body font,
    // so source spaces and paragraph indent are not counted twice. The result is held at zero or
    // above.
    EXPECT_DOUBLE_EQ(spacing.attributedString.attributes(12).paragraphStyle->firstLineHeadIndent,
                     std::max(44 - MarkdownStyler::textWidth("  ", MarkdownParser::styleDocument("x", {}).attributedString.attributes(0).font.value()), 0.0));
}

} // namespace
} // namespace zav
