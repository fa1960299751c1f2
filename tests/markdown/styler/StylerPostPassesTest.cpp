#include "markdown/styler/MarkdownStyling.h"
#include "StylerTestSupport.h"
#include "markdown/styler/StylerInlinePasses.h"
#include "markdown/styler/StylerPostPasses.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace zav {
namespace {

using MarkdownParser::StylingResult;
using test::light;
using test::ranges;

using enum EditorMode;
constexpr std::optional<qsizetype> withoutCaret;

StylingResult postStyled(const QString& text, EditorMode mode, std::optional<qsizetype> caret = std::nullopt,
                     const Theme& theme = Theme{}, QSet<QString> targets = {})
{
    MarkdownStyler::Settings settings = test::stylerSettings(mode, theme, caret);
    settings.wikiTargets = std::move(targets);
    return MarkdownParser::styleDocument(text, settings);
}

// One letter per attribute these tables look at.
bool hasPostAttribute(const TextAttributes& a, char letter)
{
    const QColor colour = a.color.value_or(QColor());
    switch (letter) {
    case 'H': return a.font && a.font->pointSizeF() < 0.1 && a.color && colour.alpha() == 0;
    case 'm': return a.color && colour == light(SystemColors::quaternaryLabel());
    case 'r': return a.color && colour == light(SystemColors::tertiaryLabel());
    case 'K': return a.backgroundColor == QColor(Qt::red); // the test theme's highlight colour
    case 'U': return a.underlineStyle == 1;
    case 'D': return a.underlineStyle == 257;
    case 'L': return a.link.has_value();
    case '^': return a.baselineOffset && *a.baselineOffset > 0;
    case '_': return a.baselineOffset && *a.baselineOffset < 0;
    case 'C': return a.font && a.font->family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    case 'I': return a.font && a.font->italic();
    case 'M': return a.color && *a.color == QColor(Qt::green); // the test theme's math colour
    case 'G': return a.glyphInfo.has_value();
    }
    return false;
}

std::string postMask(const AttributedString& text, char letter) { return test::mask(text, letter, hasPostAttribute); }

Theme testTheme()
{
    Theme theme;
    theme.colors.highlight = "#ff0000";
    theme.colors.math = "#00ff00";
    return theme;
}

struct PostMask {
    char letter;
    std::string positions;
};

struct PostCase {
    QString text;
    EditorMode mode;
    std::optional<qsizetype> caret;
    std::vector<PostMask> masks;
};

void checkPost(const std::vector<PostCase>& cases, const QSet<QString>& targets = {})
{
    for (const PostCase& c : cases) {
        const StylingResult result = postStyled(c.text, c.mode, c.caret, testTheme(), targets);
        ASSERT_EQ(result.attributedString.string(), c.text);
        for (const PostMask& m : c.masks)
            EXPECT_EQ(postMask(result.attributedString, m.letter), m.positions)
                << "'" << m.letter << "' in " << c.text.toStdString() << (c.mode == preview ? " (preview" : " (source")
                << ", caret " << (c.caret ? std::to_string(*c.caret) : "none") << ")";
    }
}

TEST(StylerPostPasses, everySlotIsFilledInItsOrder)
{
    const auto& passes = stylerPostPasses();
    const std::vector<std::string> expected{"applyHighlights", "applyFootnotes", "applyWikiLinks", "applyMath",
                                            "applyEscapes", "applySuperSubscripts", "applyTableOfContents",
                                            "applyFrontMatter", "trimProseRanges", "applyEntities"};
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].name, expected[i]);
        EXPECT_NE(passes[i].run, nullptr) << passes[i].name;
    }
}

TEST(StylerPostPasses, highlightsFootnotesAndCode)
{
    checkPost({
        {"a ==marked== b", preview, withoutCaret, {{'K', "....KKKKKK...."}, {'H', "..HH......HH.."}}},
        {"a ==marked== b", source, withoutCaret, {{'m', "..mm......mm.."}}},
        {"== a b ==", source, withoutCaret, {{'K', "..KKKKK.."}}},
        // "=" and line breaks end the editor's highlight.
        {"==a=b==", preview, withoutCaret, {{'K', "......."}}},
        {"==a\nb==", preview, withoutCaret, {{'K', "......."}}},
        // Inside code nothing is recognised.
        {"`==x==`", preview, withoutCaret, {{'K', "......."}}},
        // A reference: raised id with its link value; "[^" and "]" are markers.
        {"x[^1] y", preview, withoutCaret, {{'^', "...^..."}, {'L', "...L..."}, {'H', ".HH.H.."}}},
        {"x[^1] y", preview, 2, {{'r', ".rr.r.."}}},
        // A definition is tertiary, without markers or link.
        {"[^1]: note", source, withoutCaret, {{'r', "rrrrr....."}, {'L', ".........."}, {'m', ".........."}}},
        {"[^] [^a b]", preview, withoutCaret, {{'^', ".........."}, {'H', ".........."}}},
    });
    const StylingResult reference = postStyled("x[^my note1]", preview);
    EXPECT_EQ(reference.attributedString.attributes(4).link, std::nullopt); // no footnote: the id holds a space
    const StylingResult footnote = postStyled("x[^n1]", preview);
    EXPECT_EQ(footnote.attributedString.attributes(3).link, QUrl("zav-footnote:n1"));
    EXPECT_DOUBLE_EQ(footnote.attributedString.attributes(3).baselineOffset.value_or(0), 0.33 * 14);
    EXPECT_DOUBLE_EQ(footnote.attributedString.attributes(3).font->pointSizeF(), 0.7 * 14);
}

// A definition begins a line, after its indentation and container markers; "[^id]:" anywhere
// else is a reference followed by a colon.
TEST(StylerPostPasses, footnoteDefinitionsBeginALine)
{
    checkPost({
        {"  [^1]: n", preview, withoutCaret, {{'r', "..rrrrr.."}, {'L', "........."}, {'H', "........."}}},
        {"- a\n\n   [^1]: n", preview, withoutCaret, {{'r', "........rrrrr.."}, {'L', "..............."}}},
        {"> [^1]: n", preview, withoutCaret, {{'r', "..rrrrr.."}, {'L', "........."}}},
        {"- [^1]: n", preview, withoutCaret, {{'r', "..rrrrr.."}, {'L', "........."}}},
        {"1. [^1]: n", preview, withoutCaret, {{'r', "...rrrrr.."}, {'L', ".........."}}},
        {"> - [^1]: n", preview, withoutCaret, {{'r', "....rrrrr.."}, {'L', "..........."}}},
        {"x\n[^1]: n", source, withoutCaret, {{'r', "..rrrrr.."}, {'L', "........."}}},
        {"Each[^1]: a", preview, withoutCaret, {{'r', "..........."}, {'L', "......L...."}, {'H', "....HH.H..."}}},
        {"Each[^1]: a", source, withoutCaret, {{'r', "..........."}, {'m', "....mm.m..."}}},
        {"> x [^1]: a", preview, withoutCaret, {{'r', "..........."}, {'L', "......L...."}}},
        {"- x[^1]: a", preview, withoutCaret, {{'r', ".........."}, {'L', ".....L...."}}},
        {"[^1]: [^2]: a", preview, withoutCaret, {{'r', "rrrrr........"}, {'L', "........L...."}}},
    });
}

TEST(StylerPostPasses, exportHighlightsInTableCells)
{
    TableCellStyle style;
    style.highlightColor = Qt::yellow;
    struct Row {
        QString text;
        QString expected;
        std::string highlighted;
    };
    for (const Row& row : std::vector<Row>{
             {"==x== and ==y==", "x and y", "K.....K"},
             {"==a=b==", "a=b", "KKK"},
             {"no marks", "no marks", "........"},
             {"==open", "==open", "......"},
         }) {
        AttributedString text(row.text);
        applyExportHighlights(text, style);
        EXPECT_EQ(text.string(), row.expected);
        std::string got;
        for (qsizetype i = 0; i < text.length(); ++i)
            got += text.attributes(i).backgroundColor == QColor(Qt::yellow) ? 'K' : '.';
        EXPECT_EQ(got, row.highlighted) << row.text.toStdString();
    }
}

TEST(StylerPostPasses, wikiLinksResolvedUnresolvedAndEmbeds)
{
    checkPost({
        // With no targets every link with a target is unresolved; a link into the note is resolved.
        {"[[Note]] [[#Heading]]", preview, withoutCaret,
         {{'D', "..DDDD..............."}, {'U', "............UUUUUUU.."}, {'H', "HH....HH.HHH.......HH"}}},
        {"[[Note]]", source, withoutCaret, {{'m', "mm....mm"}}},
        // Inline code on the line keeps its references unread.
        {"`[[Note]]`", preview, withoutCaret, {{'D', ".........."}}},
        // A block id at a line's end is a marker of its line.
        {"text ^abc", source, withoutCaret, {{'m', ".....mmmm"}}},
        {"`text ^abc`", source, withoutCaret, {{'m', "m.........m"}}},
    });
    checkPost({{"[[note]] [[Other]]", preview, withoutCaret, {{'U', "..UUUU............"}, {'D', "...........DDDDD.."}}}},
          {"note"});

    // Unresolved without a theme colour: the link colour at alpha 0.55.
    const StylingResult plain = postStyled("[[Note]]", preview);
    QColor faded = light(SystemColors::blue());
    faded.setAlphaF(0.55);
    EXPECT_EQ(plain.attributedString.attributes(3).color, faded);

    // Link values keep non-ASCII letters readable and read back to an equal reference.
    for (const QString& inner : {QStringLiteral("Café"), QStringLiteral("Note#Part 2|see"), QStringLiteral("a/b#^blk")}) {
        const QString text = "[[" + inner + "]]";
        const StylingResult result = postStyled(text, preview);
        ASSERT_EQ(result.wikiLinks.size(), 1u) << inner.toStdString();
        const auto link = result.attributedString.attributes(result.wikiLinks[0].labelRange.location).link;
        ASSERT_TRUE(link.has_value()) << inner.toStdString();
        EXPECT_EQ(WikiLink::Reference::fromURL(*link), WikiLink::Reference::parse(inner)) << inner.toStdString();
    }
    EXPECT_EQ(MarkdownStyler::wikiLinkValue(u"Café").toString(), "zav-wiki://x/Café");
    EXPECT_EQ(MarkdownStyler::wikiLinkValue(u"Note#Part 2|see").toString(QUrl::FullyEncoded),
              "zav-wiki://x/Note%23Part%202%7Csee");

    // An embed alone on its line previews in preview mode only.
    const StylingResult embed = postStyled("a\n\n![[Note|Shown]]\n", preview);
    ASSERT_EQ(embed.blockPreviews.size(), 1u);
    EXPECT_EQ(embed.blockPreviews[0], (BlockPreview{{3, 15}, {3, 16}, WikiEmbed{"Note", WikiLink::Anchor::none(), "Shown"}}));
    EXPECT_EQ(postMask(embed.attributedString, 'H'), "..." + std::string(15, 'H') + ".");
    EXPECT_TRUE(postStyled("![[Note]]", source).blockPreviews.empty());
    EXPECT_TRUE(postStyled("x ![[Note]]", preview).blockPreviews.empty());
    EXPECT_TRUE(postStyled("![[#Heading]]", preview).blockPreviews.empty());
    EXPECT_EQ(postStyled("x ![[Note]]", preview).wikiLinks.size(), 1u);
}

TEST(StylerPostPasses, mathEscapesAndScripts)
{
    checkPost({
        // Inline math: italic math text, scripts raised or lowered, their syntax as markers.
        {"$x^2$", preview, withoutCaret, {{'M', ".M.M."}, {'I', ".I.I."}, {'^', "...^."}, {'H', "H.H.H"}}},
        {"$a_{ij}$", preview, withoutCaret, {{'_', "....__.."}, {'H', "H.HH..HH"}}},
        // Blank inside the dollars, or a lone dollar: no math.
        {"$ 5 and $10", preview, withoutCaret, {{'M', "..........."}}},
        {"`$x$`", preview, withoutCaret, {{'M', "....."}}},
        // Display math: code font and math colour as source, one preview in preview mode.
        {"$$\na\n$$", source, withoutCaret, {{'C', "CCCCCCC"}, {'M', "MMMMMMM"}, {'m', "......."}}},
        {"$$\na\n$$", preview, withoutCaret, {{'H', "HHHHHHH"}}},
        {"$$x$$", source, withoutCaret, {{'I', "....."}, {'C', "CCCCC"}}},
        // Escapes: the backslash is a marker, except inside code and math.
        {"\\*a\\a", preview, withoutCaret, {{'H', "H...."}}},
        {"\\*a", source, withoutCaret, {{'m', "m.."}}},
        {"`\\*` $\\*$", preview, withoutCaret, {{'H', "H..H.H..H"}}},
        // Super- and subscripts; doubled delimiters and math are left alone.
        {"H^2^O x~i~", preview, withoutCaret, {{'^', "..^......."}, {'_', "........_."}, {'H', ".H.H...H.H"}}},
        {"~~s~~ a^^b", preview, withoutCaret, {{'^', ".........."}, {'_', ".........."}}},
        {"$^x^$", preview, withoutCaret, {{'^', "..^.."}}},
    });
    const StylingResult display = postStyled("a\n\n$$\nx^2\n$$\n", preview);
    EXPECT_EQ(ranges(display.blockMathRanges), "3+9");
    ASSERT_EQ(display.blockPreviews.size(), 1u);
    EXPECT_EQ(display.blockPreviews[0], (BlockPreview{{3, 9}, {10, 3}, MathPreview{"\nx^2\n"}}));
    EXPECT_EQ(ranges(postStyled("a\n\n$$\nx^2\n$$\n", source).blockMathRanges), "3+9");

    const StylingResult scripts = postStyled("$x^2$ H^2^O", preview);
    EXPECT_DOUBLE_EQ(*scripts.attributedString.attributes(3).baselineOffset, 0.33 * 14);
    EXPECT_DOUBLE_EQ(scripts.attributedString.attributes(3).font->pointSizeF(), 0.72 * 14);
    EXPECT_DOUBLE_EQ(scripts.attributedString.attributes(8).font->pointSizeF(), 0.75 * 14);
    EXPECT_DOUBLE_EQ(*postStyled("x~i~", preview).attributedString.attributes(2).baselineOffset, -0.18 * 14);
}

TEST(StylerPostPasses, tableOfContentsFrontMatterAndProse)
{
    const StylingResult toc = postStyled("# A\n\n[toc]  \n\n## B\n", preview);
    ASSERT_EQ(toc.blockPreviews.size(), 1u);
    EXPECT_EQ(toc.blockPreviews[0], (BlockPreview{{5, 7}, {5, 8}, TocData{{{1, "A"}, {2, "B"}}}}));
    EXPECT_EQ(postMask(toc.attributedString, 'H').substr(5, 7), "HHHHHHH");
    for (const auto& [text, mode] : std::vector<std::pair<QString, EditorMode>>{
             {"# A\n\n[TOC]\n", source}, {"[TOC]\n", preview}, {"# A\n\nx [TOC]\n", preview},
         })
        EXPECT_TRUE(postStyled(text, mode).blockPreviews.empty()) << text.toStdString();

    // Front matter: small code font, secondary colour, whole range.
    const QString front = "---\ntitle: ==x==\n---\n\nbody";
    const StylingResult frontStyled = postStyled(front, source, withoutCaret, testTheme());
    for (qsizetype i : {0, 4, 12, 18}) {
        const TextAttributes a = frontStyled.attributedString.attributes(i);
        EXPECT_DOUBLE_EQ(a.font->pointSizeF(), 12) << i;
        EXPECT_FALSE(a.backgroundColor.has_value()) << i;
    }
    EXPECT_DOUBLE_EQ(frontStyled.attributedString.attributes(22).font->pointSizeF(), 14);
    EXPECT_DOUBLE_EQ(frontStyled.attributedString.attributes(4).paragraphStyle->lineHeightMultiple, Theme{}.lineHeight);

    // A restyle of a region after the front matter leaves the front matter alone.
    MarkdownStyler::Settings settings;
    const StylingResult region = MarkdownParser::restyleRegion(front, {22, 4}, settings);
    EXPECT_DOUBLE_EQ(region.attributedString.attributes(4).font->pointSizeF(), 14);

    // Prose loses addresses, math, front matter and wiki syntax, keeping an alias.
    struct Row {
        QString text;
        std::string prose;
    };
    for (const Row& row : std::vector<Row>{
             {"see http://x.y/a now", "0+4 16+4"},
             {"go www.a.b or me@x.org", "0+3 10+4"},
             {"a $x$ b", "0+2 5+2"},
             {"a [[Note]] b", "0+2 10+2"},
             {"a [[Note|a friendly name]] b", "0+2 9+15 26+2"},
             {"---\nt: 1\n---\n\nbody", "14+4"},
         })
        EXPECT_EQ(ranges(postStyled(row.text, preview).proseRanges), row.prose) << row.text.toStdString();
    EXPECT_EQ(ranges(MarkdownStyler::autolinkMatches(u"x\nhttp://a.b c@d.ef\nwww.q.r")), "2+10 13+6 20+7");
}

// The one walk that tells the passes what a scope holds answers as a search of the scope would.
TEST(StylerPostPasses, scopeMarksAnswerAsASearchWould)
{
    const std::vector<QString> needles{"==", "[^", "[[", "^", "~", "$", "\\", "&"};
    for (const QString& text : {QString(), QString("plain words only"), QString("a = b ="), QString("x=="),
             QString("==y"), QString("[ ^ [x] ["), QString("[^1] [[N]]"), QString("^~$\\&"), QString("[toc]"),
             QString("[ToC"), QString("TOC]"), QString("a [tOC] b"), QString("[to\u0441]"), QString("[TO]")}) {
        const ScopeMarks marks(text);
        for (const QString& needle : needles)
            EXPECT_EQ(marks.contains(needle, Qt::CaseSensitive), text.contains(needle))
                << needle.toStdString() << " in " << text.toStdString();
        EXPECT_EQ(marks.contains(u"[TOC]", Qt::CaseInsensitive), text.contains(u"[TOC]", Qt::CaseInsensitive))
            << text.toStdString();
        EXPECT_EQ(marks.contains(u"zz", Qt::CaseSensitive), std::nullopt);
    }
}

// A pass looks for its syntax only inside the pass's scope: syntax that begins at the scope's
// first unit or ends at its last is still found.
TEST(StylerPostPasses, aRegionsPassesFindSyntaxAtTheRegionsEdges)
{
    const QString text = "# A\n\n==x==\n\n[^n]\n\n[[N]]\n\nH^2^\n\nx~i~\n\n$x$\n\n\\*\n\na &amp;\n";
    MarkdownStyler::Settings settings = test::stylerSettings(preview, testTheme(), std::nullopt);
    const StylingResult full = MarkdownParser::styleDocument(text, settings);
    struct EdgeRow {
        QString piece;
        char found; // what the full pass gives the piece
    };
    for (const EdgeRow& row : std::vector<EdgeRow>{{"==x==", 'K'}, {"[^n]", 'L'}, {"[[N]]", 'L'}, {"H^2^", '^'},
             {"x~i~", '_'}, {"$x$", 'M'}, {"\\*", 'H'}, {"a &amp;", 'G'}}) {
        const TextRange region{text.indexOf(row.piece), row.piece.size()};
        const StylingResult restyled = MarkdownParser::restyleRegion(text, region, settings);
        const auto inRegion = [&](const StylingResult& result, char letter) {
            return postMask(result.attributedString, letter).substr(std::size_t(region.location), std::size_t(region.length));
        };
        EXPECT_NE(inRegion(full, row.found).find(row.found), std::string::npos) << row.piece.toStdString();
        for (const char letter : {'H', 'K', 'L', 'U', '^', '_', 'M', 'G'})
            EXPECT_EQ(inRegion(restyled, letter), inRegion(full, letter)) << "'" << letter << "' in " << row.piece.toStdString();
    }
}

// Source that a preview hides (an image shown as a picture, a link's destination) stays hidden
// after the passes that style math, footnotes and scripts inside it; the caret inside shows it.
TEST(StylerPostPasses, hiddenImageAndLinkSourceStaysHidden)
{
    const struct {
        const char* text;
        const char* hiddenFrom; // the hidden source runs from here to the end
    } rows[] = {
        {"![Plot of $f(x)$](plot.png)", "!"},
        {"![chart[^1]](c.png)\n\n[^1]: A note.", "!"},
        {"![H~2~O](w.png)", "!"},
        {"[the page](https://example.org/$x$)", "]"},
    };
    auto isHidden = [](const TextAttributes& a) {
        return a.font && a.font->pointSizeF() < 0.1 && a.color && a.color->alpha() == 0 && !a.baselineOffset
            && !a.backgroundColor && !a.underlineStyle;
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const qsizetype from = text.indexOf(QString::fromUtf8(row.hiddenFrom));
        const qsizetype to = text.indexOf(u')') + 1;
        const AttributedString away = postStyled(text, preview, withoutCaret).attributedString;
        for (qsizetype i = from; i < to; ++i)
            EXPECT_TRUE(isHidden(away.attributes(i))) << row.text << " shows unit " << i;
        const AttributedString inside = postStyled(text, preview, qsizetype{3}).attributedString;
        EXPECT_FALSE(isHidden(inside.attributes(from))) << row.text << " stays hidden under the caret";
        EXPECT_FALSE(isHidden(inside.attributes(to - 1))) << row.text << " stays hidden under the caret";
    }
}

TEST(StylerPostPasses, entities)
{
    checkPost({
        {"a &rarr; b", preview, withoutCaret, {{'G', "..GGGGGG.."}}},
        {"a &rarr; b", preview, 8, {{'G', ".........."}, {'r', "..rrrrrr.."}}},
        {"a &rarr; b", source, withoutCaret, {{'G', ".........."}, {'m', "..mmmmmm.."}}},
        // An odd run of backslashes escapes the entity; an even one does not.
        {"\\&rarr;", preview, withoutCaret, {{'G', "......."}}},
        {"\\\\&rarr;", preview, withoutCaret, {{'G', "..GGGGGG"}}},
        // Code and unknown names stay text.
        {"`&rarr;`", preview, withoutCaret, {{'G', "........"}}},
        {"&bogus;", preview, withoutCaret, {{'G', "......."}}},
    });
    EXPECT_EQ(MarkdownStyler::decodeEntity("&rarr;"), QString(QChar(0x2192)));
    EXPECT_EQ(MarkdownStyler::decodeEntity("&#0;"), QString(QChar(0xFFFD)));
    EXPECT_EQ(MarkdownStyler::decodeEntity("&#x1F600;"), QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(MarkdownStyler::decodeEntity("&nosuchname;"), std::nullopt);
    const StylingResult rarr = postStyled("a &rarr; b", preview);
    EXPECT_EQ(rarr.attributedString.attributes(2).glyphInfo->baseString, "&rarr;");
    ASSERT_EQ(rarr.syntaxElements.size(), 1u);
    EXPECT_EQ(rarr.syntaxElements[0].elementRange, (TextRange{2, 6}));
    // Many distinct entities decode without trouble (the caches stay bounded).
    for (int i = 1; i < 1500; ++i)
        EXPECT_TRUE(MarkdownStyler::decodeEntity(QStringLiteral("&#%1;").arg(i + 0x4E00)).has_value());
    EXPECT_EQ(MarkdownStyler::decodeEntity("&rarr;"), QString(QChar(0x2192)));
}

} // namespace
} // namespace zav
