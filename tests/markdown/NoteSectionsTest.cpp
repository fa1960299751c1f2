/*
 * Checks which part of a note an anchor selects: the whole text without an anchor, a heading's
 * section, or the block that carries an id. One table drives the test, each row passing a text and
 * an anchor to NoteSections::section and naming itself in a failure. An anchor that matches
 * nothing gives std::nullopt, not an empty string.
 */
#include "markdown/NoteSections.h"
#include "support/QtPrinters.h"

#include <ostream>

#include <gtest/gtest.h>

using namespace zav;

TEST(NoteSections, CutsTheSectionAnAnchorNames)
{
    const QString outline = QStringLiteral("# A\n## B\ntext b\n### C\ntext c\n## D\ntext d\n");
    const QString blocks = QStringLiteral("intro\n\nfirst line\nsecond line ^p1\nafter\n");
    // A section ends before the next heading of the same or a higher level, so "B" keeps "### C"
    // and stops at "## D". It starts at the heading itself, which is why the quoted one loses its
    // first "> " but keeps the later one. A block ends before the space and caret of its id, and
    // "after" is left out.
    const struct {
        const char* name;
        QString text;
        WikiLink::Anchor anchor;
        std::optional<QString> section;
    } cases[] = {
        {"no anchor", outline, WikiLink::Anchor::none(), outline},
        {"heading with deeper ones", outline, WikiLink::Anchor::heading(QStringLiteral("B")),
            QStringLiteral("## B\ntext b\n### C\ntext c\n")},
        {"last heading runs to the end", outline, WikiLink::Anchor::heading(QStringLiteral("D")),
            QStringLiteral("## D\ntext d\n")},
        {"slugs match", QStringLiteral("## My Title\nx"), WikiLink::Anchor::heading(QStringLiteral("My Title!")),
            QStringLiteral("## My Title\nx")},
        {"missing heading", outline, WikiLink::Anchor::heading(QStringLiteral("Z")), std::nullopt},
        {"heading in front matter is none", QStringLiteral("---\n# Fake\n---\ntext\n"),
            WikiLink::Anchor::heading(QStringLiteral("Fake")), std::nullopt},
        {"heading inside a quote counts", QStringLiteral("> # Q\n> x\n\nafter"), WikiLink::Anchor::heading(QStringLiteral("q")),
            QStringLiteral("# Q\n> x\n\nafter")},
        {"heading text without its inline HTML and code marks", QStringLiteral("## Intro <em>x</em> `code`\ntext\n"),
            WikiLink::Anchor::heading(QStringLiteral("Intro x code")), QStringLiteral("## Intro <em>x</em> `code`\ntext\n")},
        {"block", blocks, WikiLink::Anchor::block(QStringLiteral("p1")), QStringLiteral("first line\nsecond line")},
        {"block id is case-sensitive", blocks, WikiLink::Anchor::block(QStringLiteral("P1")), std::nullopt},
        {"block at the start", QStringLiteral("only ^b"), WikiLink::Anchor::block(QStringLiteral("b")), QStringLiteral("only")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteSections::section(c.text, c.anchor), c.section) << c.name;
}
