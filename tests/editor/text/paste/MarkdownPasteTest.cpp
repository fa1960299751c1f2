/*
 * Checks the steps of pasting into Markdown text: recognising web addresses, writing paths and
 * links, saving images, choosing what a clipboard turns into, and finding the range a paste
 * filled. Links are mostly read back through MarkdownParser, so those tests compare meaning more
 * than spelling. Clipboards are built as QMimeData and wrapped in PasteboardContents. The image
 * tests write real files, and the expected names count up because a saved image takes a name that
 * the next call has to skip, so the order of calls matters.
 */
#include "editor/text/paste/MarkdownPaste.h"

#include "markdown/MarkdownParser.h"
#include "platform/AppPaths.h"
#include "platform/Pasteboard.h"
#include "platform/syntax/SyntaxNode.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A file that cannot be opened gives an empty array, so comparing it with the expected bytes fails
// by itself.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder must exist already, as QFile creates none. A failed open returns only from this
// helper, and the caller runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The first link or image of a Markdown text: its destination and its plain text.
std::optional<std::pair<QString, QString>> firstLink(const QString& markdown)
{
    const SyntaxDocument document = MarkdownParser::parse(markdown).first;
    // Images are looked for first, so an image wins over a link even when the link stands earlier.
    for (const SyntaxNode::Kind kind : {SyntaxNode::Kind::image, SyntaxNode::Kind::link}) {
        const std::vector<SyntaxNode> found = document.root().descendants(kind);
        if (!found.empty())
            return std::pair{kind == SyntaxNode::Kind::image ? found[0].source() : found[0].destination(), found[0].plainText()};
    }
    return std::nullopt;
}

// A web archive (XML property list) whose main page is `html`.
QByteArray webArchive(const QByteArray& html)
{
    // Property lists hold binary data as base64, which also keeps the page's own tags out of the
    // XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>WebMainResource</key><dict>"
           "<key>WebResourceData</key><data>" + html.toBase64() + "</data></dict></dict></plist>";
}

} // namespace

// White space around the address and the case of the scheme do not matter; a space inside, another
// scheme or a missing host rules it out.
TEST(MarkdownPaste, RecognisesWebURLs)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/docs", true},
        {"  http://example.com\n", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"https://example.com/a b", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com", false},
        {"https://", false},
        {"example.com", false},
        {"", false},
        {" \n ", false},
    };
    for (const auto& [string, expected] : cases)
        EXPECT_EQ(MarkdownPaste::isWebURL(QString::fromUtf8(string)), expected) << string;
}

// Paths that share more than the root become relative: /home/me/x/a.png and /home/me/notes share
// /home/me, which gives ../x/a.png, while /data/a.png and /notes share nothing and the path stays
// absolute. A final slash on the base and dot segments make no difference.
TEST(MarkdownPaste, RelativePaths)
{
    struct Case {
        const char* file;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"/notes/pasted-image.png", "/notes", "pasted-image.png"},
        {"/notes/pasted-image.png", "/notes/", "pasted-image.png"},
        {"/notes/img/a.png", "/notes", "img/a.png"},
        {"/notes/a.png", "/notes/sub/deeper", "../../a.png"},
        {"/home/me/x/a.png", "/home/me/notes", "../x/a.png"},
        {"/data/a.png", "/notes", "/data/a.png"},
        {"/notes/./sub/../a.png", "/notes", "a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownPaste::relativePath(QUrl::fromLocalFile(c.file), QUrl::fromLocalFile(c.base)), QString(c.expected))
            << c.file << " from " << c.base;
    EXPECT_EQ(MarkdownPaste::relativePath(QUrl::fromLocalFile("/a b/c.png"), std::nullopt), QString("/a b/c.png"));
}

// Whatever the file is called, the Markdown written for it reads back as its path and its name.
TEST(MarkdownPaste, LinksReadBackAsTheFilesPath)
{
    // Among these are characters that Markdown reads as its own, such as brackets, a backslash, a
    // backtick and an entity, and a name that starts with its only dot.
    const char* names[] = {
        "pasted-image-2.png", "my picture.png", "chart (final).png", "a)b.png", "a(b.png", "x<y>.png",
        "back\\slash.png", "caf\u00e9 & co.png", "a&amp;b.png", "[draft].pdf", "tick`s.png", "tab\there.png",
        "notes.md", ".hidden",
    };
    const QUrl base = QUrl::fromLocalFile("/home/me/notes");
    for (const char* name : names) {
        const QString fileName = QString::fromUtf8(name);
        // The first folder is the base itself and gives a bare name; the second gives a path
        // through .. with a space in it.
        for (const QString& folder : {QStringLiteral("/home/me/notes/"), QStringLiteral("/home/me/My Pictures/")}) {
            const QUrl file = QUrl::fromLocalFile(folder + fileName);
            const QString markdown = MarkdownPaste::imageMarkdown(file, base);
            const auto link = firstLink(markdown);
            ASSERT_TRUE(link) << markdown.toStdString();
            // Resolving the destination against the base undoes the relative path: ../My
            // Pictures/a)b.png cleans to /home/me/My Pictures/a)b.png.
            EXPECT_EQ(QDir::cleanPath(QDir("/home/me/notes").filePath(link->first)), folder + fileName) << markdown.toStdString();
            // The label is the name up to its last dot. A dot at position 0, as in .hidden, cuts
            // nothing off.
            const qsizetype dot = fileName.lastIndexOf(u'.');
            EXPECT_EQ(link->second, dot > 0 ? fileName.left(dot) : fileName) << markdown.toStdString();
        }
    }
    // From here the spelling is pinned too: the extension, in upper or lower case, decides between
    // an image and a plain link, and a path with a space goes in angle brackets.
    EXPECT_EQ(MarkdownPaste::imageMarkdown(QUrl::fromLocalFile("/home/me/notes/pasted-image-2.png"), base),
              QString("![pasted-image-2](pasted-image-2.png)"));
    EXPECT_EQ(MarkdownPaste::imageMarkdown(QUrl::fromLocalFile("/home/me/notes/Report.PDF"), base), QString("[Report](Report.PDF)"));
    EXPECT_EQ(MarkdownPaste::imageMarkdown(QUrl::fromLocalFile("/home/me/notes/Shot.JPEG"), base), QString("![Shot](Shot.JPEG)"));
    EXPECT_EQ(MarkdownPaste::imageMarkdown(QUrl::fromLocalFile("/home/me/Pasted Images/a.png"), std::nullopt),
              QString("![a](</home/me/Pasted Images/a.png>)"));
}

TEST(MarkdownPaste, WebAddressesReadBackAsTyped)
{
    for (const char* url : {"https://en.example.org/wiki/Foo_(bar)", "https://example.com/a)b", "https://example.com/?a=1&b=2",
                            "https://example.com/?x=&amp;"}) {
        QMimeData data;
        data.setText(QString::fromUtf8(url));
        const std::optional<QString> link = MarkdownPaste::linkOverSelection(PasteboardContents(&data), {0, 4}, "docs here");
        ASSERT_TRUE(link) << url;
        const auto parsed = firstLink(*link);
        ASSERT_TRUE(parsed) << link->toStdString();
        EXPECT_EQ(parsed->first, QString::fromUtf8(url)) << link->toStdString();
        EXPECT_EQ(parsed->second, QString("docs"));
    }
}

TEST(MarkdownPaste, LinkOverSelectionOnlyOverProse)
{
    struct Case {
        const char* text;
        TextRange selection;
        const char* pasted;
        std::optional<QString> expected;
    };
    // Selections are a start and a length, so {9, 4} is the word docs. An empty selection, one
    // that is itself an address, one inside a code span or fence, or pasted text that is no web
    // address gives nothing.
    const Case cases[] = {
        {"read the docs", {9, 4}, " https://example.com/docs\n", QString("[docs](https://example.com/docs)")},
        {"read the docs", {13, 0}, "https://example.com", std::nullopt},
        {"see https://old.example", {4, 19}, "https://example.com", std::nullopt},
        {"read the docs", {9, 4}, "someone@example.com", std::nullopt},
        {"a `code span` b", {4, 4}, "https://example.com", std::nullopt},
        {"```\ncode\n```\n", {4, 4}, "https://example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setText(QString::fromUtf8(c.pasted));
        EXPECT_EQ(MarkdownPaste::linkOverSelection(PasteboardContents(&data), c.selection, QString::fromUtf8(c.text)), c.expected)
            << c.text;
    }
}

// Each call also writes the bytes, which is why the next one finds the name taken. The folder does
// not exist at first, so the first call has to create it.
TEST(MarkdownPaste, PastedImagesTakeTheFirstFreeNameAndNeverOverwrite)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("notes/deeper");
    const QByteArray png = test::encodedImage("PNG");

    const auto first = MarkdownPaste::freePastedImageURL(QUrl::fromLocalFile(folder), png);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toLocalFile(), folder + "/pasted-image.png");
    EXPECT_EQ(fileBytes(first->toLocalFile()), png);

    const auto second = MarkdownPaste::freePastedImageURL(QUrl::fromLocalFile(folder), png);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->toLocalFile(), folder + "/pasted-image-2.png");

    // Names already taken, by a file or by a dangling link, are skipped and left as they were.
    writeFile(folder + "/pasted-image-3.png", "mine");
    // The target does not exist, and QFile::exists says false for such a link. Writing through it
    // would create nowhere.png, which the last check rules out.
    ASSERT_TRUE(QFile::link(folder + "/nowhere.png", folder + "/pasted-image-4.png"));
    const auto fifth = MarkdownPaste::freePastedImageURL(QUrl::fromLocalFile(folder), png);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->toLocalFile(), folder + "/pasted-image-5.png");
    EXPECT_EQ(fileBytes(folder + "/pasted-image-3.png"), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/nowhere.png"));
}

TEST(MarkdownPaste, PastedImagesFallBackToTheApplicationSupportFolder)
{
    QTemporaryDir dir;
    const QByteArray png = test::encodedImage("PNG");
    const QString blocked = dir.filePath("not-a-folder");
    // A plain file where the folder should be makes saving there fail.
    writeFile(blocked, "x");
    const QString fallback = AppPaths::applicationSupportDirectory() + "/Zav/Pasted Images";
    EXPECT_EQ(MarkdownPaste::pastedImagesFolder(), fallback);
    // Images left by an earlier run would take pasted-image.png and shift the numbers expected
    // below.
    QDir(fallback).removeRecursively();

    const auto saved = MarkdownPaste::savePastedImage(png, QUrl::fromLocalFile(blocked));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->toLocalFile(), fallback + "/pasted-image.png");
    const auto untitled = MarkdownPaste::savePastedImage(png, std::nullopt);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->toLocalFile(), fallback + "/pasted-image-2.png");
    // Untitled documents link the absolute path, which holds a space.
    EXPECT_EQ(MarkdownPaste::imageMarkdown(*untitled, std::nullopt), "![pasted-image-2](<" + fallback + "/pasted-image-2.png>)");
    QDir(fallback).removeRecursively();
}

// PNG data passes through byte for byte, TIFF is encoded anew, and data that does not decode gives
// nothing.
TEST(MarkdownPaste, ImagesArriveAsPNG)
{
    const QByteArray png = test::encodedImage("PNG");
    QMimeData pngData;
    pngData.setData("image/png", png);
    EXPECT_EQ(MarkdownPaste::pastedImagePNG(PasteboardContents(&pngData)), png);

    QMimeData tiffData;
    tiffData.setData("image/tiff", test::encodedImage("TIFF", {5, 4}));
    const auto converted = MarkdownPaste::pastedImagePNG(PasteboardContents(&tiffData));
    ASSERT_TRUE(converted);
    // Naming the format makes decoding fail if the TIFF bytes were passed on unchanged. The
    // unequal sides would show a swap of width and height.
    const QImage image = QImage::fromData(*converted, "PNG");
    EXPECT_EQ(image.size(), QSize(5, 4));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));

    QMimeData broken;
    broken.setData("image/tiff", "not an image");
    EXPECT_EQ(MarkdownPaste::pastedImagePNG(PasteboardContents(&broken)), std::nullopt);
}

// The cases share one folder, so the second saved image becomes pasted-image-2.png; another saved
// image placed before it changes the expected names.
TEST(MarkdownPaste, ContentRoutes)
{
    using Kind = MarkdownPaste::Content::Kind;
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QByteArray png = test::encodedImage("PNG");
    struct Case {
        const char* name;
        // A function fills a fresh QMimeData for each case, because such an object cannot be
        // copied out of a table.
        std::function<void(QMimeData&)> fill;
        const char* text;
        TextRange selection;
        MarkdownPaste::Content expected;
    };
    // An image is saved when the text beside it is blank and no file URLs come with it; one that
    // does not decode gives way to HTML. HTML without structure, or pasted inside a code fence,
    // gives plainAsIs. Cells that come with tab-separated text stay text, and both CR LF and a
    // lone CR become a line feed.
    const Case cases[] = {
        {"image only", [&](QMimeData& d) { d.setData("image/png", png); }, "", {0, 0}, {Kind::markdown, "![pasted-image](pasted-image.png)"}},
        {"image with blank string", [&](QMimeData& d) { d.setData("image/png", png); d.setText(" \n"); }, "", {0, 0},
         {Kind::markdown, "![pasted-image-2](pasted-image-2.png)"}},
        {"image with a string", [&](QMimeData& d) { d.setData("image/png", png); d.setText("caption"); }, "", {0, 0}, {Kind::plainAsIs, ""}},
        {"broken image falls to HTML", [&](QMimeData& d) { d.setData("image/tiff", "??"); d.setHtml("<h1>Title</h1>"); }, "", {0, 0},
         {Kind::markdown, "# Title"}},
        {"file URLs stay plain", [&](QMimeData& d) { d.setData("image/png", png); d.setUrls({QUrl::fromLocalFile("/tmp/a.png")}); d.setText("/tmp/a.png"); },
         "", {0, 0}, {Kind::plainAsIs, ""}},
        {"HTML", [](QMimeData& d) { d.setHtml("<p>Some <b>bold</b> text</p>"); d.setText("Some bold text"); }, "", {0, 0},
         {Kind::markdown, "Some **bold** text"}},
        {"web archive", [](QMimeData& d) { d.setData(Pasteboard::mimeType(Pasteboard::webArchiveType), webArchive("<h2>Archived</h2>")); },
         "", {0, 0}, {Kind::markdown, "## Archived"}},
        {"older web archive", [](QMimeData& d) { d.setData(Pasteboard::mimeType(Pasteboard::legacyWebArchiveType), webArchive("<i>old</i>")); },
         "", {0, 0}, {Kind::markdown, "*old*"}},
        {"HTML without structure", [](QMimeData& d) { d.setHtml("<p>plain</p>"); d.setText("plain"); }, "", {0, 0}, {Kind::plainAsIs, ""}},
        {"HTML into code", [](QMimeData& d) { d.setHtml("<b>bold</b>"); d.setText("bold"); }, "```\n\n```", {4, 0}, {Kind::plainAsIs, ""}},
        {"spreadsheet cells", [](QMimeData& d) { d.setHtml("<table><tr><td>a</td><td>b</td></tr></table>"); d.setText("a\tb\r\n");
                                 d.setData(Pasteboard::mimeType(Pasteboard::tabSeparatedType), "a\tb\r\n"); },
         "", {0, 0}, {Kind::markdown, "a\tb\n"}},
        {"CR LF", [](QMimeData& d) { d.setText("one\r\ntwo\rthree\n"); }, "", {0, 0}, {Kind::markdown, "one\ntwo\nthree\n"}},
        {"nothing to paste", [](QMimeData&) {}, "", {0, 0}, {Kind::plainAsIs, ""}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(MarkdownPaste::content(PasteboardContents(&data), c.selection, QString::fromUtf8(c.text), folder), c.expected) << c.name;
    }

    // An image that can be written nowhere is refused, not pasted as something else.
    QMimeData image;
    image.setData("image/png", png);
    // Both places have to fail for this outcome: the given folder and, through this variable, the
    // application data folder. No new folder can be made under /proc.
    qputenv("XDG_DATA_HOME", QByteArray("/proc/no-such-place"));
    EXPECT_EQ(MarkdownPaste::content(PasteboardContents(&image), {0, 0}, "", QUrl::fromLocalFile("/proc/no-such-place")).kind,
              Kind::imageNotSaved);
    // The variable holds for the whole process, so it must not keep pointing to /proc.
    qputenv("XDG_DATA_HOME", QDir(dir.path()).filePath("data").toUtf8());
}

// The range runs from the start of the old selection to the new caret: 45 - 5 is 40 and 44 - 5 is
// 39. A caret that has not moved past that start gives no range. In the last case the text grew by
// 7 but the caret stands at 2, so the length is 2.
TEST(MarkdownPaste, PastedRange)
{
    struct Case {
        TextRange before;
        qsizetype lengthBefore;
        TextRange after;
        qsizetype lengthAfter;
        std::optional<TextRange> expected;
    };
    const Case cases[] = {
        {{5, 0}, 10, {45, 0}, 50, TextRange{5, 40}},   // 40 units typed in at 5
        {{5, 3}, 10, {44, 0}, 46, TextRange{5, 39}},   // a selection of 3 replaced by 39
        {{5, 0}, 10, {5, 0}, 10, std::nullopt},        // nothing happened
        {{5, 3}, 10, {5, 0}, 7, std::nullopt},         // the selection was only deleted
        {{0, 0}, 0, {2, 0}, 7, TextRange{0, 2}},       // the caret ends inside the insertion
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownPaste::pastedRange(c.before, c.lengthBefore, c.after, c.lengthAfter), c.expected)
            << c.before.location << "+" << c.before.length;
}
