#include "VirtualCodeColours.h"
#include "support/FullPassAgreement.h"

#include "editor/text/styling/IncrementalStyling.h"
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/styling/TextBeforeEdit.h"
#include "editor/text/ZavTextStorage.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/TextParagraphs.h"
#include "platform/text/TextView.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;
using namespace std::chrono_literals;

// The earlier text read through the one now must read as the earlier text held whole: its
// lines (a CR LF or a front matter cut by the edit's edges included), its slices, and the
// answers of the region search and the fence reading, which the edit path takes from it.
TEST(TextBeforeEdit, ReadsAsTheEarlierTextHeldWhole)
{
    struct BeforeEditRow {
        const char* name;
        QString earlier;
        qsizetype at;
        qsizetype removed;
        QString inserted;
    };
    const QString fenced = QStringLiteral("Intro.\n\n```c\nint x;\nint y;\n```\n\nAfter *it*.\n");
    const QString front = QStringLiteral("---\ntitle: a\n---\n\n# H\n\nText here.\n\nMore.\n");
    const BeforeEditRow rows[] = {
        {"typing at the start of a heading", QStringLiteral("# Title\n\nSome prose.\n\nMore.\n"), 0, 0, QStringLiteral("x")},
        {"a CR LF cut by the edit", QStringLiteral("a\r\nb\r\n\r\nc\n\nd\n"), 2, 0, QStringLiteral("zz")},
        {"deleting a paragraph break", QStringLiteral("one\n\ntwo\nthree\n\nfour\n"), 3, 2, QString()},
        {"replacing across lines into a quote", QStringLiteral("- a\n- b\n\nplain\n\nend\n"), 2, 10, QStringLiteral("q\n\n> r")},
        {"typing in code", fenced, fenced.indexOf(u"int y") + 3, 0, QStringLiteral("eger")},
        {"deleting a fence's closing line", fenced, fenced.indexOf(u"```\n\nAfter"), 4, QString()},
        {"typing inside a front matter", front, 5, 1, QStringLiteral("T")},
        {"typing after a front matter", front, front.indexOf(u"Text"), 0, QStringLiteral("y")},
        {"opening a front matter", QStringLiteral("--\na: b\n---\nText\n\nmore\n"), 0, 0, QStringLiteral("-")},
        {"closing a front matter", QStringLiteral("---\na: b\n--\nText\n\nmore\n"), 10, 0, QStringLiteral("-")},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029c\n\nd\n\ne"), 1, 1, QStringLiteral("\n")},
        {"appending at the end", QStringLiteral("text\n\nlast"), 10, 0, QStringLiteral("\n\n# new")},
        {"replacing everything", QStringLiteral("abc\n\ndef"), 0, 8, QStringLiteral("x")},
    };
    for (const BeforeEditRow& row : rows) {
        SCOPED_TRACE(row.name);
        QString now = row.earlier;
        now.replace(row.at, row.removed, row.inserted);
        const QString replaced = row.earlier.mid(row.at, row.removed);
        const PendingEdit edit{row.at, row.at + row.removed, row.at + row.inserted.size()};
        const TextBeforeEdit before{now, edit, replaced};
        const QString& earlier = row.earlier;

        ASSERT_EQ(before.size(), earlier.size());
        EXPECT_EQ(before.toString(), earlier);
        for (qsizetype p = 0; p <= earlier.size(); ++p) {
            EXPECT_EQ(before.lineRange(p), TextParagraphs::lineRange(earlier, p)) << p;
            for (qsizetype length = 0; p + length <= earlier.size(); ++length) {
                QString scratch;
                EXPECT_EQ(before.sliced(p, length, scratch), QStringView(earlier).sliced(p, length)) << p << " " << length;
            }
        }

        MarkdownStyler::Settings settings;
        const MarkdownParser::StylingResult styled = MarkdownParser::styleDocument(earlier, settings);
        for (const TextRange& block : styled.topLevelBlocks)
            EXPECT_EQ(MarkdownSyntaxStyler::fencedCode(block, before), MarkdownSyntaxStyler::fencedCode(block, earlier))
                << block.location;
        // Definitions that could not all be written make every bracket count.
        for (const bool unwritten : {false, true}) {
            IncrementalStyling::Context context;
            context.blocks = styled.topLevelBlocks;
            context.blockMath = styled.blockMathRanges;
            if (unwritten)
                context.linkDefinitions = std::make_shared<LinkDefinitions>(
                    LinkDefinitions{.source = "\n", .lineCount = 1, .complete = false, .lines = {}});
            for (const auto form : {IncrementalStyling::RegionForm::edit, IncrementalStyling::RegionForm::range})
                EXPECT_EQ(IncrementalStyling::region(edit.start, edit.oldEnd, edit.newEnd, before, now, context, form),
                    IncrementalStyling::region(edit.start, edit.oldEnd, edit.newEnd, earlier, now, context, form));
        }
    }
}

namespace {

// Code the highlight cache cannot hold yet.
QString styledTextUnseenCode(qsizetype length)
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    QString code;
    for (int i = 0; code.size() < length; ++i)
        code += QStringLiteral("int w%1_%2 = g(%1);\n").arg(i).arg(tag);
    return code;
}

// A view and a styler wired as the editor wires them: the storage's character edits are merged
// into the styler's pending edit, and long code is highlighted in the background.
struct StyledTextHarness {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FakeHighlighter highlighter{clock};
    MarkdownSyntaxStyler styler{std::make_unique<LiveCodeColours>(clock, highlighter.function())};
    TextView view{std::make_unique<ZavTextStorage>()};
    ObserverHandle edits;
    qint64 revision = 1;

    StyledTextHarness()
    {
        styler.defersHighlights = true;
        edits = view.textStorage().observeWillProcessEditing([this](const TextStorageEdit& edit) {
            if (!(edit.mask & EditedCharacters))
                return;
            const PendingEdit change{edit.range.location, edit.range.end() - edit.changeInLength, edit.range.end()};
            if (const std::optional<PendingEdit> first = styler.pendingEdit) {
                const qsizetype start = std::min(first->start, change.start);
                const qsizetype end = std::max(first->newEnd, change.oldEnd);
                styler.pendingEdit = PendingEdit{start, end - (first->newEnd - first->oldEnd),
                    end + (change.newEnd - change.oldEnd)};
            } else {
                styler.pendingEdit = change;
            }
            styler.pendingRevision = ++revision;
        });
    }
    std::vector<QString> againstFullPass(EditorMode mode) const
    {
        return test::disagreementsWithAFullPass(styler, view, mode);
    }
};

} // namespace

// The styler reads the text it styled last from the storage, with what the edits since replaced
// put back, instead of keeping a copy it moved on every key. Edit scripts (typing, deleting,
// replacing across lines, two edits styled at once, an undo) with catch-up pending, then a
// highlight landing and catch-up to the end, must leave what a full pass leaves, and the
// storage's text is never shared after a key.
TEST(StyledText, EditsReadThroughTheStorageAgreeWithAFullPass)
{
    if (!CodeHighlighter::sharedHighlighter())
        GTEST_SKIP() << "no code highlighter";
    struct ScriptStep {
        QString after; // the edit starts after this text's first occurrence (empty: the note's start)
        qsizetype removed;
        QString inserted;
        bool undo = false;
        bool withNext = false; // styled together with the next step
    };
    struct ScriptRow {
        const char* name;
        std::vector<ScriptStep> steps;
        bool passesTheStoragesText = true; // else the styler is given a copy of it
    };
    const ScriptRow rows[] = {
        {"typing at the note's start", {{{}, 0, QStringLiteral("x")}, {QStringLiteral("x"), 0, QStringLiteral("y")}}},
        {"typing and deleting in prose",
         {{QStringLiteral("Intro *wo"), 0, QStringLiteral("r")}, {QStringLiteral("Intro *wo"), 1, QString()},
          {QStringLiteral("Second"), 0, QStringLiteral(" para")}}},
        {"replacing across lines", {{QStringLiteral("Intro"), 14, QStringLiteral(" joined\n\n> quoted\n")}}},
        {"two edits styled at once",
         {{QStringLiteral("Second"), 4, QStringLiteral("A"), false, true}, {QStringLiteral("Intro"), 1, QStringLiteral("BB")}}},
        {"an edit undone", {{QStringLiteral("Second"), 3, QStringLiteral("zz\n\n")}, {{}, 0, {}, true}}},
        {"typing among the fillers", {{QStringLiteral("Filler 3 with"), 0, QStringLiteral(" more")}}},
        {"a styler given a copy of the text", {{QStringLiteral("Intro"), 0, QStringLiteral("!")}}, false},
    };
    const QColor landed(10, 120, 30);
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        for (const ScriptRow& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(mode == EditorMode::preview ? "preview" : "source");
            const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
            StyledTextHarness h;
            h.styler.viewportLimits = {100, 40, 40};
            QString text = QStringLiteral("# Title\n\nIntro *words*.\n\nSecond paragraph.\n\n");
            for (int i = 0; i < 8; ++i)
                text += QStringLiteral("Filler %1 with `code` and *marks*.\n\n").arg(i);
            const QString code = styledTextUnseenCode(2400);
            text += QStringLiteral("```c\n") + code + QStringLiteral("```\n\nAfter the code.\n");
            h.view.setPlainText(text);
            h.view.setSelectedRange({0, 0});
            const auto style = [&] {
                const QString& now = h.view.string();
                h.styler.style(h.view, mode, false,
                    row.passesTheStoragesText ? std::optional<QString>(now) : std::optional<QString>(QString(now.constData(), now.size())),
                    h.revision);
            };
            style();
            ASSERT_FALSE(h.styler.unstyled().empty());
            const qint64 passes = h.styler.incrementalPasses() + h.styler.codeEdits();

            QString styledBefore(h.view.string().constData(), h.view.string().size());
            for (const ScriptStep& step : row.steps) {
                if (step.undo) {
                    h.view.undoManager().undo();
                } else {
                    const qsizetype found = step.after.isEmpty() ? 0 : h.view.string().indexOf(step.after);
                    ASSERT_GE(found, 0) << step.after.toStdString();
                    const qsizetype at = found + step.after.size();
                    h.view.setSelectedRange({at, 0});
                    h.view.breakUndoCoalescing();
                    ASSERT_TRUE(h.view.replaceCharacters({at, step.removed}, AttributedString(step.inserted)));
                    h.view.setSelectedRange({at + step.inserted.size(), 0});
                }
                if (step.withNext)
                    continue;
                // Before the pass, the styled text still reads as it was.
                EXPECT_EQ(h.styler.lastStyledText(), styledBefore);
                style();
                EXPECT_EQ(h.styler.lastStyledText(), h.view.string());
                styledBefore = QString(h.view.string().constData(), h.view.string().size());
                EXPECT_TRUE(h.view.textStorage().string().isDetached());
            }
            if (row.passesTheStoragesText) {
                EXPECT_GT(h.styler.incrementalPasses() + h.styler.codeEdits(), passes) << "no edit took the edit path";
            }

            // Catch-up meets the code and asks for its highlight; when it lands, the code's block
            // is pending again and catch-up styles it with its colours.
            const auto catchUpToTheEnd = [&] {
                int turns = 0;
                while (!h.styler.unstyled().empty() && turns++ < 400)
                    ASSERT_TRUE(h.styler.catchUp(h.view, mode, h.revision, 8ms));
                EXPECT_TRUE(h.styler.unstyled().empty());
            };
            catchUpToTheEnd();
            ASSERT_EQ(h.highlighter.requests.size(), 1u);
            h.highlighter.answerColoured(0, landed);
            EXPECT_FALSE(h.styler.unstyled().empty());
            catchUpToTheEnd();
            EXPECT_TRUE(h.view.textStorage().string().isDetached());
            const qsizetype codeAt = h.view.string().indexOf(code);
            ASSERT_GE(codeAt, 0);
            EXPECT_EQ(h.view.textStorage().attribute(AttributeName::foregroundColor, codeAt).value<QColor>(), landed);
            EXPECT_EQ(h.againstFullPass(mode), std::vector<QString>{});
            EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
        }
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}
