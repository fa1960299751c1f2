/*
 * Checks the outcome of partial restyling against a fresh full styling of the same text, when
 * switched on. verifyAgainstFullPass makes the fresh result, disagreementsWith compares it with
 * the styler's tables and the view's storage, and a mismatch is counted, logged and handed to
 * fallBackToFullPass. The switch and the count are shared by all stylers in the process.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/Log.h"
#include "platform/text/TextView.h"

#include <QStringList>

namespace zav {

namespace {

std::optional<bool>& verificationSwitch()
{
    static std::optional<bool> enabled;
    return enabled;
}

qint64 disagreements = 0;

} // namespace

bool MarkdownSyntaxStyler::verificationEnabled()
{
    auto& enabled = verificationSwitch();
    // An explicit setting made earlier wins, and the environment is then not read. Presence alone
    // counts, so a value of 0 also turns checking on.
    if (!enabled)
        enabled = qEnvironmentVariableIsSet("ZAV_VERIFY_INCREMENTAL");
    return *enabled;
}

void MarkdownSyntaxStyler::setVerificationEnabled(bool enabled)
{
    verificationSwitch() = enabled;
}

qint64 MarkdownSyntaxStyler::disagreementCount()
{
    return disagreements;
}

std::vector<QString> MarkdownSyntaxStyler::disagreementsWith(const MarkdownParser::StylingResult& fresh,
    const TextView& view) const
{
    std::vector<QString> labels;
    auto check = [&](bool equal, const char* label) {
        if (!equal)
            labels.push_back(QString::fromLatin1(label));
    };
    check(fresh.syntaxElements == syntaxElements_, "syntax elements");
    check(fresh.blockPreviews == blockPreviews_, "previews");
    check(fresh.headings == headings_, "headings");
    check(fresh.blockDecorations == blockDecorations_, "decorations");
    check(fresh.wikiLinks == wikiLinks_, "wikilinks");
    check(fresh.proseRanges == proseRanges_, "prose");
    check(fresh.paragraphRanges == paragraphRanges_, "paragraphs");
    check(fresh.codeRanges == codeRanges_, "code");
    check(fresh.topLevelBlocks == context_.blocks, "blocks");
    check(fresh.blockMathRanges == context_.blockMath, "block math");
    check(fresh.attributedString == view.textStorage().attributedString(), "styling");
    return labels;
}

void MarkdownSyntaxStyler::verifyAgainstFullPass(const QString& text, EditorMode mode, qsizetype caret,
    TextView& view, std::optional<qint64> revision)
{
    // While unstyled ranges remain, the tables and storage cover just part of the text and would
    // differ from a full pass even when correct.
    if (!verificationEnabled() || !unstyled_.empty() || text.size() > maxVerifiedLength)
        return;
    ++verifiedPasses_;
    const MarkdownParser::StylingResult fresh = MarkdownParser::styleDocument(text, settingsFor(mode, caret));
    const std::vector<QString> labels = disagreementsWith(fresh, view);
    if (labels.empty())
        return;
    // Counts passes, not labels: differing headings and prose in one pass add 1.
    ++disagreements;
    QStringList joined;
    for (const QString& label : labels)
        joined << label;
    qCCritical(perfStylingLog, "Partial restyle disagreed with a full pass: %s", qPrintable(joined.join(u", ")));

    fallBackToFullPass(view, mode, text, revision);
}

} // namespace zav
