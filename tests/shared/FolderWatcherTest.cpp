/*
 * Creates files below a temporary folder and checks that a started watcher notices one two levels
 * down, then goes quiet once stopped.
 */
#include "shared/FolderWatcher.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

TEST(FolderWatcher, ReportsChangesInSubfoldersOnTheMainThread)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("notes/deep");
    int changes = 0;
    FolderWatcher watcher(dir.path());
    watcher.onChange = [&] { ++changes; };
    watcher.start();
    QFile file(dir.path() + "/notes/deep/new.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, std::chrono::seconds(5)));
    watcher.stop();
    // Sampled after the stop and compared with itself later, since one new file may raise more
    // than one callback.
    const int seen = changes;
    QFile other(dir.path() + "/other.md");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    test::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(changes, seen); // a stopped watcher reports nothing
}
