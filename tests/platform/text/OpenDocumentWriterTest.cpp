/*
 * Writes attributed strings to .odt files in a temporary folder and checks the XML inside the
 * resulting zip. The first test covers the package members, lengths, colours, a link and a failing
 * path; the second covers headings, lists, code and shared pictures. Both go from building the
 * text through OpenDocumentWriter::write to reading the members back with the external unzip tool,
 * and are skipped where that tool is not found. Many checks compare exact runs of XML, so a
 * changed attribute order in the output fails them even when the meaning is the same.
 */
#include "platform/text/OpenDocumentWriter.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Three paragraphs: a styled heading, an indented list line whose tail is a link, and a picture
// alone on its line. The first test's expected numbers come from the values set here, so change
// the two together.
AttributedString sample()
{
    TextAttributes heading;
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSizeF(24);
    big.setBold(true);
    heading.font = big;
    heading.color = QColor(QStringLiteral("#aa2200"));
    ParagraphStyle headingStyle;
    headingStyle.paragraphSpacing = 10;
    headingStyle.paragraphSpacingBefore = 7.5;
    heading.paragraphStyle = headingStyle;

    TextAttributes item;
    ParagraphStyle itemStyle;
    // The file states the first line relative to the rest of the paragraph: 20 - 38 gives the text
    // indent of -18pt, and 38 becomes the left margin.
    itemStyle.firstLineHeadIndent = 20;
    itemStyle.headIndent = 38;
    item.paragraphStyle = itemStyle;
    // Copied from the item so that both runs of the line carry the same paragraph style.
    TextAttributes link = item;
    link.link = QUrl(QStringLiteral("https://example.org/page"));
    link.underlineStyle = LineStyle::single;

    TextAttributes image;
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // The bounds differ from the image's 30 by 20 pixels on purpose: the file must give the
    // picture 60pt by 40pt, taken from the rectangle and not from the pixels.
    image.attachment = TextAttachment{picture, QRectF(0, -20, 60, 40)};

    AttributedString text(QStringLiteral("Title\n"), heading);
    text.append(AttributedString(QStringLiteral("\u2022 list item "), item));
    text.append(AttributedString(QStringLiteral("with link"), link));
    text.append(AttributedString(QStringLiteral("\n")));
    text.append(AttributedString(QString(AttachmentCharacter), image));
    text.append(AttributedString(QStringLiteral("\n")));
    return text;
}

} // namespace

// The text of one member of a zip file, read back with the unzip tool.
QString unzipped(const QString& archive, const QString& member)
{
    // With -p the tool writes the bare member to standard output, without names or headings, so
    // the result can be compared as a whole. The EXPECT macros are needed here because the ASSERT
    // ones return without a value, which a function returning a string cannot do.
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << member.toStdString();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The member names in the order the archive lists them, one per line through -Z1. Skipping empty
// parts drops the piece after the last newline, so an archive without names gives an empty list.
QStringList members(const QString& archive)
{
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), {QStringLiteral("-Z1"), archive});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(OpenDocumentWriter, WritesAnOpenDocumentTextFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("note.odt"));
    // No value means success. The test stops on an error, since everything below reads the file.
    ASSERT_EQ(OpenDocumentWriter::write(sample(), path), std::nullopt);

    const QStringList parts = members(path);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_EQ(parts.first(), QStringLiteral("mimetype")) << "the type comes first";
    // An exact comparison: even a trailing newline in the member would fail it.
    EXPECT_EQ(unzipped(path, QStringLiteral("mimetype")), QStringLiteral("application/vnd.oasis.opendocument.text"));
    // The filter matches any name containing the text, so a separate entry for the folder itself
    // would count too and make this 2.
    EXPECT_EQ(parts.filter(QStringLiteral("Pictures/")).size(), 1);
    const QString content = unzipped(path, QStringLiteral("content.xml"));
    EXPECT_TRUE(content.contains(QStringLiteral(">Title<"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("\u2022 list item ")));
    EXPECT_TRUE(content.contains(QStringLiteral("xlink:href=\"https://example.org/page\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("<draw:image")));
    // Lengths in points, as the text gives them.
    EXPECT_TRUE(content.contains(QStringLiteral("svg:width=\"60pt\" svg:height=\"40pt\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:text-indent=\"-18pt\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:margin-left=\"38pt\"")));
    // The space before the paragraph, 7.5, is the top margin and the space after it, 10, the
    // bottom one.
    EXPECT_TRUE(content.contains(QStringLiteral("fo:margin-top=\"7.5pt\" fo:margin-bottom=\"10pt\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:font-size=\"24pt\" fo:font-weight=\"bold\" fo:color=\"#aa2200\"")))
        << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("style:text-underline-style=\"solid\"")));
    for (const QString& part : {QStringLiteral("styles.xml"), QStringLiteral("meta.xml"), QStringLiteral("META-INF/manifest.xml")})
        EXPECT_TRUE(parts.contains(part)) << part.toStdString();

    // The folder "missing" does not exist, so the writer has to return an error instead of
    // creating it or reporting success.
    EXPECT_NE(OpenDocumentWriter::write(sample(), QDir(folder.path()).filePath(QStringLiteral("missing/x.odt"))),
        std::nullopt);
}

// What an office suite's navigator, table of contents and list numbering read: headings with
// their outline level, the title, lists nested and numbered by the file, code in its fixed-pitch
// family as one block, and each picture stored once.
TEST(OpenDocumentWriter, HeadingsListsCodeAndPicturesAreTheFilesOwn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    // One paragraph with its line break, both under the same attributes. Without a font argument
    // the font stays unset.
    const auto paragraph = [](const QString& text, ParagraphStyle style, std::optional<QFont> font = std::nullopt) {
        TextAttributes attributes;
        attributes.paragraphStyle = style;
        attributes.font = font;
        return AttributedString(text + QLatin1Char('\n'), attributes);
    };
    // The marker goes in twice, as the start of the text and in the list item's data, so the
    // checks below can show that the writer takes it out of the text.
    const auto item = [&](const QString& marker, int level, int list, bool ordered, int number, const QString& text) {
        ParagraphStyle style;
        style.listItem = TextListItem{level, list, ordered, number, marker};
        return paragraph(marker + QLatin1Char(' ') + text, style);
    };
    ParagraphStyle heading;
    // The level 2 heading comes before the level 1 heading, and the expected title is the first
    // heading in the text, not the highest. Its ampersand also checks the escaping in content.xml
    // and meta.xml.
    heading.headerLevel = 2;
    ParagraphStyle top;
    top.headerLevel = 1;
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPointSizeF(11);
    // If the font is missing, Qt substitutes another that may not be fixed-pitch, and the code
    // checks below would then fail for a reason that has nothing to do with the writer.
    ASSERT_TRUE(QFontInfo(mono).fixedPitch()) << "fonts-dejavu-core is installed by scripts/install-deps.sh";

    AttributedString text = paragraph(QStringLiteral("Intro & more"), heading);
    text.append(paragraph(QStringLiteral("Second"), top));
    text.append(item(QStringLiteral("1."), 1, 1, true, 1, QStringLiteral("first")));
    text.append(item(QStringLiteral("\u2022"), 2, 2, false, 1, QStringLiteral("nested")));
    // A task box inside an ordered list: it counts as number 2 but shows a box, so this item needs
    // a style of its own, and the item after it has to state its number, 3.
    text.append(item(QStringLiteral("\u2610"), 1, 1, true, 2, QStringLiteral("task")));
    text.append(item(QStringLiteral("3."), 1, 1, true, 3, QStringLiteral("third")));
    // U+2028 breaks the line without ending the paragraph, so both lines of code stay in one
    // block. The two spaces after it must come out as a counted space element, as plain XML
    // whitespace would collapse.
    text.append(paragraph(QStringLiteral("int a;\u2028  return a;"), ParagraphStyle{}, mono));
    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    // A deep copy has the same pixels but its own data and cache key, so finding it equal to the
    // first takes a comparison of the contents. The first two uses share one image.
    QImage equal = picture.copy();
    for (const QImage& image : {picture, picture, equal}) {
        TextAttributes attachment;
        attachment.attachment = TextAttachment{image, QRectF(0, -30, 40, 30)};
        text.append(AttributedString(QString(AttachmentCharacter), attachment));
    }
    text.append(AttributedString(QStringLiteral("\n")));

    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("structure.odt"));
    ASSERT_EQ(OpenDocumentWriter::write(text, path), std::nullopt);
    const QString content = unzipped(path, QStringLiteral("content.xml"));
    const QString styles = unzipped(path, QStringLiteral("styles.xml"));

    EXPECT_TRUE(content.contains(QRegularExpression(
        QStringLiteral("<text:h text:style-name=\"P\\d+\" text:outline-level=\"2\"><text:span>Intro &amp; more</text:span></text:h>"))))
        << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("text:outline-level=\"1\"><text:span>Second<")));
    EXPECT_TRUE(styles.contains(QStringLiteral("style:name=\"Heading_20_2\" style:display-name=\"Heading 2\"")));
    EXPECT_TRUE(unzipped(path, QStringLiteral("meta.xml")).contains(QStringLiteral("<dc:title>Intro &amp; more</dc:title>")));

    // One list, the nested one inside its first item; the markers are the list's, not the text's.
    const QRegularExpression lists(QStringLiteral(
        "<text:list text:style-name=\"(L\\d+)\"><text:list-item text:start-value=\"1\"><text:p[^>]*><text:span>first</text:span></text:p>"
        "<text:list text:style-name=\"(L\\d+)\"><text:list-item><text:p[^>]*><text:span>nested</text:span></text:p></text:list-item></text:list>"
        "</text:list-item><text:list-item text:style-override=\"(L\\d+)\"><text:p[^>]*><text:span>task</text:span></text:p></text:list-item>"
        "<text:list-item text:start-value=\"3\"><text:p[^>]*><text:span>third</text:span></text:p></text:list-item></text:list>"));
    // The style names are numbered by the writer, so they are captured and not spelled out: 1 is
    // the outer list's style, 2 the nested list's, 3 the override on the task item. Each span must
    // hold the bare text, which fails if a marker such as "1. " is left in it.
    const auto match = lists.match(content);
    ASSERT_TRUE(match.hasMatch()) << content.toStdString();
    // The marker "1." is split into the number format "1" and the suffix ".".
    EXPECT_TRUE(content.contains(QStringLiteral("<text:list-style style:name=\"%1\"><text:list-level-style-number text:level=\"1\" "
                                                "style:num-suffix=\".\" style:num-format=\"1\">")
                                     .arg(match.captured(1))));
    EXPECT_TRUE(content.contains(QStringLiteral("<text:list-style style:name=\"%1\"><text:list-level-style-bullet text:level=\"1\" "
                                                "text:bullet-char=\"\u2022\">")
                                     .arg(match.captured(2))));
    EXPECT_TRUE(content.contains(QStringLiteral("style:name=\"%1\"><text:list-level-style-bullet text:level=\"1\" "
                                                "text:bullet-char=\"\u2610\">")
                                     .arg(match.captured(3))));

    // Code: one paragraph of the preformatted style, its lines broken, in its family by name.
    const QRegularExpression code(QStringLiteral(
        "<text:p text:style-name=\"(P\\d+)\"><text:span text:style-name=\"T\\d+\">int a;<text:line-break/><text:s text:c=\"2\"/>return a;</text:span></text:p>"));
    const auto codeMatch = code.match(content);
    ASSERT_TRUE(codeMatch.hasMatch()) << content.toStdString();
    // The captured paragraph style is looked up by name, which ties the matched paragraph to the
    // preformatted parent style.
    EXPECT_TRUE(content.contains(QStringLiteral("style:name=\"%1\" style:family=\"paragraph\" style:parent-style-name=\"Preformatted_20_Text\"")
                                     .arg(codeMatch.captured(1))));
    EXPECT_TRUE(content.contains(QStringLiteral("<style:font-face style:name=\"DejaVu Sans Mono\" svg:font-family=\"&apos;DejaVu Sans Mono&apos;\" style:font-pitch=\"fixed\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("style:display-name=\"Preformatted Text\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" "
                                               "style:class=\"html\"><style:text-properties style:font-name=\"DejaVu Sans Mono\"")))
        << styles.toStdString();

    // Three uses, one picture.
    EXPECT_EQ(content.count(QStringLiteral("<draw:image")), 3);
    EXPECT_EQ(members(path).filter(QStringLiteral("Pictures/")).size(), 1);
}
