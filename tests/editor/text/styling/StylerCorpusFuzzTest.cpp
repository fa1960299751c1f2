// Random editing scripts (typing, deleting, pasting, caret moves, mode switches) over a corpus of
// real Markdown: the example notes, CommonMark's example suite and generated
// documents over the verification limit. After every step the styled state must be what a full
// pass of the same text gives, and no step may take the diff's unequal-length fallback.

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"
#include "support/StylingCorpus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace zav;
using namespace zav::corpus;

namespace {

struct ScriptStats {
    qint64 steps = 0;
    qint64 incrementalPasses = 0;
    qint64 verifiedPasses = 0;
};

QString describe(const Step& step)
{
    static const char* const names[] = {"type", "erase", "paste", "moveCaret", "switchMode"};
    return QStringLiteral("%1 at %2 removing %3 inserting \"%4\"")
        .arg(QString::fromLatin1(names[int(step.kind)]))
        .arg(step.at)
        .arg(step.removed)
        .arg(QString(step.inserted).replace(u'\n', QStringLiteral("\\n")));
}

// Runs `steps` random steps over `document`, checking the styled state against a fresh full pass
// after every step when `checkEveryStep` is set (otherwise the styler's own verification checks
// each partial restyle).
void runScript(const QString& document, EditorMode mode, unsigned seed, int steps, bool checkEveryStep,
    ScriptStats& stats)
{
    std::mt19937 random(seed);
    auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(n, 1) - 1)(random); };
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    ScriptRunner runner(view, styler, mode);
    runner.load(document);
    const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
    for (int i = 0; i < steps; ++i) {
        const QString before = view.string();
        const Step step = randomStep(pick, before, document);
        runner.run(step);
        ++stats.steps;
        const std::vector<QString> labels = checkEveryStep ? runner.disagreements() : std::vector<QString>{};
        ASSERT_TRUE(MarkdownSyntaxStyler::disagreementCount() == disagreements && labels.empty())
            << "step " << i << " (" << describe(step).toStdString() << ") seed " << seed << " in "
            << (runner.mode() == EditorMode::source ? "source" : "preview") << " mode disagreed: "
            << QStringList(labels.begin(), labels.end()).join(u", ").toStdString() << "\ntext before the step:\n"
            << before.toStdString();
    }
    stats.incrementalPasses += styler.incrementalPasses();
    stats.verifiedPasses += styler.verifiedPasses();
}

class StylerCorpusFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        MarkdownSyntaxStyler::setVerificationEnabled(true);
        fallbacks = StyledDiff::unequalLengthFallbacks();
    }
    void TearDown() override
    {
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << "a step took the unequal-length fallback";
        MarkdownSyntaxStyler::setVerificationEnabled(false);
    }
    qint64 fallbacks = 0;
};

} // namespace

TEST_F(StylerCorpusFuzz, ScriptsOverShortDocumentsAgreeWithFullPasses)
{
    struct Source {
        const char* name;
        std::vector<QString> documents;
        int steps;
    };
    const std::vector<Source> sources = {
        {"example notes", exampleDocuments(test::sourcePath(QStringLiteral("examples"))), 40},
        {"constructs", constructDocuments(), 12},
        {"CommonMark examples", specDocuments(), 10},
        {"mixed section", {mixedSection() + mixedSection()}, 60},
    };
    ScriptStats stats;
    unsigned seed = 2100;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_FALSE(source.documents.empty()) << source.name << " missing (scripts/install-deps.sh installs them)";
        for (const QString& document : source.documents) {
            for (EditorMode mode : {EditorMode::preview, EditorMode::source}) {
                ++seed;
                SCOPED_TRACE(document.left(80).toStdString());
                runScript(document, mode, seed, source.steps, /*checkEveryStep=*/true, stats);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    // The scripts must mostly exercise partial restyles, not fall back to full passes.
    // Caret moves, mode switches and structural edits of small documents take full passes.
    EXPECT_GT(stats.incrementalPasses, stats.steps / 8) << stats.incrementalPasses << " of " << stats.steps;
    EXPECT_GT(stats.verifiedPasses, stats.steps / 8);
}

// Scripts the fuzz target found, cut down to the steps that matter. Both once lost the prose range
// of the one-character paragraph "~" in a region restyle.
TEST_F(StylerCorpusFuzz, ScriptsFoundByFuzzingAgree)
{
    struct Row {
        const char* name;
        QString text;
        qsizetype caret;
        std::vector<Step> steps;
    };
    QString brokenFence = QStringLiteral("x```cpp\n");
    for (int i = 1; i <= 1000; ++i)
        brokenFence += QStringLiteral("int value%1 = compute(%2, \"text\");\n").arg(i).arg(i % 97);
    brokenFence += QStringLiteral("```\n");
    const qsizetype wordInLastLine = brokenFence.indexOf(QStringLiteral("value1000")) + 3;
    const std::vector<Row> rows = {
        {"letters typed before the backticks of a long fence a key broke", brokenFence, 1,
            {{StepKind::type, 1, 0, QStringLiteral("x")}, {StepKind::type, 2, 0, QStringLiteral("y")},
                {StepKind::type, 3, 0, QStringLiteral("7")}}},
        {"a letter typed into a word of a long paragraph's last line", brokenFence, wordInLastLine,
            {{StepKind::type, wordInLastLine, 0, QStringLiteral("q")}}},
        {"a space typed after a list item below a one-character paragraph",
            QStringLiteral("B!ar\n\n~\n- F"), 12, {{StepKind::type, 12, 0, QStringLiteral(" ")}}},
        {"blank lines deleted below a one-character paragraph",
            QStringLiteral("\n~\n\n\n\no\n>\n\nrba\n> b"), 3, {{StepKind::erase, 3, 2, {}}}},
    };
    for (const Row& row : rows) {
        for (EditorMode mode : {EditorMode::preview, EditorMode::source}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(mode == EditorMode::source ? "source" : "preview");
            TextView view{std::make_unique<ZavTextStorage>()};
            MarkdownSyntaxStyler styler;
            ScriptRunner runner(view, styler, mode);
            view.setSelectedRange({row.caret, 0});
            runner.load(row.text);
            runner.moveCaret(row.caret);
            styler.style(view, mode, true, std::nullopt, runner.revision());
            const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
            for (const Step& step : row.steps)
                runner.run(step);
            EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
            const std::vector<QString> labels = runner.disagreements();
            EXPECT_TRUE(labels.empty()) << QStringList(labels.begin(), labels.end()).join(u", ").toStdString();
        }
    }
}

// Documents over the verification limit take the long-text paths (viewport pass and catch-up
// when the styler has them) and are not verified by the styler itself. A full pass of such a
// text is slow under the sanitizers, so the script edits places far apart (no later step can
// restyle over an earlier step's mistake) and compares with one full pass at the end.
TEST_F(StylerCorpusFuzz, EditsAcrossALongDocumentAgreeWithAFullPass)
{
    const QString document = mixedDocumentWithCode(MarkdownSyntaxStyler::maxVerifiedLength + 10000, 300);
    ASSERT_GT(document.size(), MarkdownSyntaxStyler::maxVerifiedLength);
    const qsizetype codeLine = document.indexOf(QStringLiteral("x150 = f(150)"));
    ASSERT_GT(codeLine, 0);
    auto after = [&](const QString& anchor, qsizetype from) {
        const qsizetype at = document.indexOf(anchor, from);
        EXPECT_GE(at, 0) << anchor.toStdString();
        return at + anchor.size();
    };
    const qsizetype quarter = document.size() / 4;
    const std::vector<Step> script = {
        {StepKind::type, after(QStringLiteral("Plain prose that goes"), 1000), 0, QStringLiteral("x")},
        {StepKind::type, after(QStringLiteral("A paragraph with "), quarter), 0, QStringLiteral("*")},
        {StepKind::type, codeLine + 4, 0, QStringLiteral(";")},
        {StepKind::type, after(QStringLiteral("| a | 1 "), 2 * quarter + 5000), 0, QStringLiteral("|")},
        {StepKind::erase, after(QStringLiteral("1. first\n"), 3 * quarter), 200, {}},
        {StepKind::paste, after(QStringLiteral("- [ ] open task\n\n"), 3 * quarter + 8000), 0,
            mixedSection().left(400)},
        {StepKind::type, document.size() - 2, 0, QStringLiteral("\n")},
        {StepKind::moveCaret, after(QStringLiteral("with a ***bold ital"), 3 * quarter + 20000), 0, {}},
    };
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    ScriptRunner runner(view, styler, EditorMode::preview);
    runner.load(document);
    // Positions are in the original document: move each by what earlier steps before it added or removed.
    std::vector<std::pair<qsizetype, qsizetype>> edits; // original position, length change
    for (Step step : script) {
        const qsizetype original = step.at;
        for (const auto& [at, delta] : edits)
            step.at += at <= original ? delta : 0;
        runner.run(step);
        edits.emplace_back(original, step.inserted.size() - step.removed);
    }
    const std::vector<QString> labels = runner.disagreements();
    EXPECT_TRUE(labels.empty()) << QStringList(labels.begin(), labels.end()).join(u", ").toStdString();
    // Typing in a paragraph restyles a region and typing in code takes the in-code path; the
    // other steps may change the structure around them and restyle the whole text.
    EXPECT_GE(styler.incrementalPasses(), 1);
    EXPECT_GE(styler.codeEdits(), 1);
}
