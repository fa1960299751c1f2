#include "workspace/FileNode.h"
#include "workspace/FolderAccess.h"
#include "workspace/WikiIndex.h"
#include "workspace/Workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zav;

namespace {

WikiIndex::Mention mentionAt(qsizetype location, qsizetype line)
{
    WikiIndex::Mention m;
    m.source = QUrl::fromLocalFile("/notes/a.md");
    m.line = line;
    m.excerpt = "see [[b]]";
    m.highlight = {4, 5};
    m.link = WikiLink::scan(u"see [[b]]").front();
    m.link.range.location = location;
    return m;
}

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
    workspace.scopedURL = QUrl::fromLocalFile("/notes");
    workspace.tree.set({node(false)});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), "tree");
    QSignalSpy indexSpy(workspace.wikiIndex.get(), &ObservableObject::fieldChanged);
    workspace.wikiIndex->revision.set(1);
    EXPECT_EQ(indexSpy.count(), 1);
}
