#include "preview/PreviewThemeSelection.h"

#include "PreviewTestSupport.h"
#include "platform/UserDefaults.h"
#include "themes/ThemeManager.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Each test starts with an empty user theme folder and no shared settings.
class PreviewThemeSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        QDir(*ThemeManager::themesFolder()).removeRecursively();
        QDir().mkpath(*ThemeManager::themesFolder());
        auto& suite = UserDefaults::suite();
        for (const char* key : {"selectedTheme", "editorFontSize"})
            suite.remove(QString::fromLatin1(key));
        suite.sync();
    }

    static void writeUserTheme(const QString& fileName, const QString& name, double fontSize)
    {
        Theme theme = Theme::defaultTheme();
        theme.name = name;
        theme.baseFontSize = fontSize;
        test::writeNote(*ThemeManager::themesFolder(), fileName, theme.toJsonBytes());
    }
};

} // namespace

TEST_F(PreviewThemeSelectionTest, FallsBackToZavThenDefault)
{
    // The shipped folder holds "Zav"; a name found nowhere falls back to it.
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Zav")).name, QStringLiteral("Zav"));
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Nowhere")).name, QStringLiteral("Zav"));
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("zav")).name, QStringLiteral("Zav"));
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Default")).name, QStringLiteral("Default"));
    UserDefaults::suite().setValue(QStringLiteral("selectedTheme"), QStringLiteral("Nowhere"));
    EXPECT_EQ(PreviewThemeSelection::quickLookTheme(false).name, QStringLiteral("Zav"));
}

TEST_F(PreviewThemeSelectionTest, UserThemesWinOverShippedOnes)
{
    // Under another file name the shipped theme is found first.
    writeUserTheme(QStringLiteral("zz-mine.json"), QStringLiteral("Zav"), 21);
    EXPECT_NE(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Zav")).baseFontSize, 21);
    // A user file named after the theme is taken first.
    writeUserTheme(QStringLiteral("Zav.json"), QStringLiteral("Zav"), 22);
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Zav")).baseFontSize, 22);
}

TEST_F(PreviewThemeSelectionTest, DirectFileMustHoldTheRequestedName)
{
    // "Paper.json" holds a theme named "Other": not taken directly, but found by the name inside.
    writeUserTheme(QStringLiteral("Paper.json"), QStringLiteral("Other"), 17);
    writeUserTheme(QStringLiteral("b.json"), QStringLiteral("Paper"), 19);
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Paper")).baseFontSize, 19);
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Other")).baseFontSize, 17);
}

TEST_F(PreviewThemeSelectionTest, SelectedThemeIsResolvedWithOverrides)
{
    writeUserTheme(QStringLiteral("Mine.json"), QStringLiteral("Mine"), 15);
    auto& suite = UserDefaults::suite();
    suite.setValue(QStringLiteral("selectedTheme"), QStringLiteral("Mine"));
    suite.setValue(QStringLiteral("editorFontSize"), 23);
    const Theme dark = PreviewThemeSelection::quickLookTheme(true);
    EXPECT_EQ(dark.name, QStringLiteral("Mine"));
    EXPECT_EQ(dark.appearance, Theme::Appearance::dark);
    EXPECT_EQ(dark.baseFontSize, 23);
    EXPECT_EQ(PreviewThemeSelection::quickLookTheme(false).appearance, Theme::Appearance::light);
}
