#include "editor/text/styling/MarkdownSyntaxStyler.h"

#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/StyledDiff.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/MainActor.h"
#include "platform/text/TextView.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QRegularExpression>

namespace zav {

namespace {

const QRegularExpression& referenceDefinitionPattern()
{
    static const QRegularExpression pattern(MarkdownSource::referenceDefinitionExpression(),
        QRegularExpression::MultilineOption);
    return pattern;
}

} // namespace

bool MarkdownSyntaxStyler::referenceDefinitionsIn(const QString& text)
{
    if (!text.contains(QStringLiteral("]:")))
        return false;
    // A match that fails (its limits reached) may have missed a definition: assume there is one.
    const QRegularExpressionMatch match = referenceDefinitionPattern().match(text);
    return match.hasMatch() || !match.isValid();
}

MarkdownSyntaxStyler::MarkdownSyntaxStyler(std::unique_ptr<LiveCodeColours> colours)
    : codeColours(colours ? std::move(colours) : std::make_unique<LiveCodeColours>())
{
}

void MarkdownSyntaxStyler::warmUp()
{
    static bool warm = false;
    if (!std::exchange(warm, true))
        CodeHighlighter::warmUp();
}

TextAttributes MarkdownSyntaxStyler::baseAttributes() const
{
    TextAttributes base;
    const auto themed = theme.fontFamily ? Theme::font(*theme.fontFamily, theme.baseFontSize, false) : std::nullopt;
    if (themed) {
        base.font = *themed;
    } else {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPointSizeF(theme.baseFontSize);
        base.font = system;
    }
    base.color = Theme::color(theme.colors.text).value_or(SystemColors::text().resolved(theme.drawingAppearance()));
    ParagraphStyle paragraph;
    paragraph.lineHeightMultiple = theme.lineHeight;
    base.paragraphStyle = paragraph;
    return base;
}

TextAttributes MarkdownSyntaxStyler::typingAttributesFor(const TextAttributes& proposed, TextRange selection,
    const QString& text) const
{
    const bool caretAtEnd = selection.length == 0 && selection.location == text.size() && !text.isEmpty()
        && text.back() == u'\n';
    const bool inCode = std::any_of(codeRanges.begin(), codeRanges.end(),
        [&](const TextRange& r) { return r.location <= selection.location && selection.location < r.end(); });
    return caretAtEnd && !inCode ? baseAttributes() : proposed;
}

void MarkdownSyntaxStyler::style(TextView& view, EditorMode mode, bool force, const std::optional<QString>& text,
    std::optional<qint64> revision)
{
    assertMainActor("MarkdownSyntaxStyler::style");
    if (isApplying)
        return;
    if (view.hasMarkedText()) {
        deferredForComposition = true;
        return;
    }
    const bool deferred = force || deferredForComposition;
    FlagScope applying(isApplying, true);
    deferredForComposition = false;
    lastApplyStayedInCode = false;
    const QString current = text ? *text : view.string();
    const qsizetype caret = view.selectedRange().location;

    const bool textChanged = (!revision || !lastStyledRevision) ? current != lastStyledText
                                                                : *revision != *lastStyledRevision;
    if (lastCodeOptions && codeOptions == *lastCodeOptions) {
        const bool inputsChanged = deferred || sourceTables != lastSourceTables || wikiTargets != lastWikiTargets
            || mode != lastMode;
        if (textChanged) {
            if (revision && !inputsChanged && pendingEdit && pendingRevision && *pendingRevision == *revision
                && styleEditPath(view, current, mode, caret, revision))
                return;
        } else if (!inputsChanged) {
            return;
        }
    }
    if (!stylesSynchronously
        && styleViewport(view, current, mode, caret, revision, mode == lastMode && !textChanged))
        return;
    fullPass(view, current, mode, caret, revision);
}

bool MarkdownSyntaxStyler::styleEditPath(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision)
{
    const PendingEdit edit = *pendingEdit;
    return styleEdit(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision)
        || restyleRegion(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision);
}

bool MarkdownSyntaxStyler::rememberStyledInputs(const QString& text, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision)
{
    lastStyledText = text;
    lastStyledRevision = revision;
    lastMode = mode;
    lastCursorPosition = caret;
    lastSourceTables = sourceTables;
    lastWikiTargets = wikiTargets;
    lastCodeOptions = codeOptions;
    const bool themeChanged = !lastTheme || !(*lastTheme == theme);
    lastTheme = theme;
    return themeChanged;
}

MarkdownStyler::Settings MarkdownSyntaxStyler::settingsFor(EditorMode mode, qsizetype caret) const
{
    MarkdownStyler::Settings settings;
    settings.mode = mode;
    settings.cursorPosition = caret;
    settings.baseFontSize = theme.baseFontSize;
    settings.theme = theme;
    settings.sourceTables = sourceTables;
    settings.wikiTargets = wikiTargets;
    settings.codeOptions = codeOptions;
    return settings;
}

void MarkdownSyntaxStyler::fullPass(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision)
{
    MarkdownParser::StylingResult result = MarkdownParser::styleDocument(text, settingsFor(mode, caret));

    syntaxElements = std::move(result.syntaxElements);
    blockPreviews = std::move(result.blockPreviews);
    headings = std::move(result.headings);
    blockDecorations = std::move(result.blockDecorations);
    wikiLinks = std::move(result.wikiLinks);
    proseRanges = std::move(result.proseRanges);
    paragraphRanges = std::move(result.paragraphRanges);
    codeRanges = std::move(result.codeRanges);

    const bool themeChanged = rememberStyledInputs(text, mode, caret, revision);

    context.blocks = std::move(result.topLevelBlocks);
    context.blockMath = std::move(result.blockMathRanges);
    context.hasReferenceDefinitions = referenceDefinitionsIn(text);
    context.hasTableOfContents = std::any_of(blockPreviews.begin(), blockPreviews.end(),
        [](const BlockPreview& p) { return std::holds_alternative<TocData>(p.kind); });

    pendingEdit.reset();
    pendingRevision.reset();
    tracksEdits = true;
    unstyled.clear();
    releasePassTree();
    catchUpRewrites = false;
    ++fullPasses;

    applyToStorage(view, result.attributedString, {}, true, themeChanged);
}

void MarkdownSyntaxStyler::applyToStorage(TextView& view, const AttributedString& styled, TextRange range, bool whole,
    bool force)
{
    TextStorage& storage = view.textStorage();
    storage.beginEditing();
    try {
        StyledDiff::apply(styled, storage, range, whole, force);
    } catch (...) {
        storage.endEditing();
        throw;
    }
    storage.endEditing();
    view.setTypingAttributes(baseAttributes());
}

} // namespace zav
