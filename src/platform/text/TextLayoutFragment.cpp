#include "platform/text/TextLayoutFragment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace zav {

QTextCharFormat textCharFormat(const AttributedString::Attributes& attributes)
{
    QTextCharFormat format;
    if (attributes.font)
        format.setFont(*attributes.font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    if (attributes.color)
        format.setForeground(*attributes.color);
    if (attributes.backgroundColor)
        format.setBackground(*attributes.backgroundColor);
    if (attributes.underlineStyle && *attributes.underlineStyle != LineStyle::none) {
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        if (attributes.underlineColor)
            format.setUnderlineColor(*attributes.underlineColor);
    }
    if (attributes.strikethroughStyle && *attributes.strikethroughStyle != LineStyle::none)
        format.setFontStrikeOut(true);
    if (attributes.link)
        format.setAnchorHref(attributes.link->toString());
    if (attributes.attachment) {
        // The image is drawn by the fragment; the placeholder character itself stays invisible.
        format.setForeground(Qt::transparent);
        format.setProperty(QTextFormat::UserProperty, QVariant::fromValue(*attributes.attachment));
    }
    return format;
}

namespace {

constexpr QChar attachmentStandIn{0x00A0};

// Paragraphs up to this long are always laid out whole: it costs less than a few screens of lines.
constexpr qsizetype partialLayoutMinimum = 16384;

// How far the attachments among `length` characters from `start` reach above the baseline.
double attachmentHeightAboveBaseline(const AttributedString& text, qsizetype start, qsizetype length)
{
    double above = 0;
    const QStringView characters = QStringView(text.string()).mid(start, length);
    for (qsizetype i = characters.indexOf(AttachmentCharacter); i >= 0; i = characters.indexOf(AttachmentCharacter, i + 1)) {
        if (const auto attachment = text.attributes(start + i).attachment)
            above = std::max(above, -attachment->bounds.top());
    }
    return above;
}

// Whether the text draws nothing: every run transparent, without background, lines or images.
bool drawsNothing(const AttributedString& text)
{
    if (text.isEmpty())
        return false;
    for (const AttributedString::Run& run : text.runs()) {
        const AttributedString::Attributes& a = run.attributes;
        if (!a.color || a.color->alpha() != 0 || a.backgroundColor || a.attachment
            || (a.underlineStyle && *a.underlineStyle != LineStyle::none)
            || (a.strikethroughStyle && *a.strikethroughStyle != LineStyle::none))
            return false;
    }
    return true;
}

} // namespace

void TextLayoutFragment::layout(const TextLayoutContext& context)
{
    const AttributedString& text = *context.text;
    const AttributedString::Attributes* first = text.isEmpty() ? context.separatorAttributes : &text.runs().front().attributes;
    const ParagraphStyle style = first && first->paragraphStyle ? *first->paragraphStyle : ParagraphStyle{};
    // An empty line keeps the view's font: blank lines between paragraphs keep the height that
    // the layout estimates for them before they are laid out.
    QFont font = context.defaultFont;
    if (!text.isEmpty() && first->font)
        font = *first->font;

    // QTextLayout gives an object replacement character no width outside a text document, so
    // an attachment stands on a hidden no-break space (as wide as its image, see below) there.
    QString laidOut = text.string();
    laidOut.replace(AttachmentCharacter, attachmentStandIn);
    const qsizetype length = laidOut.size();
    const qsizetype neededLocal = context.neededOffset == std::numeric_limits<qsizetype>::max()
        ? length : context.neededOffset - context.range.location;
    const bool inPartAllowed = length > partialLayoutMinimum && std::isfinite(context.neededHeight) && neededLocal < length;

    qsizetype prefix = length;
    if (inPartAllowed) {
        // A first guess of the text that fills the lines asked for; doubled until it does.
        const double perLine = std::max(1.0, context.width / std::max(1.0, QFontMetricsF(font).averageCharWidth()));
        const double lines = std::max(0.0, context.neededHeight) / std::max(1.0, QFontMetricsF(font).lineSpacing()) + 2;
        prefix = static_cast<qsizetype>(std::min<double>(static_cast<double>(length), std::max({lines * perLine * 1.5,
            static_cast<double>(neededLocal) + 2 * perLine, static_cast<double>(partialLayoutMinimum)})));
    }
    for (;;) {
        // A cut between the halves of a surrogate pair would leave half a character.
        if (prefix < length && laidOut.at(prefix - 1).isHighSurrogate())
            ++prefix;
        layOutLines(text, laidOut.left(prefix), font, style, context);
        if (prefix >= length)
            break;
        // The last line ends where the text was cut, not where the paragraph wraps: it is left out.
        lines_.pop_back();
        if (!lines_.empty() && lines_.back().typographicBounds.bottom() >= context.neededHeight
            && lines_.back().characterRange.end() - context.range.location > neededLocal)
            break;
        prefix = std::min(length, 2 * prefix);
    }

    range_ = context.range;
    laidOutInPart_ = prefix < length;
    double y = lines_.empty() ? textTop_ + style.paragraphSpacingBefore : lines_.back().typographicBounds.bottom();
    if (laidOutInPart_) {
        // The lines not laid out are as long and as high as the laid-out ones on average.
        laidOutLength_ = lines_.back().characterRange.end() - context.range.location;
        laidOutHeight_ = y;
        const double count = static_cast<double>(lines_.size());
        const double perLine = static_cast<double>(laidOutLength_) / count;
        const double lineHeight = (y - lines_.front().typographicBounds.top()) / count + style.lineSpacing;
        y += std::ceil(static_cast<double>(length - laidOutLength_) / perLine) * lineHeight;
    } else if (!lines_.empty()) {
        // The last line owns the paragraph separator.
        TextLineFragment& last = lines_.back();
        last.characterRange.length = context.range.end() - last.characterRange.location;
    }
    size_ = QSizeF(context.width, std::ceil(y + style.paragraphSpacing));
}

void TextLayoutFragment::layOutLines(const AttributedString& text, const QString& laidOut, const QFont& font,
    const ParagraphStyle& style, const TextLayoutContext& context)
{
    layout_.clearLayout();
    layout_.setText(laidOut);
    layout_.setFont(font);
    const qsizetype length = laidOut.size();
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(static_cast<qsizetype>(text.runs().size()));
    for (const AttributedString::Run& run : text.runs()) {
        if (run.range.location >= length)
            break;
        QTextCharFormat format = textCharFormat(run.attributes);
        if (run.attributes.attachment) {
            // The character an image stands on takes the image's width on its line.
            const QFontMetricsF metrics(run.attributes.font.value_or(font));
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(
                std::max(0.0, run.attributes.attachment->bounds.right() - metrics.horizontalAdvance(attachmentStandIn)));
        }
        formats.append({static_cast<int>(run.range.location),
            static_cast<int>(std::min(run.range.end(), length) - run.range.location), format});
    }
    layout_.setFormats(formats);
    QTextOption option(qtAlignment(style.alignment));
    option.setWrapMode(style.wrapsWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    if (style.defaultTabInterval > 0)
        option.setTabStopDistance(style.defaultTabInterval);
    option.setUseDesignMetrics(true);
    layout_.setTextOption(option);
    // Thousands of hidden lines may sit in one screen (a long table's source under its preview):
    // their glyphs are shaped again on the rare caret or selection query, not kept. A layout
    // without kept glyphs is one that draws nothing.
    layout_.setCacheEnabled(!drawsNothing(text));

    const double trailing = style.tailIndent <= 0 ? -style.tailIndent : std::max(0.0, context.width - style.tailIndent);
    double y = textTop_ + style.paragraphSpacingBefore;
    lines_.clear();
    layout_.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            break;
        const double indent = index == 0 ? style.firstLineHeadIndent : style.headIndent;
        line.setLineWidth(std::max(1.0, context.width - indent - trailing));
        double height = line.height();
        // An image taller than the text above the baseline makes the line taller, room above.
        const double above = attachmentHeightAboveBaseline(text, line.textStart(), line.textLength());
        if (above > line.ascent())
            height = std::max(height, line.height() + above - line.ascent());
        if (style.lineHeightMultiple > 0)
            height *= style.lineHeightMultiple;
        if (style.minimumLineHeight > 0)
            height = std::max(height, style.minimumLineHeight);
        if (style.maximumLineHeight > 0)
            height = std::min(height, style.maximumLineHeight);
        // Extra line height goes above the text, as the platform places it.
        line.setPosition(QPointF(indent, y + std::max(0.0, height - line.height())));
        const qsizetype start = context.range.location + line.textStart();
        lines_.push_back({{start, line.textLength()}, QRectF(indent, y, line.naturalTextWidth(), height),
            line.position().y() + line.ascent()});
        y += height + style.lineSpacing;
    }
    layout_.endLayout();
}

void TextLayoutFragment::draw(QPainter& painter, const TextDrawContext& context) const
{
    if (!layout_.cacheEnabled() && context.overlays.empty())
        return;
    QList<QTextLayout::FormatRange> overlays(context.overlays.begin(), context.overlays.end());
    painter.setPen(context.defaultForeground);
    QRectF clip = context.dirtyRect;
    if (laidOutInPart_) {
        // The text layout's line after the laid-out ones ends where its text was cut: not drawn.
        const QRectF laidOut(context.origin, QSizeF(size_.width(), laidOutHeight_ - 0.5));
        clip = clip.isValid() ? clip.intersected(laidOut) : laidOut;
        if (clip.isEmpty())
            return;
    }
    layout_.draw(&painter, context.origin, overlays, clip);
    // Attachments stand on their stand-in characters; draw their images where those sit.
    const QString& text = layout_.text();
    const qsizetype end = laidOutInPart_ ? laidOutLength_ : text.size();
    for (qsizetype i = text.indexOf(attachmentStandIn); i >= 0 && i < end; i = text.indexOf(attachmentStandIn, i + 1)) {
        for (const QTextLayout::FormatRange& format : layout_.formats()) {
            if (i < format.start || i >= format.start + format.length || !format.format.hasProperty(QTextFormat::UserProperty))
                continue;
            const auto attachment = format.format.property(QTextFormat::UserProperty).value<TextAttachment>();
            const QTextLine line = layout_.lineForTextPosition(static_cast<int>(i));
            if (!line.isValid())
                continue;
            const QPointF baseline(line.cursorToX(static_cast<int>(i)), line.y() + line.ascent());
            painter.drawImage(attachment.bounds.translated(context.origin + baseline), attachment.image);
        }
    }
}

void TextLayoutFragment::moveTo(TextRange range)
{
    const qsizetype shift = range.location - range_.location;
    if (shift != 0)
        for (TextLineFragment& line : lines_)
            line.characterRange.location += shift;
    range_ = range;
}

QPointF TextLayoutFragment::locationForCharacter(qsizetype offset, int* lineIndex, SelectionAffinity affinity) const
{
    const qsizetype local = std::clamp<qsizetype>(offset - range_.location, 0, laidOutInPart_ ? laidOutLength_ : layout_.text().size());
    QTextLine line = layout_.lineForTextPosition(static_cast<int>(local));
    // Past the laid-out lines (the end of a paragraph laid out in part) is the end of the last one.
    if ((!line.isValid() || line.lineNumber() >= static_cast<int>(lines_.size())) && !lines_.empty())
        line = layout_.lineAt(static_cast<int>(lines_.size()) - 1);
    if (!line.isValid())
        return QPointF(0, textTop_);
    // At a wrap point an upstream caret stays at the end of the earlier line.
    if (affinity == SelectionAffinity::upstream && line.lineNumber() > 0 && local == line.textStart())
        line = layout_.lineAt(line.lineNumber() - 1);
    if (lineIndex)
        *lineIndex = line.lineNumber();
    const int cursor = static_cast<int>(local);
    return QPointF(line.cursorToX(cursor), lines_[static_cast<std::size_t>(line.lineNumber())].typographicBounds.top());
}

qsizetype TextLayoutFragment::characterIndexForPoint(QPointF point) const
{
    if (lines_.empty())
        return range_.location;
    std::size_t index = 0;
    while (index + 1 < lines_.size() && point.y() >= lines_[index + 1].typographicBounds.top())
        ++index;
    return characterIndexOnLine(static_cast<int>(index), point.x());
}

qsizetype TextLayoutFragment::characterIndexOnLine(int lineIndex, double x) const
{
    if (lines_.empty() || layout_.lineCount() == 0)
        return range_.location;
    lineIndex = std::clamp(lineIndex, 0, std::min(static_cast<int>(lines_.size()), layout_.lineCount()) - 1);
    const QTextLine line = layout_.lineAt(lineIndex);
    int position = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // The end of a wrapped line is the start of the next; stay on this line's last gap before it.
    if (lineIndex + 1 < layout_.lineCount() && position >= line.textStart() + line.textLength() && line.textLength() > 0)
        position = line.textStart() + line.textLength() - 1;
    return range_.location + position;
}

std::vector<QRectF> TextLayoutFragment::rectsForRange(TextRange range) const
{
    std::vector<QRectF> rects;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TextLineFragment& fragment = lines_[i];
        const qsizetype start = std::max(range.location, fragment.characterRange.location);
        const qsizetype end = std::min(range.end(), fragment.characterRange.end());
        if (start > end || (start == end && range.length > 0))
            continue;
        const QTextLine line = layout_.lineAt(static_cast<int>(i));
        const int textEnd = line.textStart() + line.textLength();
        const int localStart = static_cast<int>(std::min<qsizetype>(start - range_.location, textEnd));
        const int localEnd = static_cast<int>(std::min<qsizetype>(end - range_.location, textEnd));
        double x1 = line.cursorToX(localStart);
        double x2 = line.cursorToX(localEnd);
        if (x2 < x1)
            std::swap(x1, x2);
        // A selection that runs past the line's end (through the separator or a wrap) shows to
        // the edge of the line.
        if (end > range_.location + textEnd && range.length > 0)
            x2 = std::max(x2, size_.width());
        rects.emplace_back(x1, fragment.typographicBounds.top(), x2 - x1, fragment.typographicBounds.height());
    }
    return rects;
}

} // namespace zav
