/*
 * Tests the page side of HTML export: colour and width formatting, the stylesheet built from a
 * theme, and the page that wraps a rendered body in that sheet. One test compares the whole
 * default light sheet, while others look for single rules that a changed theme should alter. The
 * contrast test works the other way round: it reads colours back out of the finished sheet with
 * declared() and cssColour(), so it measures what a browser is given.
 */
#include "export/HTMLExporter.h"

#include "themes/ColorContrast.h"
#include "themes/ObsidianTheme.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// `a` is a fraction from 0 to 1. QColor keeps it with 16 bits, so 0.5 is written as 0.500 in CSS,
// where a hex alpha of 80 (128 of 255) comes out as 0.502.
QColor rgba(int r, int g, int b, double a)
{
    QColor c(r, g, b);
    c.setAlphaF(a);
    return c;
}

// Compared as one string, so rule order, spacing and the three-decimal alphas all matter, and no
// newline follows the last rule. The empty line after the blockquote rule is where a theme's
// blockquote background goes; with no such colour it stays empty.
const char* defaultLightSheet =
    ":root { color-scheme: light; }\n"
    "body {\n"
    "  margin: 0;\n"
    "  background: #ffffff;\n"
    "  color: rgba(0, 0, 0, 0.850);\n"
    "  font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", sans-serif;\n"
    "  font-size: 14px;\n"
    "  line-height: 1.6;\n"
    "}\n"
    ".zav-content {\n"
    "  max-width: 44rem;\n"
    "  margin: 0 auto;\n"
    "  padding: 48px 24px;\n"
    "}\n"
    "h1, h2, h3, h4, h5, h6 { font-weight: 700; line-height: 1.25; margin: 1.4em 0 0.6em; }\n"
    "h1 { font-size: 2.00em; }\n"
    "h2 { font-size: 1.60em; }\n"
    "h3 { font-size: 1.40em; }\n"
    "h4 { font-size: 1.20em; }\n"
    "h5 { font-size: 1.05em; }\n"
    "h6 { font-size: 0.95em; }\n"
    "\n"
    "p { margin: 8px 0; }\n"
    "a { color: #007AFF; }\n"
    "code {\n"
    "  font-family: ui-monospace, \"SF Mono\", Menlo, monospace;\n"
    "  background: rgba(0, 0, 0, 0.200);\n"
    "  padding: 0.15em 0.35em; border-radius: 4px; font-size: 0.9em;\n"
    "}\n"
    "pre {\n"
    "  background: rgba(0, 0, 0, 0.200);\n"
    "  padding: 14px 16px; border-radius: 8px; overflow-x: auto;\n"
    "}\n"
    "pre code { background: none; padding: 0; }\n"
    "blockquote {\n"
    "  margin: 1em 0; padding: 0.4em 1em;\n"
    "  border-left: 3px solid rgba(0, 0, 0, 0.100);\n"
    "  color: rgba(0, 0, 0, 0.500);\n"
    "}\n"
    "\n"
    "table { border-collapse: collapse; margin: 1em 0; }\n"
    "th, td {\n"
    "  border: 1px solid rgba(0, 0, 0, 0.100);\n"
    "  padding: 6px 12px;\n"
    "}\n"
    "th { background: rgba(0, 0, 0, 0.180); }\n"
    "hr { border: none; border-top: 1px solid rgba(0, 0, 0, 0.100); margin: 1.5em 0; }\n"
    "img { max-width: 100%; }\n"
    ".zav-image-placeholder { display: inline-block; padding: 0.6em 1em; border: 1px dashed currentColor; "
    "border-radius: 6px; opacity: 0.5; font-size: 0.85em; }\n"
    ".zav-math { display: block; margin: 1em 0; }\n"
    ".zav-inline-math { vertical-align: middle; margin: 0 0.08em; }\n"
    "ul.zav-tasks { list-style: none; padding-left: 1.2em; }\n"
    ".zav-alert { border-left: 4px solid; border-radius: 6px; padding: 8px 14px; margin: 1em 0; }\n"
    ".zav-alert-title { font-weight: 700; text-transform: capitalize; }\n"
    "mark { background: rgba(255, 204, 0, 0.350); color: rgba(0, 0, 0, 0.850); }";

} // namespace

TEST(HTMLExporter, EscapesTheFiveCharacters)
{
    EXPECT_EQ(HTMLExporter::escape(u"a&b<c>d\"e'f é"), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&#39;f é"));
}

TEST(HTMLExporter, CssColors)
{
    // An opaque colour gives upper-case hex, a translucent one rgba() with three decimals. The
    // appearance selects one half of a two-colour DynamicColor, here 4, 5, 6 for dark. An invalid
    // QColor falls back to black.
    const struct {
        DynamicColor colour;
        DrawingAppearance appearance;
        const char* css;
    } cases[] = {
        {QColor(0x12, 0xab, 0xff), DrawingAppearance::light, "#12ABFF"},
        {rgba(255, 0, 0, 0.5), DrawingAppearance::light, "rgba(255, 0, 0, 0.500)"},
        {DynamicColor(QColor(1, 2, 3), QColor(4, 5, 6)), DrawingAppearance::dark, "#040506"},
        {QColor(), DrawingAppearance::light, "#000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLExporter::cssColor(c.colour, c.appearance), QString::fromLatin1(c.css));
}

TEST(HTMLExporter, ContentWidth)
{
    EXPECT_EQ(HTMLExporter::contentWidthCSS(std::nullopt), QStringLiteral("44rem"));
    // Zero counts as no width set, so it gives the default instead of a 0px column. A real width
    // loses its fraction: 720.9 becomes 720px.
    EXPECT_EQ(HTMLExporter::contentWidthCSS(0.0), QStringLiteral("44rem"));
    EXPECT_EQ(HTMLExporter::contentWidthCSS(720.9), QStringLiteral("720px"));
}

TEST(HTMLExporter, DefaultThemeStylesheet)
{
    Theme theme = Theme::defaultTheme().resolved(false);
    EXPECT_EQ(HTMLExporter::stylesheet(theme), QString::fromUtf8(defaultLightSheet));
}

TEST(HTMLExporter, StylesheetUsesThemeValues)
{
    Theme theme = Theme::defaultTheme();
    theme.appearance = Theme::Appearance::dark;
    // The name holds double quotes and a closing style tag. Quotes and angle brackets are written
    // as CSS hex escapes (\22, \3c, \3e), each with a space that ends it. Left as they are, a
    // quote would end the CSS string and the tag would end the style element early.
    theme.fontFamily = QStringLiteral("My \"Font\"</style>");
    theme.codeFontFamily = QStringLiteral("Mono");
    // Lists shorter than the six heading levels repeat their last entry: h2 takes 1.5 and #222222,
    // and so does h6.
    theme.headingScales = {2.0, 1.5};
    theme.colors.headings = QStringList{QStringLiteral("#111111"), QStringLiteral("#222222")};
    theme.colors.blockquoteBackground = QStringLiteral("#33333380");
    theme.colors.background = QStringLiteral("#101010");
    theme.contentWidth = 600;
    const QString sheet = HTMLExporter::stylesheet(theme);
    const QStringList expected = {
        QStringLiteral(":root { color-scheme: dark; }\n"),
        QStringLiteral("  background: #101010;\n"),
        QStringLiteral("  font-family: \"My \\22 Font\\22 \\3c /style\\3e \", -apple-system,"),
        QStringLiteral("  font-family: \"Mono\", ui-monospace,"),
        QStringLiteral("  max-width: 600px;\n"),
        QStringLiteral("h1 { color: #111111; }\nh1 { font-size: 2.00em; }\nh2 { color: #222222; }\nh2 { font-size: 1.50em; }\n"),
        QStringLiteral("h6 { color: #222222; }\nh6 { font-size: 1.50em; }\n\np {"),
        QStringLiteral("}\nblockquote { background: rgba(51, 51, 51, 0.502); border-radius: 4px; }\ntable {"),
        QStringLiteral("  color: rgba(255, 255, 255, 0.850);\n"),
    };
    for (const QString& piece : expected)
        EXPECT_TRUE(sheet.contains(piece)) << piece.toStdString() << "\n---\n" << sheet.toStdString();
    EXPECT_FALSE(sheet.contains(QStringLiteral("</style>")));
}

TEST(HTMLExporter, DarkPageWithoutBackgroundIsDark)
{
    Theme theme = Theme::defaultTheme().resolved(true);
    EXPECT_TRUE(HTMLExporter::stylesheet(theme).contains(QStringLiteral("  background: #1E1E1E;\n")));
}

TEST(HTMLExporter, HugeThemeNumbersGiveSaneCSS)
{
    // Both numbers are finite doubles, so the theme loads, but by the time they reach the sheet
    // they are held to 1000 and -1000 pixels. Written in full, each would run to over 300 digits.
    const auto theme = Theme::fromJson(QByteArray(R"({"name":"x","baseFontSize":1e308,"paragraphSpacing":-1e308})"));
    ASSERT_TRUE(theme.has_value());
    const QString css = HTMLExporter::stylesheet(*theme);
    EXPECT_TRUE(css.contains(QStringLiteral("font-size: 1000px;"))) << css.toStdString();
    EXPECT_TRUE(css.contains(QStringLiteral("p { margin: -1000px 0; }"))) << css.toStdString();
}

TEST(HTMLExporter, PageTemplate)
{
    Theme theme = Theme::defaultTheme().resolved(false);
    const QString page = HTMLExporter::page(QStringLiteral("A & B"), theme, QStringLiteral("<p>x</p>"));
    // The quotes in the policy appear as &#39; because the attribute value is escaped; the browser
    // decodes them before reading the policy. Inline styles have to be allowed there, since the
    // sheet sits in a style element.
    const QString expectedHead = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &#39;none&#39;; script-src &#39;none&#39;; "
        "object-src &#39;none&#39;; img-src data: file:; style-src &#39;unsafe-inline&#39;\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>A &amp; B</title>\n<style>\n");
    EXPECT_TRUE(page.startsWith(expectedHead)) << page.left(600).toStdString();
    // The title is escaped but the body goes in as it is, so the caller must pass finished HTML.
    // The sheet has no final newline, so the template supplies one.
    EXPECT_TRUE(page.endsWith(HTMLExporter::stylesheet(theme)
        + QStringLiteral("\n</style>\n</head>\n<body>\n<article class=\"zav-content\">\n<p>x</p>\n</article>\n</body>\n</html>")));
}

TEST(HTMLExporter, MimeTypesAndRemoteSources)
{
    EXPECT_EQ(HTMLExporter::mimeType(QStringLiteral("png")), QStringLiteral("image/png"));
    EXPECT_EQ(HTMLExporter::mimeType(QStringLiteral("JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(HTMLExporter::mimeType(QStringLiteral("zzqq")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(HTMLExporter::mimeType(QString()), QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(HTMLExporter::isRemote(QStringLiteral("HTTPS://x.org/a.png")));
    EXPECT_TRUE(HTMLExporter::isRemote(QStringLiteral("http://x.org")));
    EXPECT_FALSE(HTMLExporter::isRemote(QStringLiteral("ftp://x.org/a.png")));
    EXPECT_FALSE(HTMLExporter::isRemote(QStringLiteral("img/a.png")));
}

TEST(HTMLExporter, PageCarriesImportedCodeBoldAndItalicColours)
{
    const Theme imported = ObsidianTheme::theme(
        QStringLiteral(".theme-light code { color: #aa0000 } .theme-light strong { color: #aa5500 } "
                       ".theme-light em { color: #0055aa } .theme-light { --background-primary: #fffff0 }"),
        QStringLiteral("Warm"));
    const QString page = HTMLExporter::page(QStringLiteral("Note"), imported.resolved(false),
                                            QStringLiteral("<p><code>c</code> <strong>b</strong> <em>i</em></p>"));
    // Keeps just the text between the style tags, so that nothing in the body can satisfy the
    // checks. The code colour is set on :not(pre) > code, which leaves code blocks alone.
    const QString style = page.section(QStringLiteral("<style>"), 1).section(QStringLiteral("</style>"), 0, 0);
    for (const char* rule : {":not(pre) > code { color: #AA0000; }", "strong { color: #AA5500; }", "em { color: #0055AA; }"})
        EXPECT_TRUE(style.contains(QString::fromLatin1(rule))) << rule << "\n---\n" << style.toStdString();
}

namespace {

// A colour as the stylesheet writes it: "#RRGGBB" or "rgba(r, g, b, a)".
QColor cssColour(const QString& text)
{
    static const QRegularExpression rgba(QStringLiteral(R"(^rgba\((\d+), (\d+), (\d+), ([\d.]+)\)$)"));
    if (const auto m = rgba.match(text); m.hasMatch()) {
        QColor colour(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        colour.setAlphaF(m.captured(4).toFloat());
        return colour;
    }
    // Text that fits neither form, including the empty text of a missing declaration, ends as an
    // invalid QColor, which the caller has to check.
    return QColor::fromString(text);
}

// The value of `property` in the first rule of the stylesheet whose selector is `selector`.
QColor declared(const QString& sheet, const QString& selector, const QString& property)
{
    // The selector must start a line, so mark is not found in the tail of a longer selector, and
    // the body runs to the first closing brace. A rule that is not there gives an empty body, then
    // an empty value and an invalid colour.
    const QRegularExpression rule(QStringLiteral("(?:^|\\n)") + QRegularExpression::escape(selector)
                                  + QStringLiteral(" \\{([^}]*)\\}"));
    const QString body = rule.match(sheet).captured(1);
    // The character required before the name keeps color from matching inside background-color.
    // `property` goes into the pattern unescaped, so it must be a plain name, and the value must
    // end with a semicolon.
    const QRegularExpression declaration(QStringLiteral("(?:^|[\\s;])") + property + QStringLiteral(": ([^;]+);"));
    return cssColour(declaration.match(body).captured(1).trimmed());
}

} // namespace

// Marked text must read on its highlight in every appearance, whatever the web view's own
// default text colour for marks is: the pair is taken from the page's stylesheet.
TEST(HTMLExporter, MarkedTextReadsOnTheHighlightInEveryShippedTheme)
{
    std::vector<Theme> themes{Theme::defaultTheme()};
    const auto shipped = ThemeManager::loadThemes(ThemeManager::shippedThemesFolder(), QStringLiteral("theme-"));
    ASSERT_FALSE(shipped.empty());
    themes.insert(themes.end(), shipped.begin(), shipped.end());
    // A community dark theme's own dark highlight, which left black text on dark amber.
    themes.push_back(ObsidianTheme::theme(
        QStringLiteral(".theme-dark { --background-primary: #202020; --text-normal: #8a8a8a; "
                       "--text-highlight-bg: rgba(180, 140, 0, 0.5) }"),
        QStringLiteral("Dim")));
    for (const Theme& theme : themes) {
        for (const bool dark : {false, true}) {
            const QString sheet = HTMLExporter::stylesheet(theme.resolved(dark));
            const QColor page = declared(sheet, QStringLiteral("body"), QStringLiteral("background"));
            const QColor highlight = declared(sheet, QStringLiteral("mark"), QStringLiteral("background"));
            const QColor text = declared(sheet, QStringLiteral("mark"), QStringLiteral("color"));
            ASSERT_TRUE(page.isValid() && highlight.isValid() && text.isValid()) << sheet.toStdString();
            // Contrast needs opaque colours, so the layers are merged from the bottom up:
            // highlight on page, then text on the result. In the default light theme rgba(255,
            // 204, 0, 0.35) on white gives about (255, 237, 166), and black at 0.85 on that gives
            // about (38, 36, 25). The limit of 4.5 is the WCAG AA minimum for normal text.
            const QColor marked = ColorContrast::flattened(highlight, page);
            EXPECT_GE(ColorContrast::ratio(ColorContrast::flattened(text, marked), marked), 4.5)
                << theme.name.toStdString() << (dark ? " dark" : " light");
        }
    }
}

// Wiki links arrive as links to note files; a theme's colour for links to the web reaches those.
TEST(HTMLExporter, WebLinksTakeTheExternalLinkColour)
{
    Theme theme = Theme::defaultTheme().resolved(false);
    theme.colors.link = QStringLiteral("#3366CC");
    theme.colors.externalLink = QStringLiteral("#CC6633");
    const QString sheet = HTMLExporter::stylesheet(theme);
    EXPECT_TRUE(sheet.contains(QStringLiteral("\na { color: #3366CC; }\n")));
    // The i flag matches the scheme in any letter case. Links that begin with none of the three,
    // such as relative paths to notes, keep the plain link colour.
    EXPECT_TRUE(sheet.contains(QStringLiteral(
        "a[href^=\"http:\" i], a[href^=\"https:\" i], a[href^=\"mailto:\" i] { color: #CC6633; }")))
        << sheet.toStdString();
}
