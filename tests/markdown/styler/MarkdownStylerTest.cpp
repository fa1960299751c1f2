#include "markdown/styler/MarkdownStyling.h"
#include "StylerTestSupport.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace zav {
namespace {

using MarkdownParser::StylingResult;
using test::light;
using test::ranges;

StylingResult styled(const QString& text, EditorMode mode, std::optional<qsizetype> caret, const Theme& theme = Theme{})
{
    return MarkdownParser::styleDocument(text, test::stylerSettings(mode, theme, caret));
}

// One letter per attribute the tables below look at.
bool has(const TextAttributes& a, char letter)
{
    const QColor colour = a.color.value_or(QColor());
    switch (letter) {
    case 'H': return a.font && a.font->pointSizeF() < 0.1 && a.color && colour.alpha() == 0;
    case 'm': return a.color && colour == light(SystemColors::quaternaryLabel());
    case 'r': return a.color && colour == light(SystemColors::tertiaryLabel());
    case 'B': return a.font && a.font->bold() && a.font->pointSizeF() >= 1;
    case 'I': return a.font && a.font->italic() && a.font->pointSizeF() >= 1;
    case 'C': return a.font && a.font->family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    case 'K': return a.backgroundColor.has_value();
    case 'U': return a.underlineStyle == 1;
    case 'L': return a.link.has_value();
    case 'S': return a.strikethroughStyle == 1;
    case 'P': return a.color && colour == light(SystemColors::purple());
    }
    return false;
}

std::string mask(const AttributedString& text, char letter) { return test::mask(text, letter, has); }

std::string elements(const std::vector<SyntaxElement>& list)
{
    std::string out;
    for (const SyntaxElement& e : list)
        out += (out.empty() ? "" : " | ") + ranges({e.elementRange}) + ": " + ranges(e.markerRanges());
    return out;
}

struct Mask {
    char letter;
    std::string positions;
};

struct GoldenCase {
    QString text;
    EditorMode mode;
    std::optional<qsizetype> caret;
    std::vector<Mask> masks;
    std::optional<std::string> syntaxElements = std::nullopt; // "element: markers | ..." when given
};

using enum EditorMode;
constexpr std::optional<qsizetype> noCaret;

void check(const std::vector<GoldenCase>& cases)
{
    for (const GoldenCase& c : cases) {
        const StylingResult result = styled(c.text, c.mode, c.caret);
        ASSERT_EQ(result.attributedString.string(), c.text);
        for (const Mask& m : c.masks)
            EXPECT_EQ(mask(result.attributedString, m.letter), m.positions)
                << "'" << m.letter << "' in " << c.text.toStdString() << (c.mode == preview ? " (preview" : " (source")
                << ", caret " << (c.caret ? std::to_string(*c.caret) : "none") << ")";
        if (c.syntaxElements) {
            EXPECT_EQ(elements(result.syntaxElements), *c.syntaxElements) << c.text.toStdString();
        }
    }
}

TEST(MarkdownStyler, inlineMarkupAndMarkerVisibility)
{
    check({
        // Emphasis: markers hidden away from the caret, revealed when it touches the element.
        {"a *b* c", preview, noCaret, {{'H', "..H.H.."}, {'I', "...I..."}}, "2+3: 2+1 4+1"},
        {"a *b* c", preview, 0, {{'H', "..H.H.."}}},
        {"a *b* c", preview, 1, {{'r', "..r.r.."}, {'I', "..III.."}, {'H', "......."}}},
        {"a *b* c", preview, 6, {{'r', "..r.r.."}}},
        {"a *b* c", source, 0, {{'m', "..m.m.."}, {'I', "..III.."}}},
        {"**bold**", preview, noCaret, {{'H', "HH....HH"}, {'B', "..BBBB.."}}},
        {"**bold**", source, noCaret, {{'m', "mm....mm"}, {'B', "BBBBBBBB"}}},
        {"***x***", preview, noCaret, {{'H', "HHH.HHH"}, {'B', "...B..."}, {'I', "...I..."}}, "0+7: 0+3 4+3 | 1+5: 1+2 4+2"},
        {"_a_", source, noCaret, {{'m', "m.m"}}},
        // Kinds without a visit of their own (lists, items, quotes, soft breaks) pass it on.
        {"1. *a*\n   b **c**", source, noCaret, {{'m', "...m.m......mm.mm"}, {'I', "...III..........."}}},
        // Inline code: one backtick at each end is a marker, the code font covers the span.
        {"``x``", source, noCaret, {{'C', "CCCCC"}, {'K', "KKKKK"}, {'m', "m...m"}}},
        {"``x``", preview, noCaret, {{'C', ".CCC."}, {'H', "H...H"}}, "0+5: 0+1 4+1"},
        // Strikethrough: two tildes each side; single tildes are no strikethrough (the script
        // pass makes them a subscript).
        {"~~x~~", preview, noCaret, {{'S', "SSSSS"}, {'H', "HH.HH"}}},
        {"~x~", preview, noCaret, {{'S', "..."}, {'H', "H.H"}}, "0+3: 0+1 2+1"},
    });
}

TEST(MarkdownStyler, linksAndImages)
{
    check({
        {"[a](u)", preview, noCaret, {{'H', "H.HHHH"}, {'U', ".U...."}, {'L', ".L...."}}},
        {"[a](u)", source, noCaret, {{'m', "m.mmmm"}, {'U', ".U...."}}},
        // The label runs to the end of the tree's link text, brackets inside it included.
        {"[see [1] here](u)", preview, noCaret, {{'H', "H............HHHH"}, {'U', ".UUUUUUUUUUUU...."}}, "0+17: 0+1 13+4"},
        // A destination that is no URL: coloured and underlined, no link value.
        {"[a](<b c>)", preview, noCaret, {{'U', ".U........"}, {'L', ".........."}}},
        {"x <http://x.y> z", preview, noCaret, {{'H', "..H..........H.."}, {'U', "...UUUUUUUUUU..."}, {'L', "...LLLLLLLLLL..."}}, "2+12: 2+1 13+1"},
        {"x <http://x.y> z", preview, 2, {{'r', "..r..........r.."}}},
        // An image previews in preview mode (hidden unless the caret is within a unit of it).
        {"![cat|300](c.png)", preview, noCaret, {{'H', "HHHHHHHHHHHHHHHHH"}}, "0+17: 0+17"},
        {"![cat|300](c.png) x", preview, 18, {{'r', "rrrrrrrrrrrrrrrrr.."}}},
        {"![cat|300](c.png)", source, noCaret, {{'P', "..PPPPPPP........"}, {'m', "mm.......mmmmmmmm"}}, ""},
    });
}

// Later lines of a paragraph, a list item or a quote that open with inline markup: markers
// sit on the markup's own characters, as they do anywhere else on a line. Each mask keeps the
// text's line breaks, so it stands under its text: "H" a hidden unit (preview, no caret), "m" a
// marker-coloured unit (source), "C" a unit in the code font (preview).
TEST(MarkdownStyler, laterLinesOpeningWithInlineMarkup)
{
    struct Row {
        const char* name;
        QString text;
        std::string hidden;
        std::string markers;
        std::string code;
    };
    const Row rows[] = {
        {"paragraph, code spans", R"(P1 aaa `bb` cc
`dd` ee `ff` gg)",
         R"(.......H..H...
H..H....H..H...)",
         R"(.......m..m...
m..m....m..m...)",
         R"(........CC....
.CC......CC....)"},
        {"indented line, double backticks", R"(a
   ``d`d`` e)",
         R"(.
...H.....H..)",
         R"(.
...m.....m..)",
         R"(.
....CCCCC...)"},
        {"code after a code line", R"(a
`b`
`c` d)",
         R"(.
H.H
H.H..)",
         R"(.
m.m
m.m..)",
         R"(.
.C.
.C...)"},
        {"emphasis, strong, link, strikethrough", R"(a
*e* `c`
**s** `c`
[l](u) `c`
~~x~~ `c`)",
         R"(.
H.H.H.H
HH.HH.H.H
H.HHHH.H.H
HH.HH.H.H)",
         R"(.
m.m.m.m
mm.mm.m.m
m.mmmm.m.m
mm.mm.m.m)",
         R"(.
.....C.
.......C.
........C.
.......C.)"},
        {"autolink", R"(a
<http://x.y> `c`)",
         R"(.
H..........H.H.H)",
         R"(.
m..........m.m.m)",
         R"(.
..............C.)"},
        {"wiki link", R"(a
[[N]] `c`)",
         R"(.
HH.HH.H.H)",
         R"(.
mm.mm.m.m)",
         R"(.
.......C.)"},
        {"list item", R"(- a `b`
  `c` *d*)",
         R"(....H.H
..H.H.H.H)",
         R"(....m.m
..m.m.m.m)",
         R"(.....C.
...C.....)"},
        {"block quote", R"(> a
> `c` *d*)",
         R"(HH.
HHH.H.H.H)",
         R"(mm.
mmm.m.m.m)",
         R"(...
...C.....)"},
        {"lazy line of a quote", R"(> a
`c` d)",
         R"(HH.
H.H..)",
         R"(mm.
m.m..)",
         R"(...
.C...)"},
        {"list item inside a quote", R"(> - a
>   `c` d)",
         R"(HH...
HH..H.H..)",
         R"(mm...
mm..m.m..)",
         R"(.....
.....C...)"},
        {"after a backslash break", R"(a\
`c` *d*)",
         R"(..
H.H.H.H)",
         R"(..
m.m.m.m)",
         R"(..
.C.....)"},
        {"after a break of two spaces", "a  \n`c` *d*",
         R"(...
H.H.H.H)",
         R"(...
m.m.m.m)",
         R"(...
.C.....)"},
    };
    // The attribute's letter where `has` holds, the text's own line breaks kept, "." elsewhere.
    const auto lineMask = [](const StylingResult& result, char letter) {
        std::string out;
        const QString& text = result.attributedString.string();
        for (qsizetype i = 0; i < text.size(); ++i)
            out += text[i] == u'\n' ? '\n' : has(result.attributedString.attributes(i), letter) ? letter : '.';
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StylingResult preview = styled(row.text, EditorMode::preview, std::nullopt);
        const StylingResult source = styled(row.text, EditorMode::source, std::nullopt);
        EXPECT_EQ(lineMask(preview, 'H'), row.hidden);
        EXPECT_EQ(lineMask(source, 'm'), row.markers);
        EXPECT_EQ(lineMask(preview, 'C'), row.code);
    }
}

TEST(MarkdownStyler, blocks)
{
    check({
        {"# Title", preview, noCaret, {{'H', "HH....."}, {'B', "..BBBBB"}}, "0+7: 0+2"},
        {"# Title", source, noCaret, {{'m', "mm....."}, {'B', "BBBBBBB"}}},
        {"Title\n===", preview, noCaret, {{'H', "......HHH"}, {'B', "BBBBBB..."}}, "0+9: 6+3"},
        {"a\n\n---", preview, noCaret, {{'H', "...HHH"}}, "3+3: 3+3"},
        {"a\n\n---", preview, 2, {{'r', "...rrr"}}},
        {"a\n\n---", source, noCaret, {{'r', "...rrr"}}},
        // A table's metadata comment: hidden in preview (as the table is), code font and marker
        // colour as source (the table in the code font only).
        {"|a|\n|-|\n|1|\n\n<!-- zav:table -->", preview, noCaret,
         {{'H', std::string(11, 'H') + ".." + std::string(18, 'H')}}, ""},
        {"|a|\n|-|\n|1|\n\n<!-- zav:table -->", source, noCaret,
         {{'C', std::string(11, 'C') + ".." + std::string(18, 'C')}, {'m', std::string(13, '.') + std::string(18, 'm')}}},
        {"para\n\n<!-- zav:table -->", preview, noCaret, {{'H', "........................"}}},
    });
}

TEST(MarkdownStyler, listsOfTheResult)
{
    const QString text = "# A\n\nText *b* `c` ![i](p.png)\n\n---\n";
    const StylingResult preview = styled(text, EditorMode::preview, std::nullopt);
    EXPECT_EQ(elements(preview.syntaxElements), "0+3: 0+2 | 10+3: 10+1 12+1 | 14+3: 14+1 16+1 | 18+11: 18+11 | 31+3: 31+3");
    ASSERT_EQ(preview.headings.size(), 1u);
    EXPECT_EQ(preview.headings[0], (OutlineItem{1, "A", {0, 3}}));
    EXPECT_EQ(ranges(preview.proseRanges), "2+1 5+5 11+1 13+1 17+1");
    EXPECT_EQ(ranges(preview.paragraphRanges), "5+24");
    EXPECT_EQ(ranges(preview.codeRanges), "14+3");
    EXPECT_EQ(ranges(preview.topLevelBlocks), "0+3 5+24 31+3");
    ASSERT_EQ(preview.blockPreviews.size(), 1u);
    EXPECT_EQ(preview.blockPreviews[0], (BlockPreview{{18, 11}, {5, 25}, ImagePreview{"p.png", std::nullopt}}));
    EXPECT_EQ(preview.blockDecorations, (std::vector<BlockDecoration>{{{31, 3}, BlockDecoration::Rule{}, 0}}));

    // Source mode collects no syntax elements, previews or decorations; the rest is the same.
    const StylingResult source = styled(text, EditorMode::source, 0);
    EXPECT_TRUE(source.syntaxElements.empty());
    EXPECT_TRUE(source.blockPreviews.empty());
    EXPECT_TRUE(source.blockDecorations.empty());
    EXPECT_EQ(source.proseRanges, preview.proseRanges);
    EXPECT_EQ(source.headings, preview.headings);

    // An autolink's address is no prose; a heading inside front matter is left alone.
    EXPECT_EQ(ranges(styled("a <http://x.y>", EditorMode::source, 0).proseRanges), "0+2");
    const StylingResult front = styled("---\ntitle: x\n---\n\n# H\n", EditorMode::preview, std::nullopt);
    ASSERT_EQ(front.headings.size(), 1u);
    EXPECT_EQ(front.headings[0].text, "H");
    EXPECT_TRUE(front.blockDecorations.empty());
}

TEST(MarkdownStyler, markerVisibilityRule)
{
    MarkdownStyler::Settings settings;
    settings.mode = EditorMode::preview;
    const QString text(40, u'x');
    const auto visibility = [&](std::optional<qsizetype> caret, EditorMode mode) {
        settings.cursorPosition = caret;
        settings.mode = mode;
        MarkdownStyler styler(text, SourceMap(text), {0, 40}, settings, std::nullopt);
        return styler.markerVisibility({10, 10});
    };
    using V = MarkdownStyler::MarkerVisibility;
    EXPECT_EQ(visibility(8, EditorMode::preview), V::hidden);
    EXPECT_EQ(visibility(9, EditorMode::preview), V::revealed);
    EXPECT_EQ(visibility(21, EditorMode::preview), V::revealed);
    EXPECT_EQ(visibility(22, EditorMode::preview), V::hidden);
    EXPECT_EQ(visibility(std::nullopt, EditorMode::preview), V::hidden);
    EXPECT_EQ(visibility(15, EditorMode::source), V::shown);

    // Markers of one element share one syntax element; a marker past the end is dropped.
    settings.mode = EditorMode::preview;
    MarkdownStyler styler(text, SourceMap(text), {0, 40}, settings, std::nullopt);
    styler.styleMarker({10, 2}, {10, 10});
    styler.styleMarker({18, 2}, {10, 10});
    styler.styleMarker({39, 2}, {30, 11});
    ASSERT_EQ(styler.collectedSyntaxElements.size(), 1u);
    EXPECT_EQ(styler.collectedSyntaxElements[0].markerRanges(), (std::vector<TextRange>{{10, 2}, {18, 2}}));
}

TEST(MarkdownStyler, paragraphStylesOfHeadingsAndParagraphs)
{
    Theme theme;
    theme.paragraphSpacing = 10;
    theme.lineHeight = 1.5;
    const auto styleAt = [&](const QString& text, qsizetype position) {
        return *styled(text, EditorMode::source, 0, theme).attributedString.attributes(position).paragraphStyle;
    };
    struct Case {
        QString text;
        qsizetype position;
        double before, after, lineHeight;
    };
    const Case cases[] = {
        {"# A\nb", 0, 0, 5, 1.1},          // first in the document: no spacing before
        {"x\n### A", 3, 21, 5, 1.1},       // level 3 after a non-blank line: 0.5 ps + 1.6 ps
        {"x\n\n# A", 4, 10, 5, 1.1},       // level 1 after a blank line: ps
        {"x\n\n## A\n\ny", 4, 10, 0, 1.1}, // followed by a blank line: no spacing after
        {"a\nb\n\nc", 0, 0, 0, 1.5},       // not the last line of its paragraph
        {"a\nb\n\nc", 2, 0, 0, 1.5},       // last line, blank line after it
        {"a\nb\n\nc", 5, 0, 10, 1.5},      // at the end of the text: full spacing
    };
    for (const Case& c : cases) {
        const ParagraphStyle style = styleAt(c.text, c.position);
        EXPECT_DOUBLE_EQ(style.paragraphSpacingBefore, c.before) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(style.paragraphSpacing, c.after) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(style.lineHeightMultiple, c.lineHeight) << c.text.toStdString();
    }
    // A thematic break in preview mode is at least two paragraph spacings tall.
    const auto rule = styled("a\n\n***", EditorMode::preview, std::nullopt, theme).attributedString.attributes(4);
    EXPECT_EQ(rule.paragraphStyle->minimumLineHeight, 20);
}

TEST(MarkdownStyler, themeValuesAndFallbacks)
{
    Theme theme;
    theme.headingScales = {2.0, 1.5};
    MarkdownStyler::Settings settings;
    settings.baseFontSize = 15;
    settings.theme = theme;
    const auto headingSize = [&](const QString& text) {
        return MarkdownParser::styleDocument(text, settings).attributedString.attributes(text.size() - 1).font->pointSizeF();
    };
    EXPECT_EQ(headingSize("# A"), 30);
    EXPECT_EQ(headingSize("## A"), 23); // 22.5 rounds away from zero
    EXPECT_EQ(headingSize("#### A"), 23);

    // No family, no readable colours: the system font of the base size and the platform's colours.
    Theme bare;
    bare.colors.text = "not a colour";
    settings.theme = bare;
    const auto plain = MarkdownParser::styleDocument("a [l](u) `c`", settings).attributedString;
    EXPECT_EQ(plain.attributes(0).font->family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(plain.attributes(0).font->pointSizeF(), 15);
    EXPECT_EQ(plain.attributes(0).color, light(SystemColors::text()));
    EXPECT_EQ(plain.attributes(3).color, light(SystemColors::blue()));
    QColor faint = light(SystemColors::quaternaryLabel());
    faint.setAlphaF(0.2);
    EXPECT_EQ(plain.attributes(10).backgroundColor, faint);

    // Theme colours win where they are given.
    Theme coloured;
    coloured.colors.text = "#112233";
    coloured.colors.link = "#00FF00";
    coloured.colors.marker = "#FF0000";
    coloured.colors.codeBackground = "#EEEEEE";
    coloured.colors.bold = "#0000FF";
    coloured.colors.headings = QStringList{"#AA0000"};
    settings.theme = coloured;
    settings.mode = EditorMode::preview;
    settings.cursorPosition = 0;
    const auto themed = MarkdownParser::styleDocument("[l](u) `c` **b**\n\n# **h**", settings).attributedString;
    EXPECT_EQ(themed.attributes(1).color, QColor("#00FF00"));
    QColor revealed("#FF0000");
    revealed.setAlphaF(0.8);
    EXPECT_EQ(themed.attributes(0).color, revealed);
    EXPECT_EQ(themed.attributes(8).backgroundColor, QColor("#EEEEEE"));
    EXPECT_EQ(themed.attributes(13).color, QColor("#0000FF"));
    EXPECT_EQ(themed.attributes(6).color, QColor("#112233"));
    EXPECT_EQ(themed.attributes(22).color, QColor("#AA0000")); // strong keeps the heading colour
}

TEST(MarkdownStyler, dimmedSyntaxKeepsMarkersVisibleExceptForcedOnes)
{
    Theme theme;
    theme.dimsSyntax = true;
    const StylingResult result = styled("**b** ![i](p.png)\n\n---", EditorMode::preview, std::nullopt, theme);
    EXPECT_EQ(mask(result.attributedString, 'm'), "mm.mm" + std::string(17, '.'));
    EXPECT_EQ(mask(result.attributedString, 'H'), "......" + std::string(11, 'H') + ".." + "HHH");
}

TEST(MarkdownStyler, traitsAndHelpers)
{
    MarkdownStyler::Settings settings;
    const QString text = "abcdef";
    MarkdownStyler styler(text, SourceMap(text), {0, 6}, settings, std::nullopt);
    styler.applyTrait(MarkdownStyler::boldTrait, {0, 4});
    styler.applyTrait(MarkdownStyler::italicTrait, {2, 4});
    EXPECT_TRUE(styler.attributedString.attributes(2).font->bold());
    EXPECT_TRUE(styler.attributedString.attributes(2).font->italic());
    EXPECT_FALSE(styler.attributedString.attributes(5).font->bold());
    const std::size_t cached = styler.traitFonts.size();
    styler.applyTrait(MarkdownStyler::boldTrait, {0, 2}); // already bold: no new font, absent cached
    EXPECT_EQ(styler.traitFonts.size(), cached + 1);
    QFont boldFont = *styler.attributedString.attributes(0).font;
    EXPECT_FALSE(styler.traitFonts.at({boldFont, MarkdownStyler::boldTrait}).has_value());

    struct Prefix {
        QString text;
        qsizetype offset;
        QString prefix;
    };
    const Prefix prefixes[] = {
        {"- [x] word", 0, "- [x] "}, {"12. word", 0, "12. "}, {"  - word", 0, "  "},
        {"-\tword", 0, "-\t"},       {"- a", 3, ""},          {"-\nx", 0, "-"},
    };
    for (const Prefix& p : prefixes)
        EXPECT_EQ(MarkdownStyler::listItemPrefix(p.offset, p.text), p.prefix) << p.text.toStdString();

    const QString lines = "ab\ncd\n";
    MarkdownStyler lineStyler(lines, SourceMap(lines), {0, 6}, settings, std::nullopt);
    EXPECT_EQ(lineStyler.lastLineRange({0, 4}), (TextRange{3, 3}));
    EXPECT_EQ(lineStyler.lastLineRange({0, 3}), (TextRange{0, 3}));
}

} // namespace
} // namespace zav
