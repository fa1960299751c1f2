/*
 * Renders headings, paragraphs, display math, code, rules, quotes and lists into the shared
 * output; whatever they append ends in a line break. Quotes and lists send child blocks back
 * through renderBlock. A quote lets a child write first and then restyles the range it added,
 * while a list writes the item's own line and passes on only the blocks below it. Code that needs
 * a position, such as a heading's offset or a quoted range, reads the output's length before
 * appending.
 */
#include "export/ExportComposer.h"

#include "export/ExportRules.h"
#include "export/PageColors.h"
#include "markdown/CodeHighlighter.h"
#include "themes/AlertType.h"
#include "themes/SystemColors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zav::ExportComposer {

using Kind = SyntaxNode::Kind;

namespace {

// Every paragraph style within `range` moved `indent` points further in (first line and the rest).
void indentParagraphs(AttributedString& text, TextRange range, double indent)
{
    // The styles are collected first and set afterwards, so the attribute is not changed while it
    // is being enumerated. The indent is added to what a run already has: a paragraph in a quote
    // within a quote is moved twice and ends at 32 points.
    std::vector<std::pair<TextRange, ParagraphStyle>> styles;
    text.enumerateAttribute(AttributeName::paragraphStyle, range, [&](const QVariant& value, TextRange run) {
        ParagraphStyle style = value.isValid() ? value.value<ParagraphStyle>() : ParagraphStyle{};
        style.firstLineHeadIndent += indent;
        style.headIndent += indent;
        styles.emplace_back(run, style);
        return true;
    });
    for (const auto& [run, style] : styles)
        text.setParagraphStyle(run, style);
}

} // namespace

void Composer::renderHeading(const SyntaxNode& node)
{
    const int level = node.headingLevel();
    double scale = 1.0;
    // Levels past the end of the list take its last scale: with three scales, level 5 gives
    // clamp(4, 0, 2) = 2, the third one. An empty list leaves headings at the base size.
    if (!theme.headingScales.empty()) {
        const auto last = static_cast<int>(theme.headingScales.size()) - 1;
        scale = theme.headingScales[static_cast<std::size_t>(std::clamp(level - 1, 0, last))];
    }
    // Whole points, halves away from zero.
    const double size = std::round(theme.baseFontSize * scale);

    TextAttributes attributes = baseAttributes();
    attributes.font = textFont(size, true);
    if (const auto colour = theme.headingColor(level))
        attributes.color = *colour;
    ParagraphStyle style;
    style.paragraphSpacing = theme.paragraphSpacing;
    style.paragraphSpacingBefore = theme.paragraphSpacing * 0.75;
    style.headerLevel = level;
    attributes.paragraphStyle = style;

    // Recorded before the append, while the output's length still is the offset at which the
    // heading will start.
    headings.push_back({level, node.plainText(), output.length()});
    appendBlock(renderChildren(node, attributes), attributes);
}

void Composer::renderParagraph(const SyntaxNode& node)
{
    const ExportRules::ParagraphForm form = ExportRules::paragraphForm(node);
    switch (form.kind) {
    case ExportRules::ParagraphForm::Kind::displayMath: renderDisplayMath(form.latex); return;
    // A contents marker leaves nothing behind, not even an empty line.
    case ExportRules::ParagraphForm::Kind::contentsMarker: return;
    case ExportRules::ParagraphForm::Kind::inlines: break;
    }
    const TextAttributes base = baseAttributes();
    appendBlock(renderChildren(node, base), base);
}

void Composer::renderDisplayMath(const QString& latex)
{
    if (const auto image = formulas->image(latex, ExportRules::displayMathFontSize(theme), isDark())) {
        appendAttachment(*image, 300.0, true);
        return;
    }
    // Without an image the formula is shown as its LaTeX source, in the code font one point below
    // the base size.
    TextAttributes attributes = baseAttributes();
    attributes.font = codeFont(theme.baseFontSize - 1);
    attributes.color = color(theme.colors.math, PageColors::teal());
    output.append(AttributedString(latex, attributes));
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

void Composer::renderCodeBlock(const SyntaxNode& node)
{
    // Diagram pictures are stored under their trimmed source, so the code has to be trimmed the
    // same way to be found.
    const QString code = node.code().trimmed();
    if (ExportRules::isMermaid(node)) {
        if (const auto found = mermaidImages.find(code); found != mermaidImages.end() && !code.isEmpty()) {
            appendAttachment(found->second, 700.0, true);
            return;
        }
        // An empty diagram, or one that has no picture, is replaced by a short marker; its source
        // is not shown.
        output.append(AttributedString(QStringLiteral("[diagram]"), placeholderAttributes()));
        output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
        return;
    }
    TextAttributes attributes = baseAttributes();
    attributes.font = codeFont(theme.baseFontSize - 1);
    attributes.color = color(theme.colors.text, SystemColors::text());
    attributes.backgroundColor = codeBackground();
    // The block is one paragraph: its lines end in line separators, so the paragraph spacing
    // falls after the block and never between its lines.
    AttributedString text(QString(code).replace(QLatin1Char('\n'), QChar::LineSeparator), attributes);

    const QString themeName = theme.codeTheme ? *theme.codeTheme
                                              : (isDark() ? QStringLiteral("atom-one-dark") : QStringLiteral("xcode"));
    const QString info = node.infoString();
    // The highlighter is given the code with its newlines, the block has line separators instead.
    // Each replacement is one character for one, so the offsets of the runs fit both texts. A run
    // reaching past the end is skipped, and without a result the whole block keeps the text
    // colour.
    if (const auto highlighted = CodeHighlighter::highlight(code, info.isEmpty() ? std::nullopt : std::optional(info),
            themeName)) {
        // Only the colours are taken over; fonts and backgrounds stay the block's own.
        std::vector<std::pair<TextRange, QColor>> colours;
        for (const auto& run : highlighted->runs()) {
            if (run.attributes.color && run.range.end() <= text.length())
                colours.emplace_back(run.range, *run.attributes.color);
        }
        for (const auto& [range, colour] : colours)
            text.setColor(range, colour);
    }
    ParagraphStyle style;
    style.paragraphSpacing = theme.paragraphSpacing;
    text.setParagraphStyle({0, text.length()}, style);
    output.append(text);
    output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
}

void Composer::renderThematicBreak()
{
    const QColor colour = color(theme.colors.rule, PageColors::separator());
    // The width is rounded up and at least 1, since a QPainter cannot draw on an empty image: a
    // column of 451.3 points gives 452 pixels.
    QImage line(std::max(1, static_cast<int>(std::ceil(contentWidth))), 1, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed on.
        QPainter painter(&line);
        painter.fillRect(line.rect(), colour);
    }
    appendAttachment(line, std::nullopt, false);
    // The rule is exactly as wide as the column, whatever the whole pixels of its bitmap.
    const qsizetype at = output.length() - 2;
    // The attachment is the last character but one, in front of the line break. It was given the
    // bitmap's 452 points in the example above; a copy with the column's 451.3 is written back in
    // its place.
    auto attachment = output.attributes(at).attachment;
    if (attachment) {
        attachment->bounds = QRectF(0, -1, contentWidth, 1);
        output.addAttribute({at, 1}, AttributeName::attachment, QVariant::fromValue(*attachment));
    }
}

void Composer::renderBlockQuote(const SyntaxNode& node, int depth)
{
    // An alert's title is appended before the first child's range begins, so it is neither
    // indented nor searched for the marker.
    const auto alert = ExportRules::alert(node);
    if (alert) {
        TextAttributes title = baseAttributes();
        title.font = textFont(theme.baseFontSize, true);
        title.color = AlertTypes::color(alert->kind).resolved(appearance);
        output.append(AttributedString(AlertTypes::name(alert->kind).toUpper(), title));
        output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));
    }
    const QColor quoteColour = color(theme.colors.blockquote, PageColors::secondaryLabel());
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype start = output.length();
        // The depth is passed on unchanged: a quote does not count as a list level.
        renderBlock(node.child(i), depth);
        const TextRange range{start, output.length() - start};
        if (range.length == 0)
            continue;
        indentParagraphs(output, range, 16);
        if (!alert) {
            // Laid over the whole range, this also replaces the colours of links and list markers
            // in a plain quote. The children of an alert keep theirs.
            output.setColor(range, quoteColour);
            continue;
        }
        // Only the paragraph that holds the marker loses it: "[!x] " written in a later
        // paragraph is the author's text.
        if (i != alert->markerChild)
            continue;
        const QStringView composed = QStringView(output.string()).mid(range.location, range.length);
        const qsizetype open = composed.indexOf(QLatin1String("[!"));
        if (open < 0)
            continue;
        // The end of the marker is looked for within 24 characters of its start. In "[!NOTE] Text"
        // it is found at 6, so 6 + 2 = 8 characters go, the blank included. Deleting before the
        // next child is composed keeps the offsets of later headings right.
        const qsizetype close = composed.mid(open, 24).indexOf(QLatin1String("] "));
        if (close >= 0)
            output.deleteCharacters({range.location + open, close + 2});
    }
}

void Composer::renderList(const SyntaxNode& node, bool ordered, int depth)
{
    const QColor markerColour = Theme::color(theme.colors.listMarker)
                                    .value_or(color(theme.colors.accent, SystemColors::blue()));
    int counter = 1;
    // The number is taken before the items are rendered, so a nested list gets a higher one and
    // the two can be told apart.
    const int list = ++lists;
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i) {
        const SyntaxNode item = node.child(i);
        if (item.kind() != Kind::listItem)
            continue;
        // A checkbox goes before a number and a number before a bullet. Levels deeper than the
        // theme's bullets repeat the last one: with three bullets, depth 5 takes the third.
        QString marker;
        if (const auto checked = item.checkbox())
            marker = *checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
        else if (ordered)
            marker = QString::number(counter) + QLatin1Char('.');
        else if (theme.bullets && !theme.bullets->isEmpty())
            marker = theme.bullets->at(std::clamp<qsizetype>(depth, 0, theme.bullets->size() - 1));
        else if (theme.bullet)
            marker = *theme.bullet;
        else
            marker = QStringLiteral("\u2022");
        // Items with a checkbox count too, so a plain item after two of them in an ordered list is
        // number 3. The list item below needs the number before this step, hence its counter - 1.
        ++counter;

        ParagraphStyle style;
        style.paragraphSpacing = theme.paragraphSpacing * 0.4;
        // At depth 1 the marker starts at 20 points and wrapped lines at 38, so these hang 18
        // points further in.
        style.firstLineHeadIndent = depth * 20.0;
        style.headIndent = 18.0 + depth * 20.0;
        style.listItem = TextListItem{depth + 1, list, ordered, counter - 1, marker};
        TextAttributes markerAttributes = baseAttributes();
        markerAttributes.color = markerColour;
        markerAttributes.paragraphStyle = style;

        // The first paragraph that yields text joins the marker's line; the other children wait in
        // their order. An item without such a paragraph still gets a line with its marker.
        AttributedString lineText;
        std::vector<SyntaxNode> below;
        const qsizetype children = item.childCount();
        for (qsizetype k = 0; k < children; ++k) {
            const SyntaxNode child = item.child(k);
            if (lineText.isEmpty() && child.kind() == Kind::paragraph)
                lineText = renderChildren(child, baseAttributes());
            else
                below.push_back(child);
        }
        // Set after the inline content is rendered, because that content arrives with the base
        // paragraph style and would otherwise lack the list's indentation.
        lineText.setParagraphStyle({0, lineText.length()}, style);
        AttributedString line(marker + QLatin1Char(' '), markerAttributes);
        line.append(lineText);
        output.append(line);
        output.append(AttributedString(QStringLiteral("\n"), baseAttributes()));

        // Nested lists go one level deeper; other blocks keep the indentation of their own kind.
        for (const SyntaxNode& child : below)
            renderBlock(child, depth + 1);
    }
}

} // namespace zav::ExportComposer
