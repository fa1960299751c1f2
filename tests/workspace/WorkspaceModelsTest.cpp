/*
 * Tests the small model types behind an open folder and the workspace that watches it. Mentions
 * and file nodes have an identifier that is narrower than their equality, so an entry can change
 * its content and keep its identity. The workspace announces changes to its observed fields, and
 * setting its root folder also starts, moves or ends the watch.
 */
#include "workspace/FileNode.h"
#include "workspace/FolderAccess.h"
#include "workspace/WikiIndex.h"
#include "workspace/Workspace.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

WikiIndex::Mention mentionAt(qsizetype location, qsizetype line)
{
    WikiIndex::Mention m;
    m.source = QUrl::fromLocalFile("/notes/a.md");
    m.line = line;
    m.excerpt = "see [[b]]";
    // Start and length: "[[b]]" begins at index 4 of the excerpt and is five characters long.
    m.highlight = {4, 5};
    m.link = WikiLink::scan(u"see [[b]]").front();
    // Overwrites the scanned position, because the identifier is built from the source path and
    // this location, as in "/notes/a.md#4".
    m.link.range.location = location;
    return m;
}

void touchFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// No children at all means a file, an empty list an empty folder; the two must stay distinct.
FileNode node(bool conflicts, std::optional<std::vector<FileNode>> children = std::nullopt)
{
    return {QUrl::fromLocalFile("/notes/x"), "x", children.has_value(), false, conflicts, std::move(children)};
}

} // namespace

TEST(WikiIndexMention, IdentityEqualityAndHashing)
{
    auto present = mentionAt(4, 1);
    present.resolved = QUrl::fromLocalFile("/notes/b.md");
    const auto absent = mentionAt(4, 1);
    EXPECT_NE(present, absent);
    EXPECT_NE(qHash(present), qHash(absent));
    EXPECT_EQ(mentionAt(4, 1).id(), mentionAt(4, 9).id()); // the line is not part of the identifier
    EXPECT_EQ(mentionAt(4, 1).id(), "/notes/a.md#4");
    EXPECT_NE(mentionAt(4, 1), mentionAt(4, 9));
}

TEST(FileNode, ChildrenCountByPresenceAndIdentityByURL)
{
    EXPECT_NE(node(false, std::vector<FileNode>{}), node(false));
    EXPECT_NE(qHash(node(false, std::vector<FileNode>{})), qHash(node(false)));
    EXPECT_NE(node(true), node(false));
    EXPECT_EQ(node(true).id(), node(false).id());
    EXPECT_EQ(node(false, std::vector{node(true)}), node(false, std::vector{node(true)}));
}

TEST(Workspace, ObservedFieldsNotifyAndOthersDoNot)
{
    Workspace workspace;
    QSignalSpy spy(&workspace, &ObservableObject::fieldChanged);
    workspace.rootURL.set(QUrl::fromLocalFile("/notes"));
    // A plain member without a signal, so only the two set() calls count below.
    workspace.scopedURL = QUrl::fromLocalFile("/notes");
    workspace.tree.set({node(false)});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), "tree");
    QSignalSpy indexSpy(workspace.wikiIndex.get(), &ObservableObject::fieldChanged);
    workspace.wikiIndex->revision.set(1);
    EXPECT_EQ(indexSpy.count(), 1);
}

TEST(Workspace, WatchesTheFolderItIsGivenAndOnlyThatOne)
{
    QTemporaryDir first;
    QTemporaryDir second;
    QDir(first.path()).mkpath("notes/deep");
    Workspace workspace;
    EXPECT_FALSE(workspace.watcher().isWatching()); // no folder yet
    QSignalSpy changes(&workspace, &Workspace::folderChanged);

    workspace.rootURL.set(QUrl::fromLocalFile(first.path()));
    EXPECT_TRUE(workspace.watcher().isWatching());
    touchFile(first.path() + "/notes/deep/new.md");
    // Changes arrive through the event loop, so the test has to keep it running while it waits.
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() > 0; }, std::chrono::seconds(5)));

    // A new folder replaces the watch: the old folder falls silent.
    workspace.rootURL.set(QUrl::fromLocalFile(second.path()));
    EXPECT_EQ(workspace.watcher().folder(), QFileInfo(second.path()).absoluteFilePath());
    // Drops signals from the first folder, so the zero below speaks for the new watch alone.
    changes.clear();
    touchFile(first.path() + "/notes/other.md");
    // Silence cannot be waited for, so events are processed for a fixed time before counting.
    test::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.count(), 0);
    touchFile(second.path() + "/b.md");
    EXPECT_TRUE(test::waitUntil([&] { return changes.count() > 0; }, std::chrono::seconds(5)));

    workspace.rootURL.set(std::nullopt);
    EXPECT_FALSE(workspace.watcher().isWatching());
}
