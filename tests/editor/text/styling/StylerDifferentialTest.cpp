#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace zav;

namespace {

const QString differentialText = QStringLiteral(
    "# Heading one\n\nA paragraph with *emphasis*, **strong**, `code` and a [link](http://x.org).\n\n"
    "## Heading two\n\n- item one\n- item two\n  continued\n\n1. first\n2. second\n\n"
    "> a quote\n> more\n\n```js\nlet a = 1;\n```\n\n---\n\nSetext heading\n==============\n\n"
    "Text with ~~strike~~ and ![image](a.png) and <b>html</b>.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "Closing paragraph *with **nested** marks*.\n");

// Units typed or deleted by the script: letters, spaces, Markdown punctuation and line breaks.
const QString alphabet = QStringLiteral("ab *_`#->[]()!\n\n|~1.");

} // namespace

// Random typing, deleting and pasting, each styled through the edit path with verification on:
// every region restyle must leave what a full pass leaves.
TEST(StylerDifferential, RandomEditScriptsAgreeWithFullPasses)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();
    qint64 regionRestyles = 0;
    for (EditorMode mode : {EditorMode::source, EditorMode::preview}) {
        std::mt19937 random(mode == EditorMode::source ? 21 : 42);
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(differentialText);
        MarkdownSyntaxStyler styler;
        qint64 revision = 1;
        styler.style(view, mode, false, std::nullopt, revision);
        for (int step = 0; step < 150; ++step) {
            const qsizetype length = view.string().size();
            const qsizetype at = std::uniform_int_distribution<qsizetype>(0, length)(random);
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            qsizetype removed = 0;
            QString inserted;
            if (kind < 5) {
                inserted = alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random)];
            } else if (kind < 8) {
                removed = std::min<qsizetype>(length - at, std::uniform_int_distribution<qsizetype>(1, 3)(random));
            } else {
                const qsizetype from = std::uniform_int_distribution<qsizetype>(0, differentialText.size() - 20)(random);
                inserted = differentialText.mid(from, 20); // a paste
            }
            view.textStorage().replaceCharacters({at, removed}, inserted);
            const qsizetype caret = std::min<qsizetype>(at + inserted.size(), view.string().size());
            view.setSelectedRange({caret, 0});
            styler.pendingEdit = PendingEdit{at, at + removed, at + inserted.size()};
            styler.pendingRevision = ++revision;
            styler.style(view, mode, false, std::nullopt, revision);
            ASSERT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements)
                << "step " << step << " mode " << int(mode) << "\n" << view.string().toStdString();
        }
        regionRestyles += styler.incrementalPasses();
    }
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks);
    EXPECT_GT(regionRestyles, 20) << "the script hardly reached the region path";
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}
