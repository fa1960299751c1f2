#include "platform/text/OpenDocumentWriter.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

using namespace zav;

namespace {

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
    itemStyle.firstLineHeadIndent = 20;
    itemStyle.headIndent = 38;
    item.paragraphStyle = itemStyle;
    TextAttributes link = item;
    link.link = QUrl(QStringLiteral("https://example.org/page"));
    link.underlineStyle = LineStyle::single;

    TextAttributes image;
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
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

TEST(OpenDocumentWriter, ParagraphsRunsAndImagesBecomeTextBlocks)
{
    const auto document = OpenDocumentWriter::textDocument(sample());
    ASSERT_EQ(document->blockCount(), 3) << "the final line break adds no empty paragraph";

    const QTextBlock title = document->firstBlock();
    EXPECT_EQ(title.text(), QStringLiteral("Title"));
    // Points become the document's pixels, 96 per inch.
    EXPECT_DOUBLE_EQ(title.blockFormat().bottomMargin(), 10 * 4.0 / 3);
    EXPECT_EQ(title.blockFormat().topMargin(), 10);
    const QTextCharFormat titleFormat = title.begin().fragment().charFormat();
    EXPECT_EQ(titleFormat.fontPointSize(), 24);
    EXPECT_EQ(titleFormat.fontWeight(), QFont::Bold);
    EXPECT_EQ(titleFormat.foreground().color(), QColor(QStringLiteral("#aa2200")));

    const QTextBlock item = title.next();
    EXPECT_EQ(item.text(), QStringLiteral("\u2022 list item with link"));
    EXPECT_DOUBLE_EQ(item.blockFormat().leftMargin(), 38 * 4.0 / 3);
    EXPECT_EQ(item.blockFormat().textIndent(), -24);
    bool sawLink = false;
    for (auto it = item.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == QStringLiteral("with link")) {
            sawLink = true;
            EXPECT_TRUE(it.fragment().charFormat().isAnchor());
            EXPECT_EQ(it.fragment().charFormat().anchorHref(), QStringLiteral("https://example.org/page"));
        }
    }
    EXPECT_TRUE(sawLink);

    const QTextCharFormat imageFormat = item.next().begin().fragment().charFormat();
    ASSERT_TRUE(imageFormat.isImageFormat());
    EXPECT_EQ(imageFormat.toImageFormat().width(), 80);
    EXPECT_DOUBLE_EQ(imageFormat.toImageFormat().height(), 40 * 4.0 / 3);
    EXPECT_EQ(document->resource(QTextDocument::ImageResource, QUrl(imageFormat.toImageFormat().name())).value<QImage>().size(),
        QSize(30, 20));
}

TEST(OpenDocumentWriter, WritesAnOpenDocumentTextFile)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("note.odt"));
    ASSERT_EQ(OpenDocumentWriter::write(sample(), path), std::nullopt);

    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.start(unzip, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    EXPECT_TRUE(run({QStringLiteral("-l"), path}).contains(QStringLiteral("Pictures/")));
    const QString content = run({QStringLiteral("-p"), path, QStringLiteral("content.xml")});
    EXPECT_TRUE(content.contains(QStringLiteral(">Title<"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("\u2022 list item ")));
    EXPECT_TRUE(content.contains(QStringLiteral("xlink:href=\"https://example.org/page\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("<draw:image")));
    EXPECT_TRUE(content.contains(QStringLiteral("svg:width=\"60pt\" svg:height=\"40pt\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:text-indent=\"-18pt\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:font-weight=\"bold\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("fo:margin-left=\"38pt\"")));

    EXPECT_NE(OpenDocumentWriter::write(sample(), QDir(folder.path()).filePath(QStringLiteral("missing/x.odt"))),
        std::nullopt);
}
