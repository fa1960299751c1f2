/*
 * Checks that settings keep their types through a JSON file, that a damaged file reads as empty,
 * and that the shared suite lives in the config folder. Each test points XDG_CONFIG_HOME at its
 * own temporary folder before it creates or fetches any defaults.
 */
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

TEST(UserDefaults, KeepsTypesAcrossReopening)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    {
        // This object is gone before the second one opens, so the values read later must have come
        // from the file.
        UserDefaults defaults(QStringLiteral("test.domain"));
        defaults.setValue("name", QStringLiteral("Zav"));
        defaults.setValue("size", 17.5);
        defaults.setValue("dim", true);
        defaults.sync();
        EXPECT_TRUE(defaults.filePath().startsWith(dir.path() + "/Zav/"));
    }
    UserDefaults reopened(QStringLiteral("test.domain"));
    EXPECT_EQ(reopened.string("name"), QStringLiteral("Zav"));
    EXPECT_EQ(reopened.number("size"), 17.5);
    EXPECT_EQ(reopened.boolean("dim"), true);
    EXPECT_EQ(reopened.number("name"), std::nullopt); // a text is not a number
    EXPECT_EQ(reopened.string("size"), std::nullopt);
    EXPECT_FALSE(reopened.contains("missing"));
}

TEST(UserDefaults, UnreadableFileCountsAsEmpty)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QDir().mkpath(dir.path() + "/Zav");
    // The file is named after the domain, so the domain "broken" below reads this one.
    QFile file(dir.path() + "/Zav/broken.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    UserDefaults defaults(QStringLiteral("broken"));
    EXPECT_FALSE(defaults.contains("anything"));
}

TEST(UserDefaults, SharedSuiteFollowsConfigFolder)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // The suite is kept between calls. Dropping it makes the next call use the new folder, and the
    // reset at the end keeps later tests off a removed one.
    UserDefaults::resetShared();
    auto& suite = UserDefaults::suite();
    EXPECT_EQ(suite.domain(), QStringLiteral("KW52LR7QB1.com.brevanlode.zav"));
    EXPECT_TRUE(suite.filePath().startsWith(dir.path()));
    EXPECT_EQ(&suite, &UserDefaults::suite());
    UserDefaults::resetShared();
}
