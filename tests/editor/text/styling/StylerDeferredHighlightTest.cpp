#include "VirtualCodeColours.h"
#include "support/FullPassAgreement.h"

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/ZavTextStorage.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/text/TextView.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;
using namespace std::chrono_literals;

namespace {

// Code the highlight cache cannot hold yet: every call gives lines no earlier test had.
QString unseenCode(qsizetype length)
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    QString code;
    for (int i = 0; code.size() < length; ++i)
        code += QStringLiteral("int v%1_%2 = f(%1);\n").arg(i).arg(tag);
    return code;
}

struct DeferredHarness {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FakeHighlighter highlighter{clock};
    MarkdownSyntaxStyler styler{std::make_unique<LiveCodeColours>(clock, highlighter.function())};
    TextView view{std::make_unique<ZavTextStorage>()};
    int landings = 0;

    DeferredHarness()
    {
        styler.defersHighlights = true;
        styler.onHighlightsLanded = [this] { ++landings; };
    }
    std::vector<QString> againstFullPass(EditorMode mode) const
    {
        return test::disagreementsWithAFullPass(styler, view, mode);
    }
};

} // namespace

// Highlighting long code the highlighter has not seen held up the pass that met it (seconds for
// a long listing). With deferral on, the pass leaves it uncoloured and asks the background
// highlighter; when the colours land, catch-up restyles the blocks holding it, and the result
// equals a full pass. Short code is highlighted at once, as before.
TEST(StylerDeferredHighlight, LongUnseenCodeIsColouredWhenItsHighlightLands)
{
    struct DeferredRow {
        const char* name;
        qsizetype codeLength;
        EditorMode mode;
        bool inList; // the fence inside a list item
        bool deferred;
    };
    const DeferredRow rows[] = {
        {"long code, preview", 3000, EditorMode::preview, false, true},
        {"long code, source", 3000, EditorMode::source, false, true},
        {"long code in a list item", 3000, EditorMode::preview, true, true},
        {"short code", 300, EditorMode::preview, false, false},
    };
    const QColor landed(10, 120, 30);
    for (const DeferredRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (!CodeHighlighter::sharedHighlighter())
            GTEST_SKIP() << "no code highlighter";
        DeferredHarness h;
        QString code = unseenCode(row.codeLength);
        QString text = QStringLiteral("# Title\n\nIntro *words*.\n\n");
        if (row.inList) {
            QString indented;
            for (const QString& line : code.split(u'\n', Qt::SkipEmptyParts))
                indented += QStringLiteral("  ") + line + u'\n';
            text += QStringLiteral("- item\n\n  ```c\n") + indented + QStringLiteral("  ```\n\n");
        } else {
            text += QStringLiteral("```c\n") + code + QStringLiteral("```\n\n");
        }
        text += QStringLiteral("After the code.\n");
        const qsizetype inCode = text.indexOf(QStringLiteral("int v3_"));
        h.view.setPlainText(text);
        h.view.setSelectedRange({0, 0});
        h.styler.style(h.view, row.mode, false, std::nullopt, 1);

        if (!row.deferred) {
            EXPECT_TRUE(h.highlighter.requests.empty());
            EXPECT_EQ(h.againstFullPass(row.mode), std::vector<QString>{});
            continue;
        }
        ASSERT_EQ(h.highlighter.requests.size(), 1u);
        EXPECT_EQ(h.highlighter.requests[0].language, QStringLiteral("c"));
        EXPECT_TRUE(h.styler.unstyled().empty());
        // A second pass before the answer asks nothing again.
        h.styler.style(h.view, row.mode, true, std::nullopt, 1);
        EXPECT_EQ(h.highlighter.requests.size(), 1u);

        h.highlighter.answerColoured(0, landed);
        EXPECT_EQ(h.landings, 1);
        ASSERT_FALSE(h.styler.unstyled().empty());
        int turns = 0;
        while (!h.styler.unstyled().empty() && turns++ < 100)
            ASSERT_TRUE(h.styler.catchUp(h.view, row.mode, 1, 8ms));
        EXPECT_TRUE(h.styler.unstyled().empty());
        EXPECT_EQ(h.view.textStorage().attribute(AttributeName::foregroundColor, inCode).value<QColor>(), landed);
        EXPECT_EQ(h.againstFullPass(row.mode), std::vector<QString>{});
    }
}

// A highlight that fails leaves the code uncoloured and nothing pending; one that lands after
// the styler is gone does nothing.
TEST(StylerDeferredHighlight, AFailedOrLateHighlightChangesNothing)
{
    if (!CodeHighlighter::sharedHighlighter())
        GTEST_SKIP() << "no code highlighter";
    const QString text = QStringLiteral("```c\n") + unseenCode(2500) + QStringLiteral("```\n");
    {
        DeferredHarness h;
        h.view.setPlainText(text);
        h.styler.style(h.view, EditorMode::preview, false, std::nullopt, 1);
        ASSERT_EQ(h.highlighter.requests.size(), 1u);
        h.highlighter.answerNothing(0);
        EXPECT_EQ(h.landings, 0);
        EXPECT_TRUE(h.styler.unstyled().empty());
    }
    auto clock = std::make_shared<VirtualClock>();
    FakeHighlighter highlighter{clock};
    {
        TextView view{std::make_unique<ZavTextStorage>()};
        MarkdownSyntaxStyler styler{std::make_unique<LiveCodeColours>(clock, highlighter.function())};
        styler.defersHighlights = true;
        view.setPlainText(text + u'x');
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        ASSERT_EQ(highlighter.requests.size(), 1u);
    }
    highlighter.answerColoured(0, Qt::red); // the styler is gone: nothing runs
}
