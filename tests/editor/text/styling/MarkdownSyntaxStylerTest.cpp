/*
 * Checks when the Markdown styler restyles a view's text storage and what state a pass leaves
 * behind. A fixture joins one view, one styler and an observer that counts storage edits: a test
 * calls style on the view, and whatever that writes into the storage comes back through the
 * observer. The pass counter tells whether a call did a full pass, the edit counter whether it
 * touched the storage. A call is judged against what earlier styling recorded, so several tests
 * run a first pass as a baseline and then change one input.
 */
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "MarkdownSyntaxStylerTestAccess.h"
#include "editor/text/styling/StyledDiff.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace zav;

namespace {

const QString document = QStringLiteral("# Title\n\nSome *emphasis* here.\n\n```js\nlet x = 1;\n```\n\n- one\n- two\n");

// A view over the editor's storage with every processed storage edit counted.
struct Fixture {
    TextView view{std::make_unique<ZavTextStorage>()};
    MarkdownSyntaxStyler styler;
    int storageEdits = 0;
    // Declared last and so destroyed first, while the counter and the view used by its callback
    // still exist.
    ObserverHandle handle;

    explicit Fixture(const QString& text = document)
    {
        view.setPlainText(text);
        // Registered after the text is set, so loading is not counted. The callback captures this,
        // so the fixture must stay where it was built.
        handle = view.textStorage().observeEdits([this](const TextStorageEdit&) { ++storageEdits; });
    }
    void type(qsizetype at, const QString& inserted)
    {
        // Goes straight to the storage, without telling the styler or advancing a revision; the
        // edit itself is counted too.
        view.textStorage().replaceCharacters({at, 0}, inserted);
    }
};

} // namespace

TEST(MarkdownSyntaxStyler, FullPassStylesTheStorageAndFillsTheTables)
{
    Fixture f;
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    EXPECT_EQ(f.styler.fullPasses(), 1);
    EXPECT_EQ(f.styler.lastStyledText(), document);
    EXPECT_EQ(f.styler.lastStyledRevision(), 1);
    EXPECT_EQ(f.styler.headings().size(), 1u);
    // Heading, paragraph, fenced code and list: the two list items share one block.
    EXPECT_EQ(f.styler.context().blocks.size(), 4u);
    EXPECT_TRUE(f.styler.tracksEdits());
    EXPECT_FALSE(f.styler.isApplying());
    EXPECT_EQ(f.view.typingAttributes(), f.styler.baseAttributes());

    // The storage now holds what a full pass over the text gives, so a second styler of the
    // same inputs writes nothing into it.
    const int before = f.storageEdits;
    MarkdownSyntaxStyler second;
    MarkdownSyntaxStylerTestAccess::lastTheme(second) = second.theme; // same theme: no forced rewrite
    second.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    EXPECT_EQ(f.storageEdits, before);
}

TEST(MarkdownSyntaxStyler, ChangeDetection)
{
    // revision given × text equal × revision equal: whether a second call restyles.
    struct Case {
        const char* name;
        bool withRevision;
        bool textEqual;
        bool revisionEqual;
        bool restyles;
    } cases[] = {
        {"no revision, same text", false, true, true, false},
        {"no revision, text edited", false, false, true, true},
        {"revision, same text, same revision", true, true, true, false},
        {"revision, same text, new revision", true, true, false, true},
        // The caller's revision is trusted over the text.
        {"revision, text edited, same revision", true, false, true, false},
        {"revision, text edited, new revision", true, false, false, true},
    };
    // A fresh fixture for each row starts the pass count at 0, so 1 means the second call was
    // skipped and 2 that it restyled.
    for (const Case& c : cases) {
        Fixture f;
        const auto first = c.withRevision ? std::optional<qint64>(1) : std::nullopt;
        f.styler.style(f.view, EditorMode::preview, false, std::nullopt, first);
        // Offset 12 lies inside "Some", which becomes "Somxe"; the blocks keep their kinds and
        // only the text differs.
        if (!c.textEqual)
            f.type(12, QStringLiteral("x"));
        // Without a revision both calls pass nullopt, so revisionEqual has no effect in those
        // rows.
        const auto second = c.withRevision ? std::optional<qint64>(c.revisionEqual ? 1 : 2) : std::nullopt;
        // Read after the typed edit, which would otherwise be taken for a write by the styler.
        const int editsBefore = f.storageEdits;
        f.styler.style(f.view, EditorMode::preview, false, std::nullopt, second);
        EXPECT_EQ(f.styler.fullPasses(), c.restyles ? 2 : 1) << c.name;
        if (!c.restyles) {
            EXPECT_EQ(f.storageEdits, editsBefore) << c.name << ": an unchanged call touched the storage";
        }
    }
}

TEST(MarkdownSyntaxStyler, InputsModeThemeAndForce)
{
    Fixture f;
    // Text and revision stay the same from here on, so each rise in the pass count comes from the
    // input changed just before the call.
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);

    f.styler.codeOptions.lineNumbers = !f.styler.codeOptions.lineNumbers; // code options alone restyle
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    EXPECT_EQ(f.styler.fullPasses(), 2);

    f.styler.style(f.view, EditorMode::source, false, std::nullopt, 1); // mode
    EXPECT_EQ(f.styler.fullPasses(), 3);

    f.styler.wikiTargets.insert(QStringLiteral("Note")); // wiki targets
    f.styler.style(f.view, EditorMode::source, false, std::nullopt, 1);
    EXPECT_EQ(f.styler.fullPasses(), 4);

    // A theme change alone waits for force; with force every run is rewritten.
    f.styler.theme.baseFontSize += 2;
    f.styler.style(f.view, EditorMode::source, false, std::nullopt, 1);
    EXPECT_EQ(f.styler.fullPasses(), 4);
    f.styler.style(f.view, EditorMode::source, true, std::nullopt, 1);
    EXPECT_EQ(f.styler.fullPasses(), 5);
    EXPECT_EQ(f.view.typingAttributes().font->pointSizeF(), f.styler.theme.baseFontSize);
}

TEST(MarkdownSyntaxStyler, MarkedTextDefersAndTheNextCallRestyles)
{
    Fixture f;
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    f.view.setSelectedRange({5, 0});
    f.view.setMarkedText(QStringLiteral("a"), {1, 0}, {5, 0});
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 2);
    EXPECT_TRUE(f.styler.deferredForComposition());
    EXPECT_EQ(f.styler.fullPasses(), 1);
    // Revision 2 must not be recorded by a deferred call, or a later call with 2 would look up to
    // date though its text was never styled.
    EXPECT_EQ(f.styler.lastStyledRevision(), 1);
    f.view.unmarkText();
    // Same revision as the last styling, yet the deferred call restyles.
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    EXPECT_FALSE(f.styler.deferredForComposition());
    EXPECT_EQ(f.styler.fullPasses(), 2);
}

TEST(MarkdownSyntaxStyler, EmptyTextAndReentrancy)
{
    // The braces matter: with QString() this line would declare a function instead of a fixture.
    Fixture f(QString{});
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1);
    // Empty text still counts as a full pass; it just leaves the tables empty.
    EXPECT_EQ(f.styler.fullPasses(), 1);
    EXPECT_TRUE(f.styler.context().blocks.empty());
    EXPECT_TRUE(f.styler.headings().empty());
    EXPECT_TRUE(f.styler.paragraphRanges().empty());

    // A storage callback during the write calls back into the styler: dropped, not nested.
    Fixture g;
    int nestedCalls = 0;
    auto nested = g.view.textStorage().observeEdits([&](const TextStorageEdit&) {
        ++nestedCalls;
        EXPECT_TRUE(g.styler.isApplying());
        // Mode, force and revision all differ from the outer call, so a nested pass that did run
        // would show up as a second pass or as revision 7.
        g.styler.style(g.view, EditorMode::source, true, std::nullopt, 7);
    });
    g.styler.style(g.view, EditorMode::preview, false, std::nullopt, 1);
    // Without this the test could pass with the observer never having run.
    EXPECT_GT(nestedCalls, 0);
    EXPECT_EQ(g.styler.fullPasses(), 1);
    EXPECT_EQ(g.styler.lastStyledRevision(), 1);
    EXPECT_FALSE(g.styler.isApplying());
}

TEST(MarkdownSyntaxStyler, AnExceptionDoesNotLockStyling)
{
    Fixture f;
    bool fail = true;
    auto thrower = f.view.textStorage().observeEdits([&](const TextStorageEdit&) {
        if (fail)
            throw std::runtime_error("observer failed");
    });
    EXPECT_THROW(f.styler.style(f.view, EditorMode::preview, false, std::nullopt, 1), std::runtime_error);
    // The flag has to be cleared while the exception unwinds; left set, it would make every later
    // call look nested and be dropped.
    EXPECT_FALSE(f.styler.isApplying());
    fail = false;
    // Forced, so the retry does not depend on what the aborted pass had already recorded for
    // revision 1.
    f.styler.style(f.view, EditorMode::preview, true, std::nullopt, 1);
    // The aborted pass counts as well: 1 for the one that threw, 2 after the retry.
    EXPECT_EQ(f.styler.fullPasses(), 2);
}

TEST(MarkdownSyntaxStyler, StylingPathsNeverTakeTheUnequalLengthFallback)
{
    // The counter is static and shared with other tests in the process, so it is compared with its
    // starting value and not with zero.
    const qint64 before = StyledDiff::unequalLengthFallbacks();
    Fixture f;
    qint64 revision = 1;
    f.styler.style(f.view, EditorMode::preview, false, std::nullopt, revision);
    // All three go in at offset 10, after the "S" of "Some": a letter, then a paragraph break that
    // splits the block, then bold markup, giving "S**b**", a blank line and "xome".
    for (const QString& typed : {QStringLiteral("x"), QStringLiteral("\n\n"), QStringLiteral("**b**")}) {
        f.type(10, typed);
        // Revisions 2, 3 and 4 make each call see a change.
        f.styler.style(f.view, EditorMode::preview, false, std::nullopt, ++revision);
    }
    f.styler.style(f.view, EditorMode::source, true, std::nullopt, revision);
    EXPECT_EQ(StyledDiff::unequalLengthFallbacks(), before);
}
