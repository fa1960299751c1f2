/*
 * Checks that wiki references in Markdown turn into plain Markdown: a link becomes an ordinary
 * link, an embed alone on its line is replaced by the text it names, and a reference that does not
 * resolve shrinks to its label. The notes lie in a temporary folder behind a vault, which turns a
 * target into a file URL. The flatten helper hands that lookup over twice, once for finding notes
 * to embed and once for writing link addresses. Further tests cover the limits on size, links
 * leading out of the folder and the number of parses.
 */
#include "preview/WikiLinkFlattening.h"

#include "PreviewTestSupport.h"
#include "preview/QuickLookVault.h"
#include "shared/PerfSignposter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::WikiLinkFlattening;

namespace {

// Notes for the cases below: Other has sections, a block marker and references of its own, Signed
// ends in an annotation block, Latin holds a byte that is not valid UTF-8, and Folder.md is a
// directory with a note's name.
struct Folder {
    QTemporaryDir dir;
    Folder()
    {
        test::writeNote(dir.path(), QStringLiteral("Other.md"),
            "# Other\nIntro [[Third]] and ![[Third]]\n\n## Part\nPart text\n\nA line ^blk\n\n# Next\n");
        test::writeNote(dir.path(), QStringLiteral("Third.md"), "third body");
        test::writeNote(dir.path(), QStringLiteral("Signed.md"), "signed body\n---\n@ Ann: 0,6\n...\n");
        test::writeNote(dir.path(), QStringLiteral("Latin.md"), "caf\xE9");
        QDir(dir.path()).mkdir(QStringLiteral("Folder.md"));
    }
    QuickLookVault vault() const { return QuickLookVault(QUrl::fromLocalFile(dir.path())); }
};

// Addresses come out as URL(Other.md), with the file name alone, so the expected texts do not
// depend on where the temporary folder is. A target the vault does not resolve has no address
// either and ends up as its label.
QString flatten(const Folder& folder, const QString& text)
{
    const QuickLookVault vault = folder.vault();
    return flattenWikiLinks(
        text, [&](const QString& target) { return vault.resolve(target); },
        [&](const QString& target) -> std::optional<QString> {
            const auto url = vault.resolve(target);
            if (!url)
                return std::nullopt;
            return QStringLiteral("URL(") + url->fileName() + QLatin1Char(')');
        });
}

} // namespace

TEST(WikiLinkFlattening, RewritesReferences)
{
    const Folder folder;
    // The text around an embed stays: the line "  ![[Third]]  " becomes "  third body  ". A
    // heading section runs up to the next heading of its level or above and keeps the ^blk marker
    // as text, while the block section "A line" comes without it.
    const struct {
        const char* name;
        const char* text;
        const char* flattened;
    } cases[] = {
        {"no references", "plain [text] ![x](y)", "plain [text] ![x](y)"},
        {"link with alias", "see [[Other|the other]].", "see [the other](URL(Other.md))."},
        {"anchor is not carried", "see [[Other#Part]]", "see [Other](URL(Other.md))"},
        {"missing note is its label", "see [[Nowhere#Top|alias]] and [[#Local]]", "see alias and Local"},
        {"embed inside a sentence is a link", "a ![[Third]] b", "a [Third](URL(Third.md)) b"},
        {"embed alone expands", "before\n  ![[Third]]  \nafter", "before\n  third body  \nafter"},
        {"heading section", "![[Other#Part]]", "## Part\nPart text\n\nA line ^blk\n\n"},
        {"block section", "![[Other#^blk]]", "A line"},
        {"missing section becomes a link", "![[Other#Nope]]", "[Other](URL(Other.md))"},
        {"inner references become display text",
         "![[Other#Other]]", "# Other\nIntro Third and Third\n\n## Part\nPart text\n\nA line ^blk\n\n"},
        {"annotation block of the embedded note is dropped", "![[Signed]]", "signed body"},
        {"non-utf-8 note is linked", "![[Latin]]", "[Latin](URL(Latin.md))"},
        {"folder is not read", "![[Folder]]", "[Folder](URL(Folder.md))"},
        {"code is left alone", "`[[Other]]`\n```\n[[Other]]\n```\n[[Other]]",
         "`[[Other]]`\n```\n[[Other]]\n```\n[Other](URL(Other.md))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatten(folder, QString::fromUtf8(c.text)), QString::fromUtf8(c.flattened)) << c.name;
}

TEST(WikiLinkFlattening, EmbeddedNotesStopAtTheByteLimit)
{
    QTemporaryDir dir;
    const QString path = test::writeNote(dir.path(), QStringLiteral("Big.md"), QByteArray(600 * 1024, 'b'));
    // The note has 600 * 1024 = 614400 bytes and is cut at 512 * 1024 = 524288. It consists of
    // one-byte letters, so the size in characters equals the size in bytes.
    EXPECT_EQ(readNote(QUrl::fromLocalFile(path))->size(), 524288);
}

TEST(WikiLinkFlattening, EmbedsShareOneTextBudgetThenBecomeLinks)
{
    Folder folder;
    const qsizetype noteSize = 100 * 1000;
    test::writeNote(folder.dir.path(), QStringLiteral("Hundred.md"), QByteArray(noteSize, 'h'));
    QString text;
    const int embeds = 50; // 5 MB in all, past the budget
    for (int i = 0; i < embeds; ++i)
        text += QStringLiteral("![[Hundred]]\n");
    const QString flattened = flatten(folder, text);
    // A note is embedded whole or not at all, so the division rounds down. A budget of 250000
    // characters, for example, would take two notes and leave 48 embeds as links.
    const qsizetype expanded = maxEmbeddedText / noteSize;
    EXPECT_EQ(flattened.count(QStringLiteral("[Hundred](URL(Hundred.md))")), embeds - expanded);
    // The links contain just the capital H, so each small h counted comes from embedded text.
    EXPECT_EQ(flattened.count(QLatin1Char('h')), expanded * noteSize);
    EXPECT_LE(flattened.size(), maxEmbeddedText + text.size());
}

TEST(WikiLinkFlattening, EmbedsThroughLinksOutOfTheFolderStayText)
{
    Folder folder;
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), QDir(folder.dir.path()).filePath(QStringLiteral("etc"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/status"), QDir(folder.dir.path()).filePath(QStringLiteral("status.md"))));
    // These targets do not resolve, so no link is written either, and what remains of each
    // reference is its target's text.
    EXPECT_EQ(flatten(folder, QStringLiteral("![[etc/hostname]]\n![[status]]\n[[etc/passwd]]")),
        QStringLiteral("etc/hostname\nstatus\netc/passwd"));
}

TEST(WikiLinkFlattening, EachEmbeddedNoteIsParsedOnce)
{
    QTemporaryDir dir;
    test::writeNote(dir.path(), QStringLiteral("A.md"), "# One\na1\n# Two\na2\n# Unique A parse\n");
    test::writeNote(dir.path(), QStringLiteral("B.md"), "# One\nb1\n# Two\nb2\n# Unique B parse\n");
    const QuickLookVault vault(QUrl::fromLocalFile(dir.path()));
    // The total covers the whole process and keeps growing, so the test compares it before and
    // after.
    const auto parses = [] { return perfSignposter().totals(QStringLiteral("parse")).count; };
    const std::int64_t before = parses();
    // The two notes take turns, so remembering just the note used last would cost five parses. Two
    // is possible only when both are kept.
    const QString flattened = expandWikiEmbeds(QStringLiteral("![[A#One]]\n![[B#One]]\n![[A#Two]]\n![[B#Two]]\n![[A]]\n"),
        [&](const QString& target) { return vault.resolve(target); });
    // Each embedded part ends in its own line break and the break after the embed stays too, which
    // gives the blank lines between the parts.
    EXPECT_EQ(flattened, QStringLiteral("# One\na1\n\n# One\nb1\n\n# Two\na2\n\n# Two\nb2\n\n"
                                        "# One\na1\n# Two\na2\n# Unique A parse\n\n"));
    EXPECT_EQ(parses() - before, 2);
}
