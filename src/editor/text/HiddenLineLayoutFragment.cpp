/*
 * Gives a paragraph written wholly in the hidden marker font the height of a normal line, so that
 * it does not shrink to almost nothing. `layout` tests its own paragraph with `isHidden`, then the
 * one before it in the document, and raises only the first of a run. The raise is made on a copy
 * of the text, so the stored document keeps its attributes.
 */
#include "editor/text/HiddenLineLayoutFragment.h"

#include "markdown/styler/MarkdownStyler.h"
#include "platform/text/TextLayoutManager.h"

#include <QTextLayout>

#include <algorithm>

namespace zav {

// A part without a font counts as visible. Line ends are ignored, so a paragraph with nothing else
// is not hidden: `any` stays false.
bool HiddenLineLayoutFragment::isHidden(const AttributedString& text, TextRange range)
{
    const double hiddenSize = MarkdownStyler::hiddenMarkerFont().pointSizeF();
    const QString& characters = text.string();
    bool any = false;
    bool all = true;
    text.enumerateAttributes(range, [&](const AttributedString::Attributes& attributes, TextRange part) {
        const bool hidden = attributes.font && attributes.font->pointSizeF() <= hiddenSize;
        for (qsizetype i = part.location; i < part.end() && all; ++i) {
            const QChar c = characters.at(i);
            if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
                continue;
            if (hidden)
                any = true;
            else
                all = false;
        }
        return all;
    });
    return any && all;
}

void HiddenLineLayoutFragment::layout(const TextLayoutContext& context)
{
    const AttributedString& text = *context.text;
    const bool hidden = !text.isEmpty() && isHidden(text, {0, text.length()});
    if (!hidden) {
        TextLayoutFragment::layout(context);
        return;
    }
    // Only the first of a run of hidden paragraphs takes the line: the block as a whole is one
    // line high, not one line for each line of its source.
    if (TextLayoutManager* manager = layoutManager(); manager && context.range.location > 0) {
        const AttributedString& document = manager->storage().attributedString();
        // The character just before this range belongs to the previous paragraph, so its position
        // finds that paragraph.
        const TextRange previous = AttributedString::paragraphRange(document.string(), {context.range.location - 1, 0});
        if (previous.length > 0 && isHidden(document, previous)) {
            TextLayoutFragment::layout(context);
            return;
        }
    }
    // The height is measured with the default font, as the hidden font would give a tiny one.
    QTextLayout sample(QStringLiteral("x"), context.defaultFont);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLineWidth(1000);
    sample.endLayout();
    AttributedString raised = text;
    ParagraphStyle style = text.runs().front().attributes.paragraphStyle.value_or(ParagraphStyle{});
    // A larger minimum already set by the paragraph is kept.
    style.minimumLineHeight = std::max(style.minimumLineHeight, line.height());
    style.maximumLineHeight = 0;
    AttributedString::Attributes attributes;
    attributes.paragraphStyle = style;
    raised.addAttributes({0, raised.length()}, attributes);
    TextLayoutContext raisedContext = context;
    // The context points at a local copy that lives only until this function returns.
    raisedContext.text = &raised;
    TextLayoutFragment::layout(raisedContext);
}

} // namespace zav
