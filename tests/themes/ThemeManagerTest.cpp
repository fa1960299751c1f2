/*
 * Checks how theme files in a folder become a list of themes and how one theme is picked from that
 * list by name. Several cases write JSON or CSS files into a temporary folder, load them through
 * static functions and compare the resulting names; only the signal test at the end builds a
 * manager. The order of the list carries meaning, because the lookup searches from the end and so
 * lets a later folder override an earlier one.
 */
#include "themes/ThemeManager.h"

#include "themes/HexColor.h"
#include "themes/ObsidianTheme.h"

#include "platform/AppPaths.h"
#include "shared/FolderWatcher.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The directory and its files are deleted with the object, so a test has to load its themes while
// its ThemeFolder is still in scope.
class ThemeFolder {
public:
    ThemeFolder() { EXPECT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.path(); }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir_.filePath(name));
        // A failed ASSERT returns from this helper only; the calling test carries on without the
        // file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeJson(const QString& fileName, const QString& themeName) const
    {
        Theme theme = Theme::defaultTheme();
        theme.name = themeName;
        // The colour is derived from the file name, so themes of the same name can still be told
        // apart. The mask keeps 24 bits and the padding keeps six digits: a hash ending in 000abc
        // gives "#000abc".
        theme.colors.text = QStringLiteral("#%1").arg(qHash(fileName) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        write(fileName, theme.toJsonBytes());
    }

private:
    QTemporaryDir dir_;
};

// Keeps the order of the list, so comparing the result checks the loading order as well as the
// names.
QStringList themeNames(const std::vector<Theme>& themes)
{
    QStringList list;
    for (const Theme& t : themes)
        list.append(t.name);
    return list;
}

Theme named(const char* name, const char* text = nullptr)
{
    Theme t = Theme::defaultTheme();
    t.name = QString::fromUtf8(name);
    if (text)
        t.colors.text = QString::fromLatin1(text);
    return t;
}

} // namespace

TEST(ThemeManager, FileNames)
{
    // Slashes, backslashes and colons each turn into a dash, while spaces, line breaks and dots
    // are trimmed from the ends only. " . .. " trims down to nothing and becomes "Theme", but "/"
    // becomes "-", which is not empty and stays.
    const struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"Solar/Night:2", "Solar-Night-2"},
        {"back\\slash", "back-slash"},
        {" . .. ", "Theme"},
        {"", "Theme"},
        {"..My.Theme..", "My.Theme"},
        {" \n Paper \t", "Paper"},
        {"/", "-"},
        {"Zav", "Zav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeManager::fileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.want)) << c.name;
}

TEST(ThemeManager, ThemesFolderIsCreatedUnderApplicationSupport)
{
    const auto folder = ThemeManager::themesFolder();
    // The optional is dereferenced below, so the test must stop here if there is no folder.
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, QDir(AppPaths::applicationSupportDirectory()).filePath(QStringLiteral("Zav/Themes")));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(ThemeManager::themesFolder(), folder); // an existing folder is no error
}

// Of the seven entries only Paper.JSON survives, which also shows that the extension matches in
// any letter case. A bad file is skipped without spoiling the rest of the folder.
TEST(ThemeManager, FolderLoadingKeepsOnlyReadableThemeFiles)
{
    ThemeFolder folder;
    folder.writeJson(QStringLiteral("Paper.JSON"), QStringLiteral("Paper"));
    // The content would do as a theme, so only the extension can rule this file out.
    folder.write(QStringLiteral("notes.txt"), R"({"name": "Notes"})");
    folder.writeJson(QStringLiteral(".hidden.json"), QStringLiteral("Hidden"));
    folder.write(QStringLiteral("broken.json"), "{\"name\": ");
    folder.write(QStringLiteral("empty.json"), "");
    folder.write(QStringLiteral("wrong.json"), R"({"name": "Wrong", "baseFontSize": "big"})");
    // A directory whose name passes the extension test must not be read as a file.
    QDir(folder.path()).mkdir(QStringLiteral("folder.json"));
    EXPECT_EQ(themeNames(ThemeManager::loadThemes(folder.path())), QStringList{QStringLiteral("Paper")});
}

TEST(ThemeManager, EmptyAndMissingFoldersGiveNoThemes)
{
    ThemeFolder folder;
    EXPECT_TRUE(ThemeManager::loadThemes(folder.path()).empty());
    EXPECT_TRUE(ThemeManager::loadThemes(folder.path() + QStringLiteral("/missing")).empty());
    // themesFolder() also gives an optional, so an absent folder has to mean an empty list here.
    EXPECT_TRUE(ThemeManager::loadThemes(std::nullopt).empty());
    EXPECT_FALSE(ThemeManager::loadTheme(folder.path() + QStringLiteral("/missing.json")).has_value());
}

TEST(ThemeManager, FilesLoadInCodePointOrderAndPrefixIsCaseSensitive)
{
    ThemeFolder folder;
    folder.writeJson(QStringLiteral("alpha.json"), QStringLiteral("alpha"));
    folder.writeJson(QStringLiteral("Zeta.json"), QStringLiteral("Zeta"));
    folder.writeJson(QStringLiteral("theme-b.json"), QStringLiteral("B"));
    folder.write(QStringLiteral("theme-a.css"), ":root { --zav-name: \"A\"; }");
    folder.write(QStringLiteral("Theme-dark.css"), ":root { --zav-name: \"Dark\"; }");
    // Sorted by file name, not theme name: "T" (0x54) comes before "Z" (0x5A), then "a" (0x61) and
    // "t" (0x74). CSS and JSON files share one sequence.
    EXPECT_EQ(themeNames(ThemeManager::loadThemes(folder.path())),
              (QStringList{QStringLiteral("Dark"), QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("A"),
                           QStringLiteral("B")}));
    EXPECT_EQ(themeNames(ThemeManager::loadThemes(folder.path(), QStringLiteral("theme-"))),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(ThemeManager, CssFilesImportWithTheFileNameAsFallback)
{
    ThemeFolder folder;
    folder.write(QStringLiteral("My.Night.CSS"), ".theme-dark { --background-primary: #101010; }");
    QByteArray invalid = ":root { --zav-name: \"Caf";
    // In UTF-8 this byte announces a three-byte character, but a quotation mark follows. The one
    // byte is replaced by U+FFFD and the import goes on, instead of the whole file being rejected.
    invalid += char(0xE9); // Latin-1 e-acute: no valid UTF-8
    invalid += "\"; }";
    folder.write(QStringLiteral("latin.css"), invalid);

    const auto night = ThemeManager::loadTheme(folder.path() + QStringLiteral("/My.Night.CSS"));
    ASSERT_TRUE(night);
    // Without a --zav-name the name comes from the file, and only the last extension is cut off.
    EXPECT_EQ(night->name, QStringLiteral("My.Night"));
    EXPECT_EQ(night->appearance, Theme::Appearance::dark);

    const auto latin = ThemeManager::loadTheme(folder.path() + QStringLiteral("/latin.css"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->name, QStringLiteral("Caf") + QChar(QChar::ReplacementCharacter));
}

TEST(ThemeManager, ChoosingByNameSearchesFromTheEnd)
{
    // The text colours number the entries, so each result shows which of two equal names was
    // taken. The last exact match wins (#000004 for "Paper"), then the last "Zav" (#000003), and
    // without either the default theme.
    const std::vector<Theme> list = {named("Zav", "#000001"), named("Paper", "#000002"), named("Zav", "#000003"),
                                     named("Paper", "#000004")};
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Paper"), list).colors.text, QStringLiteral("#000004"));
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Missing"), list).colors.text, QStringLiteral("#000003"));
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("paper"), list).colors.text, QStringLiteral("#000003")); // exact match
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Missing"), {named("Paper")}), Theme::defaultTheme());
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Zav"), {}), Theme::defaultTheme());
}

TEST(ThemeManager, ThemesAreFoundByTheirNameNotTheirFileName)
{
    ThemeFolder folder;
    folder.writeJson(QStringLiteral("Paper.json"), QStringLiteral("Ink"));
    const auto themes = ThemeManager::loadThemes(folder.path());
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Ink"), themes).name, QStringLiteral("Ink"));
    // The list holds no "Zav" either, so the lookup goes all the way to the default theme.
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Paper"), themes), Theme::defaultTheme());
}

TEST(ThemeManager, ShippedZavThemeIsFoundAndAdapts)
{
    std::vector<Theme> list{Theme::defaultTheme()};
    const auto shipped = ThemeManager::loadThemes(ThemeManager::shippedThemesFolder(), QStringLiteral("theme-"));
    list.insert(list.end(), shipped.begin(), shipped.end());
    const Theme zav = ThemeManager::theme(QStringLiteral("Zav"), list);
    // A failed lookup still returns some theme, so the name has to be checked before the rest
    // means anything.
    ASSERT_EQ(zav.name, QStringLiteral("Zav"));
    ASSERT_TRUE(zav.adaptsToAppearance());

    const Theme light = zav.resolved(false);
    const Theme dark = zav.resolved(true);
    EXPECT_NE(light.codeTheme, dark.codeTheme);
    // Needed besides the inequality above, which would also hold if just one of the two were
    // missing.
    ASSERT_TRUE(light.codeTheme && dark.codeTheme);
    for (const Theme& t : {light, dark}) {
        // Body text must read comfortably for long stretches: well above the 7:1 guideline.
        const auto ratio = ObsidianTheme::contrastRatio(*t.colors.text, *t.colors.background);
        ASSERT_TRUE(ratio);
        EXPECT_GT(*ratio, 9.0) << t.codeTheme->toStdString();
        EXPECT_TRUE(Theme::color(t.colors.codeBackground).has_value());
        EXPECT_EQ(t.colors.headings->size(), 6);
        for (const QString& hex : *t.colors.headings)
            EXPECT_TRUE(Theme::color(hex).has_value()) << hex.toStdString();
    }
    EXPECT_FALSE(ObsidianTheme::isDark(light.colors.background));
    EXPECT_TRUE(ObsidianTheme::isDark(dark.colors.background));
    // The shipped code themes exist among the highlighter's styles.
    for (const Theme& t : {light, dark})
        EXPECT_FALSE(AppPaths::resourcePath(QStringLiteral("highlight/styles/") + *t.codeTheme + QStringLiteral(".css")).isEmpty())
            << t.codeTheme->toStdString();
}

TEST(ThemeManager, UserThemeOverridesShippedThemeOfTheSameName)
{
    ThemeFolder user;
    user.writeJson(QStringLiteral("mine.json"), QStringLiteral("Zav"));
    std::vector<Theme> list{Theme::defaultTheme()};
    // The user's folder comes second because the search starts at the end of the list; in the
    // other order the shipped theme would win.
    for (const auto& folder : {std::optional(ThemeManager::shippedThemesFolder()), std::optional(user.path())}) {
        // Only the shipped folder is filtered by prefix; with it, mine.json would never be loaded.
        const auto themes = ThemeManager::loadThemes(*folder, folder == user.path() ? std::nullopt : std::optional(QStringLiteral("theme-")));
        list.insert(list.end(), themes.begin(), themes.end());
    }
    EXPECT_EQ(ThemeManager::theme(QStringLiteral("Zav"), list).colors.text,
              ThemeManager::loadTheme(user.path() + QStringLiteral("/mine.json"))->colors.text);
}

TEST(ThemeManager, ObservableFieldsSignalChanges)
{
    ThemeManager manager(std::make_unique<FolderWatcher>(QDir::tempPath()));
    QSignalSpy themes(&manager, &ThemeManager::themesChanged);
    QSignalSpy selected(&manager, &ThemeManager::selectedNameChanged);
    QSignalSpy dark(&manager, &ThemeManager::systemIsDarkChanged);
    manager.setThemes({named("A")});
    // An equal list is no change, so this second call must stay silent.
    manager.setThemes({named("A")});
    manager.setSelectedName(QStringLiteral("A"));
    // The single signal expected below also relies on a new manager starting out as not dark.
    manager.setSystemIsDark(true);
    manager.setSystemIsDark(true);
    EXPECT_EQ(themes.count(), 1);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(dark.count(), 1);
    EXPECT_EQ(manager.watcher()->folder(), QDir::tempPath());
}
