// Community themes as users drop them in: the colours each CSS shape gives the light and the dark
// appearance (background, text, link, inline code and its background, headings).
#include "themes/ObsidianTheme.h"
#include "themes/ThemeManager.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace zav;

namespace {

// nullptr: the field is absent.
struct Colours {
    const char* background;
    const char* text;
    const char* link;
    // Absent unless a sheet sets it, because code then follows the text colour.
    const char* code;
    const char* codeBackground;
    // Two levels are enough to tell a heading variable, which fills down from h1 to h2, from a
    // rule on h1, which does not.
    const char* h1;
    const char* h2;
};

// One sheet with the result it must give. Both colour sets are filled in even if the theme has a
// single appearance; they are then identical, as in the folder case.
struct Case {
    const char* what;
    const char* css;
    Theme::Appearance appearance;
    Colours light;
    Colours dark;
    const char* manifestName = nullptr; // loaded from "Themes/Folder/theme.css" with this manifest name
};

// Returning an optional lets one EXPECT_EQ check both whether a field is present and what it
// holds.
std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// Levels count from 1, so level 1 reads index 0. Without a headings list every level is absent,
// which matches nullptr in the tables.
std::optional<QString> heading(const Theme::Colors& colors, int level)
{
    return colors.headings ? std::optional<QString>(colors.headings->at(level - 1)) : std::nullopt;
}

// EXPECT is used instead of ASSERT so that one wrong field does not hide the others. The where
// text tells the cases apart, since they all fail on these same lines.
void expectColours(const Theme::Colors& colors, const Colours& want, const std::string& where)
{
    EXPECT_EQ(colors.background, text(want.background)) << where;
    EXPECT_EQ(colors.text, text(want.text)) << where;
    EXPECT_EQ(colors.link, text(want.link)) << where;
    EXPECT_EQ(colors.code, text(want.code)) << where;
    EXPECT_EQ(colors.codeBackground, text(want.codeBackground)) << where;
    EXPECT_EQ(heading(colors, 1), text(want.h1)) << where;
    EXPECT_EQ(heading(colors, 2), text(want.h2)) << where;
}

Theme themeFromFolder(const Case& c, QTemporaryDir& dir)
{
    // The folder's own name differs from the manifest name, so the name check in the test shows
    // which of the two was used.
    const QString folder = dir.filePath(QStringLiteral("Themes/Folder"));
    QDir().mkpath(folder);
    QFile css(folder + QStringLiteral("/theme.css"));
    EXPECT_TRUE(css.open(QIODevice::WriteOnly));
    css.write(c.css);
    // Closing writes out what QFile has buffered. loadThemes opens the file by its path and could
    // otherwise find it incomplete.
    css.close();
    QFile manifest(folder + QStringLiteral("/manifest.json"));
    EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The name is pasted in without JSON escaping, so it must not contain a quote or a backslash.
    manifest.write(QByteArray("{\"name\": \"") + c.manifestName + "\", \"version\": \"1.0.0\"}");
    manifest.close();
    // The argument is the directory that holds the theme folders, not the theme folder itself.
    const auto themes = ThemeManager::loadThemes(dir.filePath(QStringLiteral("Themes")));
    // ASSERT_EQ works only in functions returning void, so a wrong count is recorded and the
    // function goes on. The default theme on the next line avoids calling front() on an empty
    // vector.
    EXPECT_EQ(themes.size(), 1u) << c.what;
    return themes.empty() ? Theme::defaultTheme() : themes.front();
}

// The baseline colours, expected wherever a sheet leaves a field alone. They repeat values checked
// in EmptySheetGivesTheBaselineTheme, so a change to the baseline touches both places.
constexpr const char* lightBackground = "#FFFFFF";
constexpr const char* darkBackground = "#1E1E1E";
constexpr const char* lightText = "#222222";
constexpr const char* darkText = "#DADADA";
constexpr const char* accent = "#8B6CEF";
constexpr const char* lightCode = "#FAFAFA";
constexpr const char* darkCode = "#242424";

// Worked values: calc(60% / 4) is a lightness of 15%, which with hue 232 and saturation 8% gives
// #232429. In the rgb() link, 204 / 2 = 102 = 0x66, 204 = 0xCC, and 50% alpha rounds to 0x80.
// Mixing 80% white with black gives 0.8 * 255 = 204 = 0xCC per channel. oklch(0.2 0 0) is a grey
// of linear value 0.2 cubed = 0.008, which encodes to 22 = 0x16; 90% likewise gives 0xDE.
const Case cases[] = {
    {"a qualified element rule styles only what it names",
     "pre.language-cloze code.language-cloze { color: #111; background-color: #111 }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, accent, nullptr, lightCode, nullptr, nullptr},
     {darkBackground, darkText, accent, nullptr, darkCode, nullptr, nullptr}},
    {"a link rule in a plugin's context styles only that plugin's links",
     ".kanban-plugin .internal-link.kanban-embed { color: #808080 } .theme-dark a.internal-link:not(.x) { color: #777 }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, accent, nullptr, lightCode, nullptr, nullptr},
     {darkBackground, darkText, accent, nullptr, darkCode, nullptr, nullptr}},
    {"element rules in the known views still set the colours",
     ".theme-light .markdown-rendered code { color: #aa0000; background-color: #f0f0f0 } "
     ".theme-dark .cm-s-obsidian span.cm-inline-code { color: #ff8080 } .markdown-preview-view a.internal-link { color: #0066cc }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, "#0066CC", "#AA0000", "#F0F0F0", nullptr, nullptr},
     {darkBackground, darkText, "#0066CC", "#FF8080", darkCode, nullptr, nullptr}},
    {"a slash inside calc() within hsl() is division, not the alpha separator",
     "body { --h1-color: hsl(232, 8%, calc(60% / 4)); --link-color: rgb(0 calc(204 / 2) 204 / 50%) }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, "#0066CC80", nullptr, lightCode, "#232429", "#232429"},
     {darkBackground, darkText, "#0066CC80", nullptr, darkCode, "#232429", "#232429"}},
    {"an unreadable dark background keeps the dark variant on the default background",
     ".theme-light { --background-primary: #fdfdfd } .theme-dark { --background-primary: color-mix(in oklab, #000 90%, #fff) }",
     Theme::Appearance::automatic,
     {"#FDFDFD", lightText, accent, nullptr, lightCode, nullptr, nullptr},
     {darkBackground, darkText, accent, nullptr, darkCode, nullptr, nullptr}},
    {"color-mix in sRGB and oklch read exactly",
     ".theme-light { --background-primary: color-mix(in srgb, #fff 80%, #000) } "
     ".theme-dark { --background-primary: oklch(0.2 0 0); --text-normal: oklch(90% 0 120 / 1) }",
     Theme::Appearance::automatic,
     {"#CCCCCC", lightText, accent, nullptr, lightCode, nullptr, nullptr},
     {"#161616", "#DEDEDE", accent, nullptr, darkCode, nullptr, nullptr}},
    {":not() on a theme class is still that scope",
     ".theme-light:not(.is-mobile) { --link-color: #0055aa; --h2-color: #112233 } .theme-dark:not(.x) h1 { color: #ddeeff }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, "#0055AA", nullptr, lightCode, lightText, "#112233"},
     {darkBackground, darkText, accent, nullptr, darkCode, "#DDEEFF", darkText}},
    {"the colours the page carries: code, bold and italic",
     "code { color: #aa0000 } strong { color: #aa5500 } em { color: #0055aa }",
     Theme::Appearance::automatic,
     {lightBackground, lightText, accent, "#AA0000", lightCode, nullptr, nullptr},
     {darkBackground, darkText, accent, "#AA0000", darkCode, nullptr, nullptr}},
    {"a theme kept as a folder with its manifest",
     ".theme-dark { --background-primary: #101010; --code-normal: #c0ffee }",
     Theme::Appearance::dark,
     {"#101010", darkText, accent, "#C0FFEE", darkCode, nullptr, nullptr},
     {"#101010", darkText, accent, "#C0FFEE", darkCode, nullptr, nullptr},
     "Nord Night"},
};

} // namespace

// Each case runs the whole import and is then read once per appearance, so a colour meant for one
// set that spills into the other is caught.
TEST(ThemeImportCases, CommunityThemeShapesGiveTheColoursTheyIntend)
{
    for (const Case& c : cases) {
        // A new directory for each case, removed at the end of the iteration, keeps loadThemes
        // from finding a folder left by an earlier case.
        QTemporaryDir dir;
        const Theme theme = c.manifestName ? themeFromFolder(c, dir)
                                           : ObsidianTheme::theme(QString::fromUtf8(c.css), QStringLiteral("Imported"));
        // None of the sheets sets --zav-name, so the name is the fallback passed above or the one
        // from the manifest.
        EXPECT_EQ(theme.name, QString::fromUtf8(c.manifestName ? c.manifestName : "Imported")) << c.what;
        EXPECT_EQ(theme.appearance, c.appearance) << c.what;
        // resolved(false) gives the colours for a light page and resolved(true) those for a dark
        // one. A theme with a single appearance returns the same colours for both, so the dark
        // folder case expects #101010 twice.
        expectColours(theme.resolved(false).colors, c.light, std::string(c.what) + " (light)");
        expectColours(theme.resolved(true).colors, c.dark, std::string(c.what) + " (dark)");
    }
}

namespace {

using Field = std::function<std::optional<QString>(const Theme::Colors&)>;

// Checks a single field, so a sheet that sets several colours appears once for each colour of
// interest, like the mark rule with its text and its background.
struct FieldCase {
    const char* what;
    const char* css;
    // Picks the field to compare. It returns a copy, so nothing refers to the temporary theme that
    // resolved() gives.
    Field field;
    const char* light; // nullptr: absent
    const char* dark;
};

} // namespace

// Shapes taken from community themes, each read for the one colour it sets.
TEST(ThemeImportCases, ElementRulesVariablesAndSelectorListsReachTheirColour)
{
    const Field bold = [](const Theme::Colors& c) { return c.bold; };
    const Field italic = [](const Theme::Colors& c) { return c.italic; };
    const Field h1 = [](const Theme::Colors& c) { return heading(c, 1); };
    const Field code = [](const Theme::Colors& c) { return c.code; };
    const Field codeBackground = [](const Theme::Colors& c) { return c.codeBackground; };
    // link is the colour for notes and externalLink the one for the web. A rule for .internal-link
    // or .external-link reaches just its own field, while a rule for "a" reaches both.
    const Field link = [](const Theme::Colors& c) { return c.link; };
    const Field externalLink = [](const Theme::Colors& c) { return c.externalLink; };
    const Field highlight = [](const Theme::Colors& c) { return c.highlight; };
    const Field highlightText = [](const Theme::Colors& c) { return c.highlightText; };
    const Field tableHeader = [](const Theme::Colors& c) { return c.tableHeaderBackground; };
    // This array hides the one of the same name above. Some results depend on what is left when a
    // value is no plain colour: url() alone gives code the page background, #FFFFFF or #1E1E1E,
    // not the baseline code background, while url(x.png) #fafaf0 yields its colour word.
    // Transparent is kept as #00000000 for a table header, but a transparent page leaves the
    // background absent instead of restoring the baseline. For links the order of rules counts:
    // "a" after .external-link replaces the external colour.
    const FieldCase cases[] = {
        {"a negation beside body", "body:not(.is-mobile) strong { color: #aa5500 }", bold, "#AA5500", "#AA5500"},
        {"a negation beside body, italic", "body:not(.is-mobile) em { color: #0055aa }", italic, "#0055AA", "#0055AA"},
        {"a variable set on the heading itself", "h1 { --h1-color: #aa0000 }", h1, "#AA0000", "#AA0000"},
        {"a variable on the element used by its own colour", "strong { --x: #aa5500; color: var(--x) }", bold, "#AA5500",
         "#AA5500"},
        {"views listed in :is()",
         ":is(.markdown-preview-view, .markdown-rendered) code { background-color: #fff0f0; color: #d00060 }",
         codeBackground, "#FFF0F0", "#FFF0F0"},
        {"views listed in :is(), code text", ":is(.markdown-preview-view, .markdown-rendered) code { color: #d00060 }",
         code, "#D00060", "#D00060"},
        {"elements listed in :where()", ".markdown-rendered :where(strong, b) { color: #aa5500 }", bold, "#AA5500",
         "#AA5500"},
        {"an image behind code falls back to the page", "body { --code-background: url(\"data:image/png;base64,AAAA\") }",
         codeBackground, "#FFFFFF", "#1E1E1E"},
        {"a pattern behind code that names a colour", "body { --code-background: url(x.png) #fafaf0 }", codeBackground,
         "#FAFAF0", "#FAFAF0"},
        {"notes take the internal-link colour", ".internal-link { color: #3366cc } .external-link { color: #cc6633 }", link,
         "#3366CC", "#3366CC"},
        {"the web takes the external-link colour", ".internal-link { color: #3366cc } .external-link { color: #cc6633 }",
         externalLink, "#CC6633", "#CC6633"},
        {"every link after a rule for a", ".external-link { color: #cc6633 } a { color: #3366cc }", externalLink, "#3366CC",
         "#3366CC"},
        {"the external-link variable", "body { --link-external-color: #cc6633 }", externalLink, "#CC6633", "#CC6633"},
        {"a mark's own text colour", "mark { color: #5a3a00; background-color: #ffe08a }", highlightText, "#5A3A00",
         "#5A3A00"},
        {"a mark's background", "mark { color: #5a3a00; background-color: #ffe08a }", highlight, "#FFE08A", "#FFE08A"},
        {"a transparent table header", "body { --table-header-background: transparent }", tableHeader, "#00000000",
         "#00000000"},
        {"a transparent page is no page colour", "body { --background-primary: transparent }",
         [](const Theme::Colors& c) { return c.background; }, nullptr, nullptr},
    };
    for (const FieldCase& c : cases) {
        const Theme theme = ObsidianTheme::theme(QString::fromUtf8(c.css), QStringLiteral("Imported"));
        // The sheets name no single theme class, so both appearances are expected to be set,
        // mostly to the same colour.
        EXPECT_EQ(c.field(theme.resolved(false).colors), text(c.light)) << c.what << " (light)";
        EXPECT_EQ(c.field(theme.resolved(true).colors), text(c.dark)) << c.what << " (dark)";
    }
}

// A theme needs a theme.css; the manifest only supplies its name. If the manifest cannot be
// parsed, the folder name is used instead.
TEST(ThemeImportCases, ThemeFoldersAreNamedByManifestElseFolder)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("Minimal"));
    // Creates Named and a folder inside it. The inner folder must not show up as a theme of its
    // own.
    root.mkpath(QStringLiteral("Named/extra"));
    root.mkpath(QStringLiteral("Empty"));
    // ASSERT_TRUE is allowed here because the lambda returns void, but a failure leaves only the
    // lambda and the test carries on. The file is closed when it goes out of scope, so its bytes
    // are on disk before the folders are loaded.
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("Minimal/theme.css"), ":root { --text-normal: #333 }");
    write(QStringLiteral("Minimal/manifest.json"), "{ broken");
    write(QStringLiteral("Named/theme.css"), "");
    write(QStringLiteral("Named/manifest.json"), R"({"name": "Things"})");
    // This folder has a valid manifest but no theme.css, so it must be left out of the list below.
    write(QStringLiteral("Empty/manifest.json"), R"({"name": "No sheet"})");
    QStringList names;
    for (const Theme& theme : ThemeManager::loadThemes(dir.path()))
        names << theme.name;
    // The order is checked as well as the names: Minimal takes its folder name because its
    // manifest is broken, and Named appears as Things.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Minimal"), QStringLiteral("Things")}));
    // Loading the folder directly gives no theme either, so the missing sheet is noticed for a
    // single folder and not just while listing.
    EXPECT_FALSE(ThemeManager::loadThemeFolder(root.filePath(QStringLiteral("Empty"))));
}
