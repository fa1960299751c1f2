/*
 * Exports Markdown notes as OpenDocument text and checks the result from outside, by unpacking
 * members of the written archive and matching their XML with patterns. One test runs the preview
 * program as a separate process; the others call the export in this process and wait for its
 * coroutine to end. Notes, pictures and output live in a temporary folder that goes away with its
 * test. The XML checks need the unzip tool, so the tests that read the archive skip when it is not
 * installed.
 */
#include "platform/quicklook/QuickLookHost.h"
#include "platform/text/OpenDocumentWriter.h"
#include "preview/RichTextExport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The text of one member of a zip file, read back with the unzip tool.
QString unzipped(const QString& archive, const QString& member)
{
    // With -p the tool writes the member's bytes to standard output without names or messages, so
    // the output is the member alone. The checks here are expectations, which do not stop the
    // caller: after a failure it goes on with whatever was read, perhaps an empty text.
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << member.toStdString();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

} // namespace

TEST(RichTextExport, ProgramWritesTheNoteAsOpenDocumentText)
{
    // This has to come before the first call of unzipped, which would otherwise start a process
    // with an empty program name.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    QTemporaryDir out;
    const QString odt = QDir(out.path()).filePath(QStringLiteral("welcome.odt"));
    QProcess program;
    // Standard output is searched for the path of the written file and standard error is shown
    // when the exit code is wrong, so the two must not be mixed.
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM),
        {test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QStringLiteral("--odt"), odt});
    // An assertion, because the exit code read next means nothing while the process is still
    // running.
    ASSERT_TRUE(program.waitForFinished(120000));
    ASSERT_EQ(program.exitCode(), QuickLookHost::success) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(odt));
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("Welcome.html")))) << "no page written";

    // The member is compared whole, so even a line break after the type would fail here.
    EXPECT_EQ(unzipped(odt, QStringLiteral("mimetype")), QStringLiteral("application/vnd.oasis.opendocument.text"));
    const QString content = unzipped(odt, QStringLiteral("content.xml"));
    // The title in a bold style of its own size, the task list, the web link, the pictures.
    const QRegularExpression title(QStringLiteral("<text:span text:style-name=\"(T\\d+)\">Welcome to Zav</text:span>"));
    // The captured group is the name of the style on the title's span, for example T3. The next
    // pattern needs it to find that style's definition.
    const auto titleMatch = title.match(content);
    ASSERT_TRUE(titleMatch.hasMatch()) << content.toStdString();
    // With T3 captured, %1 turns this into a search for the definition of T3, so the size and
    // weight checked are those of the title and not of some other bold text. The size must be in
    // whole points and stand right before the weight; other attributes may come ahead of both.
    const QRegularExpression titleStyle(QStringLiteral("style:name=\"%1\" style:family=\"text\">\\s*<style:text-properties "
                                                       "[^>]*fo:font-size=\"(\\d+)pt\" fo:font-weight=\"bold\"")
                                            .arg(titleMatch.captured(1)));
    const auto styleMatch = titleStyle.match(content);
    ASSERT_TRUE(styleMatch.hasMatch());
    EXPECT_GT(styleMatch.captured(1).toInt(), 20);
    // The task boxes are the list's markers.
    EXPECT_TRUE(content.contains(QStringLiteral("text:bullet-char=\"\u2611\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("Write the first note")));
    EXPECT_TRUE(content.contains(QStringLiteral("text:bullet-char=\"\u2610\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("xlink:href=\"https://example.org\">")));
    EXPECT_GE(content.count(QStringLiteral("<draw:image xlink:href=\"Pictures/")), 3) << "table, formula and chart";
    EXPECT_TRUE(content.contains(QStringLiteral("[Missing picture]")));
}

// What an office suite shows of a note: its outline, lists, title, code in a fixed-pitch font as
// one block, tables cut between rows to fit a page, inline pictures, each picture stored once.
TEST(RichTextExport, TheFileIsADocumentOfItsOwn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    QTemporaryDir out;
    // The odd size makes this picture easy to find again: its frames are expected at 6pt by 4pt,
    // one point for each pixel, which sets them apart from the table's pictures.
    QImage dot(6, 4, QImage::Format_ARGB32);
    dot.fill(Qt::green);
    const QString png = QDir(out.path()).filePath(QStringLiteral("dot.png"));
    ASSERT_TRUE(dot.save(png));
    QFile picture(png);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    // These are the file's own bytes under a different address. Storage that told pictures apart
    // by address alone would keep a second copy and fail the last check of this test.
    const QString inlined = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.readAll().toBase64());
    // The note holds one example of what is checked below: two heading levels, a numbered list
    // with a bullet nested in it, a code block of two lines, and one picture named four times,
    // twice plainly, once with a leading ./ and once inline through %1. The table's header comes
    // last so that the loop can append rows to it.
    QString markdown = QStringLiteral("# The title\n\n## Part\n\n1. one\n2. two\n   - inner\n\n"
                                      "```\nfirst line\nsecond line\n```\n\n"
                                      "![a](dot.png) ![b](dot.png) ![c](./dot.png) ![d](%1)\n\n| n | word |\n|---|---|\n")
                           .arg(inlined);
    // Eighty rows are meant to be taller than one page, which forces the table to be cut. Both
    // places marked %1 take the same number, so row 7 reads "| 7 | row 7 |".
    for (int i = 0; i < 80; ++i)
        markdown += QStringLiteral("| %1 | row %1 |\n").arg(i);
    const QString note = QDir(out.path()).filePath(QStringLiteral("note.md"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(markdown.toUtf8());
    // Closing writes out buffered bytes; the export opens the note by its path and would otherwise
    // find it incomplete.
    file.close();

    const QString odt = QDir(out.path()).filePath(QStringLiteral("note.odt"));
    // An empty optional means success, and a value describes the failure. The export is a
    // coroutine, so waitFor runs the event loop until it has finished.
    ASSERT_TRUE(QCoro::waitFor(RichTextExport::writeOpenDocument(note, odt, false)) == std::nullopt);
    const QString content = unzipped(odt, QStringLiteral("content.xml"));
    const QString styles = unzipped(odt, QStringLiteral("styles.xml"));

    EXPECT_EQ(content.count(QStringLiteral("text:outline-level=\"1\">")), 1) << content.toStdString();
    EXPECT_EQ(content.count(QStringLiteral("text:outline-level=\"2\">")), 1);
    EXPECT_TRUE(unzipped(odt, QStringLiteral("meta.xml")).contains(QStringLiteral("<dc:title>The title</dc:title>")));
    // The three are "one", "two" and "inner". The pattern leaves out the closing bracket so that
    // items with a start value are counted too.
    EXPECT_EQ(content.count(QStringLiteral("<text:list-item")), 3);
    EXPECT_TRUE(content.contains(QStringLiteral("<text:list-item text:start-value=\"2\"><text:p")));
    EXPECT_TRUE(content.contains(QStringLiteral(">one</text:span>"))) << "the number is the list's";

    // Both lines must sit in one paragraph and one span, parted by a line break element. A
    // paragraph for each line would not match.
    const QRegularExpression code(QStringLiteral("<text:p text:style-name=\"P\\d+\"><text:span text:style-name=\"(T\\d+)\">"
                                                 "first line<text:line-break/>second line</text:span></text:p>"));
    const auto codeMatch = code.match(content);
    ASSERT_TRUE(codeMatch.hasMatch()) << content.toStdString();
    // The same two steps as for the title: the span gives a style name, and the style's definition
    // gives the font.
    const QRegularExpression codeStyle(QStringLiteral("style:name=\"%1\" style:family=\"text\"><style:text-properties "
                                                      "style:font-name=\"([^\"]+)\"")
                                           .arg(codeMatch.captured(1)));
    const auto codeFont = codeStyle.match(content);
    ASSERT_TRUE(codeFont.hasMatch());
    EXPECT_NE(codeFont.captured(1), QStringLiteral("Sans"));
    // The font named by the code's style must also be declared, under the same name and as fixed
    // pitch. The family name is quoted inside an XML attribute, hence the escaped apostrophes.
    EXPECT_TRUE(content.contains(QStringLiteral("<style:font-face style:name=\"%1\" svg:font-family=\"&apos;%1&apos;\" "
                                                "style:font-pitch=\"fixed\"/>")
                                     .arg(codeFont.captured(1))));
    // OpenDocument writes a space in a style name as _20_, so this is the style "Preformatted
    // Text".
    EXPECT_TRUE(styles.contains(QStringLiteral("style:name=\"Preformatted_20_Text\"")));

    // The table: pictures of whole rows, none taller than the page's text.
    int pictures = 0;
    const QRegularExpression frame(QStringLiteral("svg:width=\"([\\d.]+)pt\" svg:height=\"([\\d.]+)pt\""));
    for (auto it = frame.globalMatch(content); it.hasNext();) {
        const auto match = it.next();
        EXPECT_LE(match.captured(2).toDouble(), OpenDocumentWriter::page.textHeight());
        ++pictures;
    }
    EXPECT_GE(pictures, 4 + 2) << "four inline pictures and a table of more than one page";
    // The same picture three times from the file and once inline: one stored picture for those.
    const QRegularExpression dots(QStringLiteral("svg:width=\"6pt\" svg:height=\"4pt\"[^/]*<draw:image xlink:href=\"([^\"]+)\""));
    // The set holds distinct stored names while the counter holds places of use. Four frames that
    // share one name give 4 uses and a set of 1.
    QSet<QString> stored;
    int uses = 0;
    for (auto it = dots.globalMatch(content); it.hasNext();) {
        stored.insert(it.next().captured(1));
        ++uses;
    }
    EXPECT_EQ(uses, 4);
    EXPECT_EQ(stored.size(), 1);
}

TEST(RichTextExport, ReadAndWriteFailuresAreReported)
{
    QTemporaryDir out;
    const QString odt = QDir(out.path()).filePath(QStringLiteral("note.odt"));
    // The note was never written, so reading is the step that fails. The result must say so in its
    // reading flag, and no output file may be left behind.
    const auto unread = QCoro::waitFor(
        RichTextExport::writeOpenDocument(QDir(out.path()).filePath(QStringLiteral("missing.md")), odt, false));
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->reading);
    EXPECT_FALSE(QFileInfo::exists(odt));

    const QString note = QDir(out.path()).filePath(QStringLiteral("note.md"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Note\n");
    file.close();
    // Here the note can be read but the folder for the output does not exist, so the flag must be
    // false. The same note is then exported to a usable path, which shows that the note was not
    // the cause.
    const auto unwritten = QCoro::waitFor(
        RichTextExport::writeOpenDocument(note, QDir(out.path()).filePath(QStringLiteral("no/such/folder.odt")), false));
    ASSERT_TRUE(unwritten);
    EXPECT_FALSE(unwritten->reading);
    EXPECT_TRUE(QCoro::waitFor(RichTextExport::writeOpenDocument(note, odt, false)) == std::nullopt);
    EXPECT_TRUE(QFileInfo(odt).size() > 0);

    // The option stands last with no path after it, so parsing gives a text instead of options.
    const auto options = QuickLookHost::parseArguments({QStringLiteral("a.md"), QStringLiteral("--odt")});
    EXPECT_TRUE(std::holds_alternative<QString>(options));
    // The option may also come before the note. If parsing had given a text, std::get would throw
    // and the test would fail.
    EXPECT_EQ(std::get<QuickLookHost::Options>(QuickLookHost::parseArguments(
                  {QStringLiteral("--odt"), QStringLiteral("x.odt"), QStringLiteral("a.md")}))
                  .odt,
        QStringLiteral("x.odt"));
}
