/*
 * Builds vaults over temporary folders and checks which notes they list and which file URL each
 * link target resolves to. The tables pair a target with its expected URL, where nullopt means
 * that the target names nothing. The notes folder sits one level below the temporary root, so a
 * real file can lie just outside it, and a refusal cannot be explained by the file being absent.
 */
#include "preview/QuickLookVault.h"

#include "PreviewTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

TEST(QuickLookVault, ListsNotesAndResolvesTargets)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(QStringLiteral("notes"));
    for (const char* name : {"Plan.txt", "Plan.md", "Ideas.markdown", "v1.2.md", "image.png", ".hidden.md", "sub/Deep.mkd"})
        test::writeNote(folder, QString::fromUtf8(name), "x");
    test::writeNote(root.path(), QStringLiteral("Outside.md"), "secret");
    const QuickLookVault vault(QUrl::fromLocalFile(folder));
    const auto file = [&](const char* name) { return QUrl::fromLocalFile(QDir(folder).filePath(QString::fromUtf8(name))); };

    // Seven files give three entries: Plan.txt and Plan.md share one name, and three others are
    // left out.
    EXPECT_EQ(vault.notes.size(), 3u); // plan, ideas, v1.2; not the image, the hidden note or the subfolder's note
    const struct {
        const char* target;
        std::optional<QUrl> url;
    } cases[] = {
        {"plan", file("Plan.md")},          // md sorts before txt
        {" \tIDEAS\t ", file("Ideas.markdown")},
        {"Ideas.md", file("Ideas.markdown")}, // the extension is dropped before the lookup
        {"v1.2", std::nullopt},              // a version number loses ".2" like an extension
        {"v1.2.md", file("v1.2.md")},
        {"sub/Deep", file("sub/Deep.mkd")},
        {"sub/Deep.mkd", file("sub/Deep.mkd")},
        {"sub/missing", std::nullopt},
        {"../Outside", std::nullopt},
        {"sub/../../Outside", std::nullopt},
        {"", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vault.resolve(QString::fromUtf8(c.target)), c.url) << c.target;
    // An absolute path to an existing note is refused too, not only a relative one that climbs
    // out.
    EXPECT_EQ(vault.resolve(QDir(root.path()).filePath(QStringLiteral("Outside.md"))), std::nullopt);
}

TEST(QuickLookVault, SymbolicLinksOutOfTheFolderNameNothing)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(QStringLiteral("notes"));
    test::writeNote(folder, QStringLiteral("Real.md"), "x");
    test::writeNote(folder, QStringLiteral("sub/Inner.md"), "x");
    const QString outside = test::writeNote(root.path(), QStringLiteral("Outside.md"), "secret");
    const auto link = [&](const QString& target, const char* name) {
        // A failed ASSERT returns from this lambda only, so the test goes on to the checks below.
        ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QString::fromUtf8(name)))) << name;
    };
    link(QStringLiteral("/etc"), "etc");
    link(QStringLiteral("/proc/self"), "self");
    link(outside, "Secret.md");
    link(root.path(), "up");
    link(QDir(folder).filePath(QStringLiteral("Real.md")), "Alias.md");
    link(QDir(folder).filePath(QStringLiteral("sub")), "Shortcut");
    // Constructed after the links are made, since the vault is const and its listing is already
    // filled when the constructor returns.
    const QuickLookVault vault(QUrl::fromLocalFile(folder));
    // Expected URLs keep the path through the link: "Alias" gives Alias.md, not the Real.md it
    // points to.
    const auto file = [&](const char* name) { return QUrl::fromLocalFile(QDir(folder).filePath(QString::fromUtf8(name))); };

    const struct {
        const char* target;
        std::optional<QUrl> url;
    } cases[] = {
        {"etc/hostname", std::nullopt},
        {"etc/passwd", std::nullopt},
        {"self/status", std::nullopt},
        {"up/Outside", std::nullopt},
        {"Secret", std::nullopt},            // a note of the listing that is a link to outside
        {"Alias", file("Alias.md")},         // links that stay inside are fine
        {"Shortcut/Inner", file("Shortcut/Inner.md")},
        {"Real", file("Real.md")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vault.resolve(QString::fromUtf8(c.target)), c.url) << c.target;
}

// A folder that cannot be read gives an empty vault instead of a failure, and lookups in it find
// nothing.
TEST(QuickLookVault, UnlistableFolderHasNoNotes)
{
    const QuickLookVault vault(QUrl::fromLocalFile(QStringLiteral("/nonexistent/folder")));
    EXPECT_TRUE(vault.notes.empty());
    EXPECT_EQ(vault.resolve(QStringLiteral("a")), std::nullopt);
}
