/*
 * Decides how much of a Markdown text must be styled again and runs the cheapest route that
 * accepts the work. `style` first turns away nested calls and marked-text composition, then
 * compares text, mode and inputs with those of the last pass. An edit goes through the steps in
 * `styleEditPath`; if they decline, or an input changed, the viewport route is tried and a full
 * pass comes last. A full pass replaces the side tables, records the inputs it used and only then
 * writes attributes into the storage, so later calls can compare against that record.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"

#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/StyledDiff.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/MainActor.h"
#include "platform/text/TextView.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

namespace zav {

// A null argument gets a default instance, so `codeColours_` is set from construction on and needs
// no null check.
MarkdownSyntaxStyler::MarkdownSyntaxStyler(std::unique_ptr<LiveCodeColours> colours)
    : codeColours_(colours ? std::move(colours) : std::make_unique<LiveCodeColours>())
{
}

void MarkdownSyntaxStyler::warmUp()
{
    // The flag is set before the highlighter is called, so a warm-up that throws is not tried
    // again.
    static bool warm = false;
    if (!std::exchange(warm, true))
        CodeHighlighter::warmUp();
}

TextAttributes MarkdownSyntaxStyler::baseAttributes() const
{
    TextAttributes base;
    // Without a family, or when the theme yields no font for it, this is empty and the system font
    // is used at the theme's size.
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
    // With "ab\n" the size is 3: an empty caret at 3 qualifies, a caret at 2 or a selection does
    // not.
    const bool caretAtEnd = selection.length == 0 && selection.location == text.size() && !text.isEmpty()
        && text.back() == u'\n';
    // Ranges are half-open: code covering 0 up to 3 holds a caret at 2 but not one at 3.
    const bool inCode = std::any_of(codeRanges_.begin(), codeRanges_.end(),
        [&](const TextRange& r) { return r.location <= selection.location && selection.location < r.end(); });
    return caretAtEnd && !inCode ? baseAttributes() : proposed;
}

void MarkdownSyntaxStyler::style(TextView& view, EditorMode mode, bool force, const std::optional<QString>& text,
    std::optional<qint64> revision)
{
    assertMainActor("MarkdownSyntaxStyler::style");
    if (isApplying_)
        return;
    // Nothing else is touched here, so a recorded edit stays pending; the flag makes the next call
    // after composition count as forced.
    if (view.hasMarkedText()) {
        deferredForComposition_ = true;
        return;
    }
    // Must be read before the flag is cleared below, or the postponed request would be lost.
    const bool deferred = force || deferredForComposition_;
    DeferringHighlights deferring(*this);
    // While this is set, a nested call to `style` returns at the first check.
    FlagScope applying(isApplying_, true);
    // Whatever this call styles, a catch-up piece styled before it may no longer match.
    pieceInWriting_.reset();
    deferredForComposition_ = false;
    lastApplyStayedInCode_ = false;
    const QString current = text ? *text : view.string();
    const qsizetype caret = view.selectedRange().location;

    // If either revision is absent, as on the first call, the texts themselves are compared.
    const bool textChanged = (!revision || !lastStyledRevision_) ? !styled_.equals(current)
                                                                : *revision != *lastStyledRevision_;
    // Before the first pass, or after the code options changed, neither the early return nor the
    // edit steps apply.
    if (lastCodeOptions_ && codeOptions == *lastCodeOptions_) {
        // The caret is not among these inputs, so a caret move alone ends in the early return;
        // `selectionDidChange` handles it.
        const bool inputsChanged = deferred || sourceTables != lastSourceTables_ || wikiTargets != lastWikiTargets_
            || mode != lastMode_;
        if (textChanged) {
            // The recorded edit must lead exactly to this revision. If it leads to 5 and the call
            // brings 6, it does not describe the whole change and is passed over.
            if (revision && !inputsChanged && pendingEdit && pendingRevision && *pendingRevision == *revision
                && styleEditPath(view, current, mode, caret, revision))
                return;
        } else if (!inputsChanged) {
            return;
        }
    }
    // The last argument is true only when text and mode are both as before, so just a forced call
    // or another input led here.
    if (!stylesSynchronously_
        && styleViewport(view, current, mode, caret, revision, mode == lastMode_ && !textChanged))
        return;
    fullPass(view, current, mode, caret, revision);
}

bool MarkdownSyntaxStyler::styleEditPath(TextView& view, const QString& text, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision)
{
    // Copied because finishing a step clears `pendingEdit`. The steps run from the most
    // specialised to the general region restyle, and the first to succeed ends the chain.
    const PendingEdit edit = *pendingEdit;
    return styleEdit(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision)
        || styleTableCellEdit(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision)
        || styleProseEdit(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision)
        || restyleRegion(edit.start, edit.oldEnd, edit.newEnd, view, text, mode, caret, revision);
}

void MarkdownSyntaxStyler::finishEditPath(const QString& text, TextView& view, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd, std::optional<qint64> revision, qsizetype caret)
{
    // A parse kept for catch-up belongs to the text before the edit and can no longer give
    // chunks of this one.
    releasePassTree();
    // Mode, source tables, wiki targets and code options are not recorded again: `style` takes the
    // edit path only when they equal the last ones.
    styled_.keepEdited(text, view.textStorage(), start, oldEnd, newEnd);
    lastStyledRevision_ = revision;
    lastCursorPosition_ = caret;
    pendingEdit.reset();
    pendingRevision.reset();
}

bool MarkdownSyntaxStyler::passTreeIsOfStyledText() const
{
    return passTree_ && passTree_->edition == styled_.edition() && passTree_->length == styled_.size();
}

bool MarkdownSyntaxStyler::rememberStyledInputs(const QString& text, TextView& view, EditorMode mode, qsizetype caret,
    std::optional<qint64> revision)
{
    styled_.keep(text, view.textStorage());
    lastStyledRevision_ = revision;
    lastMode_ = mode;
    lastCursorPosition_ = caret;
    lastSourceTables_ = sourceTables;
    lastWikiTargets_ = wikiTargets;
    lastCodeOptions_ = codeOptions;
    // Compared before `lastTheme_` is overwritten; with no earlier theme the first pass counts as
    // a change.
    const bool themeChanged = !lastTheme_ || !(*lastTheme_ == theme);
    lastTheme_ = theme;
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

    syntaxElements_ = std::move(result.syntaxElements);
    // The old maximum belonged to the replaced list, so it is dropped and found again when needed.
    longestElement_.reset();
    blockPreviews_ = std::move(result.blockPreviews);
    headings_ = std::move(result.headings);
    blockDecorations_ = std::move(result.blockDecorations);
    // Both lists have been replaced whole, so splices logged earlier no longer lead from a
    // reader's copy to the current entries.
    restartSpliceLogs();
    wikiLinks_ = std::move(result.wikiLinks);
    proseRanges_ = std::move(result.proseRanges);
    paragraphRanges_ = std::move(result.paragraphRanges);
    codeRanges_ = std::move(result.codeRanges);

    const bool themeChanged = rememberStyledInputs(text, view, mode, caret, revision);

    context_.blocks = std::move(result.topLevelBlocks);
    context_.blockMath = std::move(result.blockMathRanges);
    context_.linkDefinitions = std::move(result.linkDefinitions);
    // Reads the member, since the previews were already moved out of `result`.
    context_.hasTableOfContents = std::any_of(blockPreviews_.begin(), blockPreviews_.end(),
        [](const BlockPreview& p) { return std::holds_alternative<TocData>(p.kind); });

    pendingEdit.reset();
    pendingRevision.reset();
    tracksEdits_ = true;
    // The pass styled the whole text, so no stretch, half-written piece or kept parse remains for
    // catch-up.
    unstyled_.clear();
    pieceInWriting_.reset();
    releasePassTree();
    catchUpRewrites_ = false;
    ++fullPasses_;

    // The range is left empty because `whole` is true; a changed theme is passed on as `force`.
    applyToStorage(view, result.attributedString, {}, true, themeChanged);
}

void MarkdownSyntaxStyler::applyToStorage(TextView& view, const AttributedString& styled, TextRange range, bool whole,
    bool force)
{
    // The editing bracket is closed on both paths, so an exception cannot leave the storage in an
    // open edit. Typing attributes are reset only after a successful write.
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
