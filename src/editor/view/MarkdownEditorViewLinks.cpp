// Link following: footnotes, headings, wiki links and files.
#include "editor/view/MarkdownEditorView.h"

#include "editor/commands/EditorController.h"
#include "markdown/MarkdownSource.h"
#include "platform/MainActor.h"

namespace zav::MarkdownEditorView {

namespace {

const QString footnotePrefix = QStringLiteral("zav-footnote:");
const QString wikiPrefix = QStringLiteral("zav-wiki://");

// Puts the caret at the start of `range` and brings the range into view.
void reveal(TextView& view, TextRange range)
{
    view.setSelectedRange({range.location, 0});
    view.scrollRangeToVisible(range);
}

} // namespace

void Coordinator::revealAnchor(const WikiLink::Anchor& anchor, TextView& view)
{
    std::optional<TextRange> found;
    switch (anchor.kind) {
    case WikiLink::Anchor::Kind::heading: {
        const QString slug = MarkdownSource::headingSlug(anchor.value);
        for (const OutlineItem& heading : styler.headings())
            if (MarkdownSource::headingSlug(heading.text) == slug) {
                found = heading.range;
                break;
            }
        break;
    }
    case WikiLink::Anchor::Kind::block:
        for (const auto& [id, range] : WikiLink::blockIdRanges(view.string()))
            if (id == anchor.value) {
                found = range;
                break;
            }
        break;
    case WikiLink::Anchor::Kind::none:
        break;
    }
    if (found)
        reveal(view, *found);
}

bool Coordinator::clickedOnLink(const QVariant& link, qsizetype)
{
    assertMainActor("Coordinator::clickedOnLink");
    if (!textView)
        return false;
    TextView& view = *textView;
    QString value;
    if (link.metaType() == QMetaType::fromType<QUrl>())
        value = link.toUrl().toString(QUrl::FullyEncoded);
    else if (link.metaType() == QMetaType::fromType<QString>())
        value = link.toString();
    else
        return false;

    if (value.startsWith(footnotePrefix)) {
        const QString rest = value.mid(footnotePrefix.size());
        const QString id = EditorController::percentDecoded(rest).value_or(rest);
        // Footnote labels match without regard to case; a definition begins its line, elsewhere
        // the same text is a reference followed by a colon.
        const QString& text = view.string();
        const QString definition = QStringLiteral("[^") + id + QStringLiteral("]:");
        qsizetype at = text.indexOf(definition, 0, Qt::CaseInsensitive);
        while (at >= 0 && !MarkdownSource::beginsLineContent(text, at))
            at = text.indexOf(definition, at + 1, Qt::CaseInsensitive);
        if (at >= 0)
            reveal(view, {at, id.size() + 4});
        return true;
    }

    if (value.startsWith(wikiPrefix)) {
        // An internal address: whether it parses or not, it is never handed to the system.
        const QUrl url = link.metaType() == QMetaType::fromType<QUrl>() ? link.toUrl() : QUrl(value, QUrl::StrictMode);
        if (const auto reference = url.isValid() ? WikiLink::Reference::fromURL(url) : std::nullopt) {
            if (reference->target.isEmpty())
                revealAnchor(reference->anchor, view);
            else if (onFollowWikiLink)
                onFollowWikiLink(*reference);
        }
        return true;
    }

    if (!value.startsWith(u'#')) {
        const QUrl url(value, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return false; // the view opens it through the link opener, which asks where it must
        EditorController::open(EditorController::resolve(value, documentBaseURL), onOpenNote);
        return true;
    }

    const QString rest = value.mid(1);
    const QString fragment = EditorController::percentDecoded(rest).value_or(rest).toLower();
    for (const OutlineItem& heading : styler.headings())
        if (MarkdownSource::headingSlug(heading.text) == fragment) {
            reveal(view, heading.range);
            break;
        }
    return true;
}

} // namespace zav::MarkdownEditorView
