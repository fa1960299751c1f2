#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "MarkdownSyntaxStylerTestAccess.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace zav;

namespace {

// Twelve blocks, so a region of a few of them is well under half the text.
QString longDocument()
{
    QString text = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis* and `code` here.\n\n").arg(i);
    text += QStringLiteral("Last line.\n");
    return text;
}

struct Edit {
    const char* name;
    qsizetype at;
    qsizetype removed;
    QString inserted;
    qsizetype caretAfter; // caret after the edit
    bool regionRestyle;   // expected to take the region path rather than a full pass
};

} // namespace

TEST(StylerEditPath, RegionRestylesMatchAFullPass)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    const QString base = longDocument();
    const qsizetype first = base.indexOf(QStringLiteral("Paragraph 0"));
    const qsizetype third = base.indexOf(QStringLiteral("Paragraph 3"));
    const qsizetype fourth = base.indexOf(QStringLiteral("Paragraph 4"));
    const Edit edits[] = {
        {"typing a letter", third + 4, 0, "x", third + 5, true},
        {"typing emphasis", third + 4, 0, "*y*", third + 7, true},
        {"joining two paragraphs", fourth - 2, 2, " ", fourth - 1, true},
        {"splitting a paragraph", third + 9, 0, "\n\n", third + 11, true},
        // In every case the caret leaves an emphasis paragraphs away: its markers hide too.
        {"typing a fence", third, 0, "```\n", third + 4, false},
        {"deleting most of the text", 9, base.size() - 30, "", 9, false},
    };
    for (const Edit& e : edits) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(base);
        MarkdownSyntaxStyler styler;
        view.setSelectedRange({first + 20, 0}); // inside the first paragraph's emphasis
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();
        const qint64 fallbacks = StyledDiff::unequalLengthFallbacks();

        view.textStorage().replaceCharacters({e.at, e.removed}, e.inserted);
        view.setSelectedRange({e.caretAfter, 0});
        styler.pendingEdit = PendingEdit{e.at, e.at + e.removed, e.at + e.inserted.size()};
        styler.pendingRevision = 2;
        styler.style(view, EditorMode::preview, false, std::nullopt, 2);

        EXPECT_EQ(styler.incrementalPasses(), e.regionRestyle ? 1 : 0) << e.name;
        EXPECT_EQ(styler.fullPasses(), e.regionRestyle ? 1 : 2) << e.name;
        EXPECT_EQ(styler.verifiedPasses(), e.regionRestyle ? 1 : 0) << e.name;
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << e.name;
        EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), fallbacks) << e.name;
        EXPECT_EQ(styler.lastStyledRevision(), 2) << e.name;
        EXPECT_FALSE(styler.pendingEdit) << e.name;
        EXPECT_FALSE(styler.isApplying()) << e.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

// Typing beside what real notes are full of restyles the edited blocks alone, as a full pass
// would style them: reference links resolved against the note's definitions (links made, unmade
// and kept by the key), HTML blocks that a blank line ends, and HTML comments closed nearby. Such
// a key once restyled the whole note.
TEST(StylerEditPath, KeysBesideReferenceLinksAndHTMLRestyleTheirRegion)
{
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    QString base = longDocument();
    base.insert(base.indexOf(QStringLiteral("Paragraph 5")),
        QStringLiteral("See [docs][Ref], [plain], [pla and ![logo][img] here.\n\n"));
    base.insert(base.indexOf(QStringLiteral("Paragraph 2")),
        QStringLiteral("<p align=\"center\">\n  <img src=\"logo.png\">\n</p>\n\nCentred above.\n\n"
                       "<!-- YAML\nadded: v1.0\n-->\n\nDocumented below.\n\n"));
    base += QStringLiteral("\n[ref]: https://example.org/docs \"Docs &amp; more\"\n[plain]: </a b>\n[img]: logo.png\n");
    const auto at = [&](const char* before) {
        return base.indexOf(QLatin1String(before)) + qsizetype(qstrlen(before));
    };
    const Edit edits[] = {
        {"typing in a reference link's text", at("See [do"), 0, "x", at("See [do") + 1, true},
        {"closing a shortcut reference", at("[pla ") - 1, 0, "in]", at("[pla ") + 2, true},
        {"breaking a label", at("[plain"), 0, "z", at("[plain") + 1, true},
        {"typing a full reference", at("[img] here."), 0, " [again][REF]", at("[img] here.") + 13, true},
        {"typing below an HTML block", at("Centred"), 0, "x", at("Centred") + 1, true},
        {"typing below a comment", at("Documented"), 0, "x", at("Documented") + 1, true},
    };
    for (const Edit& e : edits) {
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(base);
        MarkdownSyntaxStyler styler;
        view.setSelectedRange({e.at, 0});
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();

        view.textStorage().replaceCharacters({e.at, e.removed}, e.inserted);
        view.setSelectedRange({e.caretAfter, 0});
        styler.pendingEdit = PendingEdit{e.at, e.at + e.removed, e.at + e.inserted.size()};
        styler.pendingRevision = 2;
        styler.style(view, EditorMode::preview, false, std::nullopt, 2);

        EXPECT_EQ(styler.incrementalPasses(), 1) << e.name;
        EXPECT_EQ(styler.fullPasses(), 1) << e.name;
        EXPECT_EQ(styler.verifiedPasses(), 1) << e.name;
        EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements) << e.name;
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

// Short documents where restyling the edited block on its own once parsed differently from a
// full pass: a block of one "~" restyled from its own first line lost its prose range.
TEST(StylerEditPath, RegionRestylesOfShortDocumentsMatchAFullPass)
{
    struct Row {
        const char* name;
        QString text;
        qsizetype caret;
        qsizetype at;
        qsizetype removed;
        QString inserted;
    };
    const Row rows[] = {
        {"a space typed after a list item below a one-tilde paragraph",
         QStringLiteral("\n~\n- F\n\nsome words\n\nmore words here\n\nand a closing paragraph"), 6, 6, 0, QStringLiteral(" ")},
        {"blank lines deleted below a one-tilde paragraph", QStringLiteral("\n~\n\n\n\no\n>\n\nrba\n> b"), 3, 3, 2, {}},
    };
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    for (const Row& row : rows) {
        for (EditorMode mode : {EditorMode::preview, EditorMode::source}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(mode == EditorMode::source ? "source" : "preview");
            TextView view{std::make_unique<ZavTextStorage>()};
            view.setPlainText(row.text);
            MarkdownSyntaxStyler styler;
            styler.style(view, mode, false, std::nullopt, 1);
            view.setSelectedRange({row.caret, 0});
            styler.selectionDidChange(view, mode, 1);
            styler.style(view, mode, true, std::nullopt, 1);
            const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();

            view.textStorage().replaceCharacters({row.at, row.removed}, row.inserted);
            view.setSelectedRange({row.at + row.inserted.size(), 0});
            styler.pendingEdit = PendingEdit{row.at, row.at + row.removed, row.at + row.inserted.size()};
            styler.pendingRevision = 2;
            styler.style(view, mode, false, std::nullopt, 2);

            EXPECT_EQ(styler.incrementalPasses(), 1);
            EXPECT_EQ(styler.verifiedPasses(), 1);
            EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
        }
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

// A thematic break written as spaced dashes once made the structure check give up and answer
// "no match", so an edit below it that opens an HTML comment or adds a reference definition took
// the region path and left the rest of the text styled for the old structure.
TEST(StylerEditPath, SpacedDashRulesDoNotHideStructureChanges)
{
    struct Row {
        const char* name;
        QString below; // the text just below the rule, edited
        QString edited;
        QString inserted;
    };
    const Row rows[] = {
        {"an opened HTML comment", QStringLiteral("Alpha"), QStringLiteral("Alpha"), QStringLiteral("<!--")},
        {"a new reference definition", QStringLiteral("Alpha"), QStringLiteral("Alpha"),
         QStringLiteral("[r]: https://example.org")},
        {"a reference typed far above its definition", QStringLiteral("[r]: https://example.org"),
         QStringLiteral("and"), QStringLiteral("[r]")},
    };
    QString paragraphs;
    for (int i = 0; i < 6; ++i)
        paragraphs += QStringLiteral("Paragraph %1 with *emphasis* here.\n\n").arg(i);
    MarkdownSyntaxStyler::setVerificationEnabled(true);
    for (const int dashes : {24, 200}) {
        QString rule = QStringLiteral("- ").repeated(dashes);
        rule.chop(1);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(dashes);
            const QString text = QStringLiteral("See [r] and *this*.\n\n") + paragraphs + rule + QStringLiteral("\n\n")
                + row.below + QStringLiteral("\n\n") + paragraphs;
            TextView view{std::make_unique<ZavTextStorage>()};
            view.setPlainText(text);
            MarkdownSyntaxStyler styler;
            styler.style(view, EditorMode::preview, false, std::nullopt, 1);
            const qint64 disagreements = MarkdownSyntaxStyler::disagreementCount();

            const qsizetype at = text.indexOf(row.edited);
            view.textStorage().replaceCharacters({at, row.edited.size()}, row.inserted);
            view.setSelectedRange({at + row.inserted.size(), 0});
            styler.pendingEdit = PendingEdit{at, at + row.edited.size(), at + row.inserted.size()};
            styler.pendingRevision = 2;
            styler.style(view, EditorMode::preview, false, std::nullopt, 2);

            EXPECT_EQ(MarkdownSyntaxStyler::disagreementCount(), disagreements);
        }
    }
    MarkdownSyntaxStyler::setVerificationEnabled(false);
}

TEST(StylerEditPath, AStaleOrMissingRecordTakesTheFullPass)
{
    const QString base = longDocument();
    TextView view{std::make_unique<ZavTextStorage>()};
    view.setPlainText(base);
    MarkdownSyntaxStyler styler;
    styler.style(view, EditorMode::preview, false, std::nullopt, 1);
    view.textStorage().replaceCharacters({20, 0}, QStringLiteral("x"));
    styler.pendingEdit = PendingEdit{20, 20, 21};
    styler.pendingRevision = 5; // leads to another revision
    styler.style(view, EditorMode::preview, false, std::nullopt, 2);
    EXPECT_EQ(styler.incrementalPasses(), 0);
    EXPECT_EQ(styler.fullPasses(), 2);

    // A changed input (mode) never takes the edit path.
    view.textStorage().replaceCharacters({20, 0}, QStringLiteral("y"));
    styler.pendingEdit = PendingEdit{20, 20, 21};
    styler.pendingRevision = 3;
    styler.style(view, EditorMode::source, false, std::nullopt, 3);
    EXPECT_EQ(styler.incrementalPasses(), 0);
    EXPECT_EQ(styler.fullPasses(), 3);
}

TEST(StylerEditPath, ChangedRevealRanges)
{
    MarkdownSyntaxStyler styler;
    MarkdownSyntaxStylerTestAccess::syntaxElements(styler) = {SyntaxElement({10, 5}, {}), SyntaxElement({30, 4}, {}), SyntaxElement({50, 3}, {})};
    MarkdownSyntaxStylerTestAccess::lastCursorPosition(styler) = 12; // inside the first element
    // Edit inserting 2 units at 20; the caret moves to 31 (beside the second element).
    // First: revealed before, not after. Second: moved to 32, revealed for 31. Third: unchanged.
    EXPECT_EQ(styler.changedRevealRanges(20, 20, 22, 31), (std::vector<TextRange>{{10, 5}, {32, 4}}));
    // An element inside the replaced text is left to the region.
    EXPECT_EQ(styler.changedRevealRanges(8, 12, 8, 8), (std::vector<TextRange>{}));

    // A long element is found however far before the caret it starts, moved or not.
    MarkdownSyntaxStylerTestAccess::syntaxElements(styler) = {SyntaxElement({0, 200}, {}), SyntaxElement({150, 2}, {}),
        SyntaxElement({300, 4}, {}), SyntaxElement({400, 120}, {})};
    MarkdownSyntaxStylerTestAccess::lastCursorPosition(styler) = 250;
    EXPECT_EQ(styler.changedRevealRanges(0, 0, 0, 199), (std::vector<TextRange>{{0, 200}}));
    EXPECT_EQ(styler.changedRevealRanges(260, 262, 260, 516), (std::vector<TextRange>{{398, 120}}));
}

// A key typed in a long note compares the reveal state of the elements around the old and the
// new caret only, not of every element of the note.
TEST(StylerEditPath, AKeyLooksAtTheElementsAroundTheCaretOnly)
{
    QString text = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis*, `code` and [a link](https://x.org/%1).\n\n").arg(i);
    TextView view{std::make_unique<ZavTextStorage>()};
    view.setPlainText(text);
    MarkdownSyntaxStyler styler;
    styler.style(view, EditorMode::preview, false, std::nullopt, 1);
    for (int turns = 0; !styler.unstyled().empty() && turns < 1000; ++turns)
        ASSERT_TRUE(styler.catchUp(view, EditorMode::preview, 1, std::chrono::milliseconds(50)));
    ASSERT_GT(styler.syntaxElements().size(), 6000u);
    qsizetype at = text.indexOf(QStringLiteral("Paragraph 1000")) + 4;
    const auto type = [&](qint64 revision) {
        view.textStorage().replaceCharacters({at, 0}, QStringLiteral("y"));
        view.setSelectedRange({at + 1, 0});
        styler.pendingEdit = PendingEdit{at, at, at + 1};
        styler.pendingRevision = revision;
        styler.style(view, EditorMode::preview, false, std::nullopt, revision);
        ++at;
    };
    type(2); // the first comparison after a full pass learns the longest element
    const qint64 passes = styler.incrementalPasses();
    const qint64 visited = styler.revealElementsVisited();
    for (qint64 revision = 3; revision < 23; ++revision)
        type(revision);
    EXPECT_EQ(styler.incrementalPasses(), passes + 20);
    EXPECT_LE(styler.revealElementsVisited() - visited, 20 * 30);
}

// The styler compares each edit with the text it styled last. Holding a share of the storage's
// text for that made the storage copy the whole note on the next keystroke (a shared text cannot
// be edited in place); the styler reads it from the storage, with what the edits since replaced.
TEST(StylerEditPath, AStyledKeystrokeLeavesTheStoragesTextUnshared)
{
    QString code = QStringLiteral("Intro.\n\n```c\n");
    while (code.size() < 2600)
        code += QStringLiteral("int x = f(1);\n");
    code += QStringLiteral("```\n\nAfter.\n");
    struct KeystrokeRow {
        const char* name;
        QString text;
        qsizetype at;
        bool viewportFirst; // styled viewport first, catch-up still pending at the key
    };
    const KeystrokeRow rows[] = {
        {"a region restyle", longDocument(), longDocument().indexOf(QStringLiteral("Paragraph 3")) + 4, false},
        {"an edit in code", code, code.indexOf(QStringLiteral("int x")) + 4, false},
        {"a region restyle while catch-up is pending", longDocument(),
         longDocument().indexOf(QStringLiteral("Paragraph 3")) + 4, true},
    };
    for (const KeystrokeRow& row : rows) {
        SCOPED_TRACE(row.name);
        TextView view{std::make_unique<ZavTextStorage>()};
        view.setPlainText(row.text);
        MarkdownSyntaxStyler styler;
        if (row.viewportFirst)
            styler.viewportLimits = {100, 40, 40};
        styler.style(view, EditorMode::preview, false, std::nullopt, 1);
        ASSERT_EQ(styler.unstyled().empty(), !row.viewportFirst);
        const qint64 before = styler.incrementalPasses() + styler.codeEdits();

        view.textStorage().replaceCharacters({row.at, 0}, QStringLiteral("y"));
        view.setSelectedRange({row.at + 1, 0});
        styler.pendingEdit = PendingEdit{row.at, row.at, row.at + 1};
        styler.pendingRevision = 2;
        styler.style(view, EditorMode::preview, false, std::nullopt, 2);

        EXPECT_EQ(styler.incrementalPasses() + styler.codeEdits(), before + 1);
        EXPECT_EQ(styler.lastStyledText(), view.string());
        EXPECT_TRUE(view.textStorage().string().isDetached());
    }
}
