/*
 * Checks which theme the preview picks, by name or from the stored selection, and what it reports
 * when the selection can't be found. The tests write theme files into the user theme folder and
 * values into the shared settings, then ask PreviewThemeSelection for the result. Both places
 * outlive a single test, so the fixture clears them before and after each one. Font sizes and
 * background colours serve as markers that show which file a theme came from.
 */
#include "preview/PreviewThemeSelection.h"

#include "PreviewTestSupport.h"
#include "platform/UserDefaults.h"
#include "themes/ThemeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Each test starts with an empty user theme folder and no shared settings.
class PreviewThemeSelectionTest : public ::testing::Test {
protected:
    // Clearing first as well covers leftovers from a run that stopped before its TearDown.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Deletes everything in the folder ThemeManager names, so that must be a test location. A test
    // that stores another settings key has to add it to the list here, or the value leaks into the
    // next test.
    static void reset()
    {
        QDir(*ThemeManager::themesFolder()).removeRecursively();
        QDir().mkpath(*ThemeManager::themesFolder());
        auto& suite = UserDefaults::suite();
        for (const char* key : {"selectedTheme", "editorFontSize"})
            suite.remove(QString::fromLatin1(key));
        suite.sync();
    }

    // File name and theme name are separate so that a test can make them disagree. All other
    // values come from the default theme, which leaves the font size to identify the file.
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
    // Passes whether the lookup ignores case or falls back, since both end at "Zav".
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
    // zz-mine.json is still there with size 21, so 22 can only come from Zav.json.
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Zav")).baseFontSize, 22);
}

TEST_F(PreviewThemeSelectionTest, DirectFileMustHoldTheRequestedName)
{
    // "Paper.json" holds a theme named "Other": not taken directly, but found by the name inside.
    writeUserTheme(QStringLiteral("Paper.json"), QStringLiteral("Other"), 17);
    writeUserTheme(QStringLiteral("b.json"), QStringLiteral("Paper"), 19);
    // Size 19 means b.json was taken for the name it holds; 17 would mean Paper.json was taken for
    // its file name alone.
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Paper")).baseFontSize, 19);
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Other")).baseFontSize, 17);
}

TEST_F(PreviewThemeSelectionTest, SelectedThemeIsResolvedWithOverrides)
{
    writeUserTheme(QStringLiteral("Mine.json"), QStringLiteral("Mine"), 15);
    auto& suite = UserDefaults::suite();
    suite.setValue(QStringLiteral("selectedTheme"), QStringLiteral("Mine"));
    // Differs from the theme's own 15, so the 23 expected below proves that the setting overrides
    // the file.
    suite.setValue(QStringLiteral("editorFontSize"), 23);
    const Theme dark = PreviewThemeSelection::quickLookTheme(true);
    EXPECT_EQ(dark.name, QStringLiteral("Mine"));
    EXPECT_EQ(dark.appearance, Theme::Appearance::dark);
    EXPECT_EQ(dark.baseFontSize, 23);
    // The same stored selection gives either appearance; the argument alone decides.
    EXPECT_EQ(PreviewThemeSelection::quickLookTheme(false).appearance, Theme::Appearance::light);
}

TEST_F(PreviewThemeSelectionTest, ReadsThemeFoldersAndReportsMissingThemes)
{
    const QDir themes(*ThemeManager::themesFolder());
    // Paths are relative to the theme folder. A failed ASSERT in here leaves only the lambda, and
    // the test goes on.
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(themes.filePath(path)).absolutePath());
        QFile file(themes.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Kept as the note application keeps it: "<Name>/theme.css", named by its manifest.
    write(QStringLiteral("Nord/theme.css"), ".theme-dark { --background-primary: #2e3440 }");
    write(QStringLiteral("Nord/manifest.json"), R"({"name": "Nord", "version": "1.0"})");
    write(QStringLiteral("things-folder/theme.css"), ".theme-light { --background-primary: #fafaf0 }");
    // The folder name differs from the manifest name on purpose: the lookup below asks for
    // "Things".
    write(QStringLiteral("things-folder/manifest.json"), R"({"name": "Things"})");
    const Theme nord = PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Nord"));
    EXPECT_EQ(nord.name, QStringLiteral("Nord"));
    // Colours come back with upper-case digits, so #2e3440 in the sheet is compared as #2E3440.
    EXPECT_EQ(nord.colors.background, QStringLiteral("#2E3440"));
    EXPECT_EQ(PreviewThemeSelection::quickLookThemeNamed(QStringLiteral("Things")).colors.background, QStringLiteral("#FAFAF0"));

    auto& suite = UserDefaults::suite();
    suite.setValue(QStringLiteral("selectedTheme"), QStringLiteral("Nord"));
    // No notice is given while the selected theme exists.
    EXPECT_FALSE(PreviewThemeSelection::missingThemeNotice());
    EXPECT_EQ(PreviewThemeSelection::quickLookTheme(true).colors.background, QStringLiteral("#2E3440"));

    // A sheet still named "theme.css" is the theme "theme"; an unknown name is reported in one line.
    write(QStringLiteral("theme.css"), ".theme-dark { --background-primary: #002b36 }");
    for (const char* missing : {"Solarized", "Nowhere"}) {
        suite.setValue(QStringLiteral("selectedTheme"), QString::fromLatin1(missing));
        const auto notice = PreviewThemeSelection::missingThemeNotice();
        // ASSERT rather than EXPECT, because the lines below dereference the notice.
        ASSERT_TRUE(notice) << missing;
        EXPECT_TRUE(notice->contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(missing)))) << notice->toStdString();
        // The notice names the theme used instead as well as the missing one, and the last check
        // confirms that this theme really is the one returned.
        EXPECT_TRUE(notice->contains(QStringLiteral("\"Zav\""))) << notice->toStdString();
        EXPECT_FALSE(notice->contains(u'\n'));
        EXPECT_EQ(PreviewThemeSelection::quickLookTheme(false).name, QStringLiteral("Zav"));
    }
}
