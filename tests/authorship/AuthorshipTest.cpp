/*
 * Checks the bookkeeping of who wrote which part of a text: cleaning up run lists, moving runs
 * through edits, looking up an author and reading the current author's name. Runs are half-open
 * ranges in UTF-16 units, and text without a run belongs to the owner. The edit cases share a
 * helper that changes the string first and then reports the change to apply(), which takes the old
 * piece, the new length and the text as it stands afterwards.
 */
#include "authorship/Authorship.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

const Author ai{Author::Kind::ai, QString("Writer"), std::nullopt};
const Author human{Author::Kind::human, QString("Ann"), std::nullopt};
const Author reference{Author::Kind::reference, std::nullopt, std::nullopt};

AuthorRun run(std::int64_t location, std::int64_t length, const Author& author) { return {{location, length}, author}; }

// Replaces [location, location + oldLength) of `text` with `replacement` and applies the edit.
void edit(Authorship& authorship, QString& text, qsizetype location, qsizetype oldLength, const QString& replacement,
          const Authorship::Attribution& attribution)
{
    // Copied before the replacement, since apply() needs the removed characters while `text`
    // already holds the new ones.
    const QString old = text.mid(location, oldLength);
    text.replace(location, oldLength, replacement);
    authorship.apply(location, old, replacement.size(), text, attribution);
}

TEST(Authorship, normalise)
{
    // The runs cover 0..5 and 3..8; the earlier one wins and the later one is cut to 5..8, which
    // is {5, 3}.
    EXPECT_EQ(Authorship::normalise({run(0, 5, ai), run(3, 5, human)}), (std::vector{run(0, 5, ai), run(5, 3, human)}));
    EXPECT_EQ(Authorship::normalise({run(0, 5, ai), run(5, 2, ai)}), (std::vector{run(0, 7, ai)}));
    // The empty run and the one starting at -1 are dropped, and the two left over are sorted by
    // location.
    EXPECT_EQ(Authorship::normalise({run(4, 0, ai), run(-1, 3, ai), run(9, 1, ai), run(2, 2, human)}),
              (std::vector{run(2, 2, human), run(9, 1, ai)}));
    EXPECT_EQ(Authorship::normalise({run(0, 10, ai), run(2, 3, human)}), (std::vector{run(0, 10, ai)}));
    // Authors differ by name presence: an empty name is not an absent one.
    const Author unnamed{Author::Kind::ai, std::nullopt, std::nullopt};
    const Author emptyName{Author::Kind::ai, QString(""), std::nullopt};
    EXPECT_EQ(Authorship::normalise({run(0, 2, unnamed), run(2, 2, emptyName)}).size(), 2u);
}

// location and oldLength refer to `text` before the edit, the expected runs to the text after it.
struct EditCase {
    const char* name;
    QString text;
    std::vector<AuthorRun> runs;
    qsizetype location;
    qsizetype oldLength;
    QString replacement;
    Authorship::Attribution attribution;
    std::vector<AuthorRun> expected;
};

TEST(Authorship, applyEdits)
{
    // Typing as the owner takes over the whole AI word it touches: x at 2 makes "goxod day", units
    // 0..5 lose their author and {5, 4} stays for " day". Replacing "good" with "bad" changes only
    // what precedes the shared d, so {2, 5} stays for "d day".
    const Authorship::Attribution owner = Authorship::Owner{};
    // Wrapping finds the old word inside the replacement: "good" moves from 2 to 4 and keeps its
    // author, while the stars on both sides get none.
    const Authorship::Attribution inherit = Authorship::Inherit{};
    // The emoji in the last case are D83D DE00 and D83D DE01. Comparing unit by unit would find
    // only the second half changed and split the pair between two authors; the expected {1, 2}
    // covers both halves.
    const EditCase cases[] = {
        {"equal texts change nothing", "good day", {run(0, 8, ai)}, 0, 4, "good", owner, {run(0, 8, ai)}},
        {"owner typing inside an AI word takes the word", "good day", {run(0, 8, ai)}, 2, 0, "x", owner, {run(5, 4, ai)}},
        {"owner typing after an AI word takes it", "good day", {run(0, 8, ai)}, 4, 0, "s", owner, {run(5, 4, ai)}},
        {"owner typing a space after an AI word", "good day", {run(0, 8, ai)}, 4, 0, " ", owner,
         {run(0, 4, ai), run(5, 4, ai)}},
        {"owner typing before an AI word after a space", "good day", {run(0, 8, ai)}, 5, 0, "x", owner,
         {run(0, 5, ai), run(6, 3, ai)}},
        {"owner replacing keeps the common suffix", "good day", {run(0, 8, ai)}, 0, 4, "bad", owner, {run(2, 5, ai)}},
        {"owner deleting inside an AI word", "good day", {run(0, 8, ai)}, 1, 2, "", owner, {run(2, 4, ai)}},
        {"owner deleting the space joins AI words", "good day", {run(0, 8, ai)}, 4, 1, "", owner, {run(0, 7, ai)}},
        {"human runs are never taken over", "good day", {run(0, 8, human)}, 2, 0, "x", owner,
         {run(0, 2, human), run(3, 6, human)}},
        {"inherit wrapping keeps the word", "a good day", {run(2, 4, ai)}, 2, 4, "**good**", inherit, {run(4, 4, ai)}},
        {"inherit unwrapping keeps the word", "a **good** day", {run(0, 2, reference), run(4, 4, ai)}, 2, 8, "good",
         inherit, {run(0, 2, reference), run(2, 4, ai)}},
        {"inherit at location 0 takes the next author", "day", {run(0, 3, ai)}, 0, 0, "x", inherit, {run(0, 4, ai)}},
        {"author run merges with a touching equal run", "good", {run(0, 4, ai)}, 4, 0, "er", Authorship::Attribution(ai),
         {run(0, 6, ai)}},
        {"deletion inside a run shortens it", "abcdef", {run(0, 6, human)}, 2, 2, "", owner, {run(0, 4, human)}},
        {"deletion of a whole run removes it", "ab cd", {run(3, 2, reference)}, 2, 3, "", owner, {}},
        {"surrogate pairs sharing a high half change as a whole", "x\U0001F600y", {run(1, 2, ai)}, 1, 2,
         QString::fromUtf16(u"\U0001F601"), Authorship::Attribution(reference), {run(1, 2, reference)}},
    };
    for (const auto& c : cases) {
        Authorship authorship(c.runs);
        QString text = c.text;
        edit(authorship, text, c.location, c.oldLength, c.replacement, c.attribution);
        EXPECT_EQ(authorship.runs(), c.expected) << c.name;
    }
}

TEST(Authorship, authorAtAndWordCharacters)
{
    const Authorship authorship({run(2, 3, ai), run(7, 1, human)});
    // {2, 3} covers units 2, 3 and 4, so 1 and 5 have no author.
    EXPECT_EQ(authorship.author(1), std::nullopt);
    EXPECT_EQ(authorship.author(2), ai);
    EXPECT_EQ(authorship.author(4), ai);
    EXPECT_EQ(authorship.author(5), std::nullopt);
    EXPECT_EQ(authorship.author(7), human);
    const QString text = QString::fromUtf16(u"a1\u00e9\u0301 _\U0001F600");
    // Units 0 to 3 are a, 1, é and a combining accent, which counts as part of a word; the space,
    // the underscore and the two halves of the emoji do not.
    const std::vector<bool> expected{true, true, true, true, false, false, false, false};
    for (qsizetype i = 0; i < 8; ++i)
        EXPECT_EQ(Authorship::isWordCharacter(text, i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_FALSE(Authorship::isWordCharacter(text, -1));
    EXPECT_TRUE(Authorship::empty().runs().empty());
}

TEST(Author, sigilsAndCurrent)
{
    EXPECT_EQ(Author::kindFromSigil(u'@'), Author::Kind::human);
    EXPECT_EQ(Author::kindFromSigil(u'&'), Author::Kind::ai);
    EXPECT_EQ(Author::kindFromSigil(u'*'), Author::Kind::reference);
    EXPECT_EQ(Author::kindFromSigil(u'#'), std::nullopt);

    UserDefaults::standard().setValue(QStringLiteral("authorName"), QStringLiteral("  Ann Lee \n"));
    EXPECT_EQ(Author::current(), (Author{Author::Kind::human, QString("Ann Lee"), std::nullopt}));
    UserDefaults::standard().setValue(QStringLiteral("authorName"), QStringLiteral("   "));
    const Author fallback = Author::current();
    EXPECT_EQ(fallback.kind, Author::Kind::human);
    // A name of blanks counts as not set, so the spaces must not come back as the name.
    EXPECT_NE(fallback.name, std::optional<QString>(QString("   ")));
    EXPECT_FALSE(fallback.identifier.has_value());
    // The standard defaults are shared, so a value left here could reach other tests.
    UserDefaults::standard().remove(QStringLiteral("authorName"));
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// Ranges that do not fit the text must never be read: the call changes nothing.
TEST(Authorship, applyWithRangesOutsideTheTextChangesNothing)
{
    const Author writer{Author::Kind::ai, std::nullopt, std::nullopt};
    const Authorship before(std::vector<AuthorRun>{{{0, 4}, writer}});
    const QString text = "good day";
    // The text has 8 units. Locations -1 and 9 lie outside it, 5 + 4 = 9 and 2 + 100 = 102 reach
    // past its end, and -1 is no valid length.
    struct Case {
        std::int64_t location;
        std::int64_t newLength;
    } cases[] = {{-1, 1}, {9, 0}, {5, 4}, {0, -1}, {2, 100}};
    for (const Case& c : cases) {
        Authorship authorship = before;
        EXPECT_FALSE(authorship.apply(c.location, u"x", c.newLength, text, writer));
        EXPECT_EQ(authorship, before) << c.location << "," << c.newLength;
    }
}

} // namespace
} // namespace zav
