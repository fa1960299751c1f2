#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"
#include "support/FullPassAgreement.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>

using namespace zav;
using namespace std::chrono_literals;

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

namespace {

// An editing session replayed as the editor runs it: a note, its caret and mode, the viewport
// limits, how many catch-up turns run between the steps, and the steps (each one replacement).
struct Session {
    QString text;
    qsizetype caret = 0;
    EditorMode mode = EditorMode::preview;
    MarkdownSyntaxStyler::ViewportLimits limits;
    int catchUpTurns = 0;
    struct Step {
        qsizetype at = 0;
        qsizetype removed = 0;
        QString inserted;
    };
    std::vector<Step> steps;
};

// A session recorded as JSON in the test data: text, caret, mode, viewport (threshold, minimum,
// chunk), catchUpTurns and steps (at, removed, inserted).
std::optional<Session> recordedSession(const QString& name)
{
    QFile file(test::sourcePath(QStringLiteral("tests/markdown/styler/sessions/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray viewport = json.value(u"viewport").toArray();
    if (viewport.size() != 3)
        return std::nullopt;
    Session session;
    session.text = json.value(u"text").toString();
    session.caret = json.value(u"caret").toInteger();
    session.mode = json.value(u"mode").toString() == u"source" ? EditorMode::source : EditorMode::preview;
    session.limits = {viewport[0].toInteger(), viewport[1].toInteger(), viewport[2].toInteger()};
    session.catchUpTurns = json.value(u"catchUpTurns").toInt();
    for (const QJsonValue& value : json.value(u"steps").toArray()) {
        const QJsonObject step = value.toObject();
        session.steps.push_back(
            {step.value(u"at").toInteger(), step.value(u"removed").toInteger(), step.value(u"inserted").toString()});
    }
    return session;
}

// The same shape at the editor's own limits: a lone fence line opens code that runs to the end
// of a note over the viewport threshold; a backspace joins it to a line with a backtick, which
// ends the fence, and the indented lines of code (hanging indents) become lines of HTML comments
// (no paragraph style).
Session fenceEndedOverALongNote()
{
    Session session;
    session.text = QStringLiteral("```\nx`y\n\n");
    for (int i = 0; session.text.size() < MarkdownSyntaxStyler::ViewportLimits{}.threshold; ++i)
        session.text += QStringLiteral("<!--\n                 comment line %1 that goes on a little.\n-->\n\n").arg(i);
    session.caret = 4;
    session.catchUpTurns = 2;
    session.steps = {{3, 1, {}}};
    return session;
}

} // namespace

// Sessions that once left styling a full pass would not, replayed with verification off, as in
// the editor: a few catch-up turns between the steps (on a clock that moves a little at every
// reading, so each turn styles the same pieces on every machine), and the comparison with a full
// pass once catch-up has finished.
TEST(StylerDifferential, SessionsAgreeWithAFullPassOnceCaughtUp)
{
    struct Row {
        const char* name;
        std::optional<Session> session;
    };
    const Row rows[] = {
        // A backspace joins a lone fence line to the next line while catch-up is under way, in a
        // note one unit over the (scaled-down) viewport threshold.
        {"viewport-threshold-backspace.json", recordedSession(QStringLiteral("viewport-threshold-backspace.json"))},
        {"a fence ended over a long note", fenceEndedOverALongNote()},
    };
    MarkdownSyntaxStyler::setVerificationEnabled(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.session);
        const Session& session = *row.session;
        TextView view{std::make_unique<ZavTextStorage>()};
        MarkdownSyntaxStyler styler;
        styler.viewportLimits = session.limits;
        std::chrono::nanoseconds now{0};
        styler.clock = [&now] { return now += 100us; };
        view.setPlainText(session.text);
        view.setSelectedRange({session.caret, 0});
        qint64 revision = 1;
        styler.style(view, session.mode, false, std::nullopt, revision);
        for (const Session::Step& step : session.steps) {
            for (int turn = 0; turn < session.catchUpTurns; ++turn)
                styler.catchUp(view, session.mode, revision, 8ms);
            view.textStorage().replaceCharacters({step.at, step.removed}, step.inserted);
            view.setSelectedRange({step.at + step.inserted.size(), 0});
            styler.pendingEdit = PendingEdit{step.at, step.at + step.removed, step.at + step.inserted.size()};
            styler.pendingRevision = ++revision;
            styler.style(view, session.mode, false, std::nullopt, revision);
        }
        for (int turn = 0; turn < 1000 && !styler.unstyled().empty(); ++turn)
            ASSERT_TRUE(styler.catchUp(view, session.mode, revision, 8ms));
        ASSERT_TRUE(styler.unstyled().empty());
        const std::vector<QString> labels = test::disagreementsWithAFullPass(styler, view, session.mode);
        EXPECT_TRUE(labels.empty()) << QStringList(labels.begin(), labels.end()).join(u", ").toStdString();
    }
}
