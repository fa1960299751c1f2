/*
 * Turns a theme into the style sheet of the preview page. Colours are resolved for the one
 * appearance the theme has, so the sheet holds fixed values and no query for dark mode. Rules are
 * gathered in a list, joined and added to the sheet group by group. Where the theme sets no
 * colour, a rule either takes a fallback from PageColors or is left out, and the element then
 * keeps what it inherits. Declarations for one selector may be spread over several rules, which
 * add up because they set different properties.
 */
#include "export/HTMLExporter.h"

#include "export/PageColors.h"
#include "themes/Theme.h"

namespace zav {

namespace {

// A family name as a CSS string: quotes, backslashes and "<" (which could close the style
// element) become CSS escapes, control characters are dropped.
QString cssFamily(const QString& family)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : family) {
        // The space ends each escape: with "\22 " before an "A" the result is a quote and an A,
        // while "\22A" would be read as one other character.
        if (c == QLatin1Char('"'))
            out += QStringLiteral("\\22 ");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\5c ");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("\\3c ");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("\\3e ");
        else if (c.category() == QChar::Other_Control)
            continue;
        else
            out += c;
    }
    // The comma is part of the result, so it must be followed by another family: Menlo gives
    // "Menlo" in quotes, then a comma and a space.
    return out + QStringLiteral("\", ");
}

QString familyPrefix(const std::optional<QString>& family)
{
    // Without a family the prefix is empty and the declaration starts with the built-in fonts.
    return family ? cssFamily(*family) : QString();
}

QString line(const QString& selector, const QString& declarations)
{
    return selector + QStringLiteral(" { ") + declarations + QStringLiteral(" }");
}

QString block(const QString& selector, std::initializer_list<QString> declarations)
{
    QString out = selector + QStringLiteral(" {\n");
    for (const QString& declaration : declarations)
        out += QStringLiteral("  ") + declaration + QLatin1Char('\n');
    return out + QLatin1Char('}');
}

DynamicColor themedColour(const std::optional<QString>& hex, const DynamicColor& fallback)
{
    // The fallback serves whenever Theme::color yields nothing, so a rule built on this has a
    // colour to write.
    const auto colour = Theme::color(hex);
    return colour ? DynamicColor(*colour) : fallback;
}

QColor pageBackground(const Theme& theme)
{
    // Makes the same choice as the background string in stylesheet, but as a QColor for
    // markedText. Change both together, or the text of marks is picked for a page colour that is
    // not the one shown.
    if (const auto colour = Theme::color(theme.colors.background))
        return *colour;
    return theme.isDark() ? PageColors::darkPageBackground().dark : QColor(Qt::white);
}

} // namespace

QString HTMLExporter::stylesheet(const Theme& theme)
{
    const DrawingAppearance appearance = theme.isDark() ? DrawingAppearance::dark : DrawingAppearance::light;
    const auto& colors = theme.colors;
    const auto css = [appearance](const DynamicColor& colour) { return cssColor(colour, appearance); };
    const auto themed = [&css](const std::optional<QString>& hex, const DynamicColor& fallback) {
        return css(themedColour(hex, fallback));
    };

    QString background;
    if (const auto colour = Theme::color(colors.background))
        background = css(*colour);
    else
        background = appearance == DrawingAppearance::dark ? css(PageColors::darkPageBackground()) : QStringLiteral("#ffffff");
    const DynamicColor textColour = themedColour(colors.text, PageColors::text());

    // The theme's own code colour comes first, then the background of its code theme, then a faint
    // label colour. Inline code and code blocks share the result.
    QString codeBackground;
    if (const auto colour = Theme::color(colors.codeBackground))
        codeBackground = css(*colour);
    else if (const auto fromCodeTheme = PageColors::codeThemeBackground(theme.codeTheme))
        codeBackground = css(*fromCodeTheme);
    else
        codeBackground = css(PageColors::withAlpha(PageColors::quaternaryLabel(), 0.2));

    QStringList rules;
    // color-scheme makes the browser draw its own parts, such as scrollbars, to match the theme.
    rules << line(QStringLiteral(":root"),
        QStringLiteral("color-scheme: ") + (theme.isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
            + QLatin1Char(';'));
    // The font size is cut to whole pixels, so 15.5 becomes 15px. Sizes in em further down build
    // on it.
    rules << block(QStringLiteral("body"),
        {QStringLiteral("margin: 0;"), QStringLiteral("background: ") + background + QLatin1Char(';'),
            QStringLiteral("color: ") + css(textColour) + QLatin1Char(';'),
            QStringLiteral("font-family: ") + familyPrefix(theme.fontFamily)
                + QStringLiteral("-apple-system, BlinkMacSystemFont, \"Segoe UI\", sans-serif;"),
            QStringLiteral("font-size: ") + QString::number(static_cast<long long>(theme.baseFontSize)) + QStringLiteral("px;"),
            QStringLiteral("line-height: 1.6;")});
    // The padding comes on top of max-width: a width of 720px makes a box of up to 768px. The auto
    // margins centre it.
    rules << block(QStringLiteral(".zav-content"),
        {QStringLiteral("max-width: ") + contentWidthCSS(theme.contentWidth) + QLatin1Char(';'),
            QStringLiteral("margin: 0 auto;"), QStringLiteral("padding: 48px 24px;")});
    rules << line(QStringLiteral("h1, h2, h3, h4, h5, h6"),
        QStringLiteral("font-weight: 700; line-height: 1.25; margin: 1.4em 0 0.6em;"));
    for (int level = 1; level <= 6; ++level) {
        const QString selector = QStringLiteral("h") + QString::number(level);
        if (const auto colour = theme.headingColor(level))
            rules << line(selector, QStringLiteral("color: ") + css(*colour) + QLatin1Char(';'));
        double scale = 1.0;
        // Levels beyond the list take its last scale: with 3 scales, level 5 reads index min(5, 3)
        // - 1 = 2. An empty list must not get here, since 0 - 1 would wrap around to a huge index.
        if (!theme.headingScales.empty())
            scale = theme.headingScales[std::min<size_t>(level, theme.headingScales.size()) - 1];
        rules << line(selector, QStringLiteral("font-size: ") + QString::asprintf("%.2f", scale) + QStringLiteral("em;"));
    }
    // The list is emptied after the join; rules left in it would be written again with the next
    // group.
    QString sheet = rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
    rules.clear();

    sheet += QLatin1Char('\n');
    // Spacing is cut to whole pixels too: 12.8 gives 12px.
    rules << line(QStringLiteral("p"),
        QStringLiteral("margin: ") + QString::number(static_cast<long long>(theme.paragraphSpacing)) + QStringLiteral("px 0;"));
    // The attribute selectors below outweigh this bare one, so web and mail links take the
    // external colour when the theme has one and this colour otherwise.
    rules << line(QStringLiteral("a"), QStringLiteral("color: ") + themed(colors.link, PageColors::blue()) + QLatin1Char(';'));
    // Wiki links arrive as links to note files; links to the web take the theme's colour for those.
    if (const auto colour = Theme::color(colors.externalLink))
        rules << line(QStringLiteral("a[href^=\"http:\" i], a[href^=\"https:\" i], a[href^=\"mailto:\" i]"),
            QStringLiteral("color: ") + css(*colour) + QLatin1Char(';'));
    rules << block(QStringLiteral("code"),
        {QStringLiteral("font-family: ") + familyPrefix(theme.codeFontFamily)
                + QStringLiteral("ui-monospace, \"SF Mono\", Menlo, monospace;"),
            QStringLiteral("background: ") + codeBackground + QLatin1Char(';'),
            QStringLiteral("padding: 0.15em 0.35em; border-radius: 4px; font-size: 0.9em;")});
    rules << block(QStringLiteral("pre"),
        {QStringLiteral("background: ") + codeBackground + QLatin1Char(';'),
            QStringLiteral("padding: 14px 16px; border-radius: 8px; overflow-x: auto;")});
    // The code element inside pre would otherwise paint its background over that of the block, and
    // a see-through colour would look stronger behind the text. The font and the 0.9em size still
    // apply.
    rules << line(QStringLiteral("pre code"), QStringLiteral("background: none; padding: 0;"));
    // Inline code, strong and emphasised text in the theme's own colours, as the editor shows them.
    if (const auto colour = Theme::color(colors.code))
        rules << line(QStringLiteral(":not(pre) > code"), QStringLiteral("color: ") + css(*colour) + QLatin1Char(';'));
    // With no colour set the rule is left out, and strong text keeps the colour around it, such as
    // that of a quote.
    if (const auto colour = Theme::color(colors.bold))
        rules << line(QStringLiteral("strong"), QStringLiteral("color: ") + css(*colour) + QLatin1Char(';'));
    if (const auto colour = Theme::color(colors.italic))
        rules << line(QStringLiteral("em"), QStringLiteral("color: ") + css(*colour) + QLatin1Char(';'));
    rules << block(QStringLiteral("blockquote"),
        {QStringLiteral("margin: 1em 0; padding: 0.4em 1em;"),
            QStringLiteral("border-left: 3px solid ") + themed(colors.blockquoteBar, PageColors::separator()) + QLatin1Char(';'),
            QStringLiteral("color: ") + themed(colors.blockquote, PageColors::secondaryLabel()) + QLatin1Char(';')});
    sheet += rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
    rules.clear();

    // Adds to the blockquote rule above; the rounded corners come only with a background, as there
    // is no filled box without one.
    if (const auto colour = Theme::color(colors.blockquoteBackground))
        sheet += line(QStringLiteral("blockquote"),
            QStringLiteral("background: ") + css(*colour) + QStringLiteral("; border-radius: 4px;"));
    sheet += QLatin1Char('\n');

    // Collapsing lets neighbouring cells share one line; otherwise each cell's 1px border would
    // stand apart from the next.
    rules << line(QStringLiteral("table"), QStringLiteral("border-collapse: collapse; margin: 1em 0;"));
    rules << block(QStringLiteral("th, td"),
        {QStringLiteral("border: 1px solid ") + themed(colors.tableBorder, PageColors::separator()) + QLatin1Char(';'),
            QStringLiteral("padding: 6px 12px;")});
    // renderTable uses the same fallback for its header cells, so the page and the rich text
    // agree; change them together.
    rules << line(QStringLiteral("th"),
        QStringLiteral("background: ")
            + themed(colors.tableHeaderBackground, PageColors::withAlpha(PageColors::quaternaryLabel(), 0.18))
            + QLatin1Char(';'));
    // The order counts: "border: none" clears the browser's own frame, and after border-top it
    // would erase the line as well.
    rules << line(QStringLiteral("hr"),
        QStringLiteral("border: none; border-top: 1px solid ") + themed(colors.rule, PageColors::separator())
            + QStringLiteral("; margin: 1.5em 0;"));
    // Pictures wider than the column shrink to it; smaller ones keep their size.
    rules << line(QStringLiteral("img"), QStringLiteral("max-width: 100%;"));
    // currentColor follows the surrounding text, so the frame needs no colour from the theme.
    rules << line(QStringLiteral(".zav-image-placeholder"),
        QStringLiteral("display: inline-block; padding: 0.6em 1em; border: 1px dashed currentColor; "
                       "border-radius: 6px; opacity: 0.5; font-size: 0.85em;"));
    rules << line(QStringLiteral(".zav-math"), QStringLiteral("display: block; margin: 1em 0;"));
    rules << line(QStringLiteral(".zav-inline-math"), QStringLiteral("vertical-align: middle; margin: 0 0.08em;"));
    rules << line(QStringLiteral("ul.zav-tasks"), QStringLiteral("list-style: none; padding-left: 1.2em;"));
    // No border colour is named, so the bar takes the element's text colour unless a style on the
    // element sets another.
    rules << line(QStringLiteral(".zav-alert"),
        QStringLiteral("border-left: 4px solid; border-radius: 6px; padding: 8px 14px; margin: 1em 0;"));
    rules << line(QStringLiteral(".zav-alert-title"), QStringLiteral("font-weight: 700; text-transform: capitalize;"));
    // Held as a colour rather than CSS text because it serves twice, as the background and as
    // input to markedText. The fallback is the one renderTable uses for highlights.
    const DynamicColor highlight = themedColour(colors.highlight, PageColors::withAlpha(PageColors::yellow(), 0.35));
    // A see-through highlight lets the page show through, so the page background is passed along
    // with the highlight and the text colour.
    rules << line(QStringLiteral("mark"),
        QStringLiteral("background: ") + css(highlight) + QStringLiteral("; color: ")
            + css(PageColors::markedText(colors.highlightText, highlight, textColour, pageBackground(theme), appearance))
            + QLatin1Char(';'));
    // The last group ends without a line break; pageHead adds one before it closes the style
    // element.
    sheet += rules.join(QLatin1Char('\n'));
    return sheet;
}

} // namespace zav
