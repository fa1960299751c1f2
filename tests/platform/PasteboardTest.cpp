/*
 * Exercises the pasteboard in both directions against Qt's clipboard and mime data. The general
 * pasteboard is a wrapper over the application's clipboard, so these tests share one state and
 * need a running QGuiApplication; a test that depends on an empty board clears it first. Writing
 * takes two steps, declaring types and then setting a string for each. PasteboardContents is read
 * from a QMimeData directly, which keeps its test off the clipboard.
 */
#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace zav;

TEST(Pasteboard, WritesDeclaredTypesUnderTheirMimeTypes)
{
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    // Types must be declared before their strings are set; setString returns false for a type left
    // out here.
    board.declareTypes({Pasteboard::tabSeparatedType, Pasteboard::htmlType, Pasteboard::stringType});
    EXPECT_TRUE(board.setString("a\tb", Pasteboard::tabSeparatedType));
    EXPECT_TRUE(board.setString("<table></table>", Pasteboard::htmlType));
    EXPECT_TRUE(board.setString("plain ü", Pasteboard::stringType));

    EXPECT_EQ(board.string(Pasteboard::tabSeparatedType), QString("a\tb"));
    EXPECT_EQ(board.string(Pasteboard::htmlType), QString("<table></table>"));
    EXPECT_EQ(board.string(Pasteboard::stringType), QString("plain ü"));

    // Other applications see the standard MIME types.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The next checks dereference data, so a null pointer has to end the test.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QString("plain ü"));
    EXPECT_EQ(data->html(), QString("<table></table>"));
    EXPECT_EQ(QString::fromUtf8(data->data("text/tab-separated-values")), QString("a\tb"));
}

TEST(Pasteboard, RefusesUndeclaredTypesAndForgetsOnClear)
{
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.declareTypes({Pasteboard::htmlType});
    // The string type was not declared, so the write is refused and reports it.
    EXPECT_FALSE(board.setString("x", Pasteboard::stringType));
    EXPECT_TRUE(board.setString("<b>x</b>", Pasteboard::htmlType));
    // Reading a type that holds nothing gives nullopt, not an empty string, and so does an unknown
    // type name.
    EXPECT_EQ(board.string(Pasteboard::tabSeparatedType), std::nullopt);
    EXPECT_EQ(board.string("com.example.private"), std::nullopt);

    board.clearContents();
    EXPECT_EQ(board.string(Pasteboard::htmlType), std::nullopt);
}

TEST(Pasteboard, ReadsWhatAnotherApplicationPut)
{
    // The clipboard takes ownership of the mime data, so it must be allocated with new and not
    // deleted here.
    auto* data = new QMimeData;
    data->setText("from elsewhere");
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(Pasteboard::general().string(Pasteboard::stringType), QString("from elsewhere"));
    EXPECT_EQ(Pasteboard::general().string(Pasteboard::htmlType), std::nullopt);
}

TEST(Pasteboard, PrivateTypesKeepTheirNames)
{
    Pasteboard& board = Pasteboard::general();
    board.declareTypes({"com.example.cells"});
    EXPECT_TRUE(board.setString("1", "com.example.cells"));
    EXPECT_EQ(board.string("com.example.cells"), QString("1"));
    // Two private types need distinct MIME types, or data written under one name could be read
    // under the other.
    EXPECT_NE(Pasteboard::mimeType("com.example.cells"), Pasteboard::mimeType("com.example.other"));
}

TEST(PasteboardContents, ReadsImagesFileURLsAndWebArchives)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QMimeData data;
    data.setImageData(image);
    // One remote and one local URL: both appear in the text, but fileURLs() returns just the local
    // one, with its space intact.
    data.setUrls({QUrl("https://example.com/a"), QUrl::fromLocalFile("/tmp/a b.pdf")});
    data.setData(Pasteboard::mimeType(Pasteboard::legacyWebArchiveType), "archive");
    // These bytes are no valid TIFF. They come back unchanged, which shows that stored data is
    // passed on without decoding.
    data.setData("image/tiff", "tiff bytes");
    // The types are reported in a fixed order, not in the order set above: the archive was added
    // before the TIFF but is listed last.
    const PasteboardContents contents(&data);

    // Qt offers URLs as text too.
    EXPECT_EQ(contents.types(), (QStringList{Pasteboard::stringType, Pasteboard::pngType, Pasteboard::tiffType, Pasteboard::fileURLType,
                                             Pasteboard::legacyWebArchiveType}));
    // An image Qt holds decoded comes out as PNG.
    const std::optional<QByteArray> png = contents.data(Pasteboard::pngType);
    // The optional is dereferenced next, so a missing PNG must stop the test here.
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(2, 2));
    EXPECT_EQ(contents.data(Pasteboard::tiffType), QByteArray("tiff bytes"));
    EXPECT_EQ(contents.fileURLs(), (std::vector<QUrl>{QUrl::fromLocalFile("/tmp/a b.pdf")}));
    EXPECT_EQ(contents.data(Pasteboard::legacyWebArchiveType), QByteArray("archive"));
    EXPECT_TRUE(contents.string(Pasteboard::stringType)->contains("https://example.com/a"));

    // Remote URLs alone are no file URLs; no data at all reads as an empty pasteboard.
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a")});
    EXPECT_FALSE(PasteboardContents(&remote).hasType(Pasteboard::fileURLType));
    EXPECT_TRUE(PasteboardContents(nullptr).types().isEmpty());
}
