#include "platform/quicklook/QuickLookHost.h"
#include "preview/RichTextExport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The text of one member of a zip file, read back with the unzip tool.
QString unzipped(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << member.toStdString();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

} // namespace

TEST(RichTextExport, ProgramWritesTheNoteAsOpenDocumentText)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is installed by scripts/install-deps.sh";
    QTemporaryDir out;
    const QString odt = QDir(out.path()).filePath(QStringLiteral("welcome.odt"));
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM),
        {test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QStringLiteral("--odt"), odt});
    ASSERT_TRUE(program.waitForFinished(120000));
    ASSERT_EQ(program.exitCode(), QuickLookHost::success) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(odt));
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("Welcome.html")))) << "no page written";

    EXPECT_EQ(unzipped(odt, QStringLiteral("mimetype")), QStringLiteral("application/vnd.oasis.opendocument.text"));
    const QString content = unzipped(odt, QStringLiteral("content.xml"));
    // The title in a bold style of its own size, the task list, the web link, the pictures.
    const QRegularExpression title(QStringLiteral("<text:span text:style-name=\"(c\\d+)\">Welcome to Zav</text:span>"));
    const auto titleMatch = title.match(content);
    ASSERT_TRUE(titleMatch.hasMatch()) << content.toStdString();
    const QRegularExpression titleStyle(QStringLiteral("style:name=\"%1\" style:family=\"text\">\\s*<style:text-properties "
                                                       "fo:font-weight=\"bold\"[^>]*fo:font-size=\"(\\d+)pt\"")
                                            .arg(titleMatch.captured(1)));
    const auto styleMatch = titleStyle.match(content);
    ASSERT_TRUE(styleMatch.hasMatch());
    EXPECT_GT(styleMatch.captured(1).toInt(), 20);
    EXPECT_TRUE(content.contains(QStringLiteral("\u2611 ")));
    EXPECT_TRUE(content.contains(QStringLiteral("Write the first note")));
    EXPECT_TRUE(content.contains(QStringLiteral("\u2610 ")));
    EXPECT_TRUE(content.contains(QStringLiteral("<text:a xlink:href=\"https://example.org\">")));
    EXPECT_GE(content.count(QStringLiteral("<draw:image xlink:href=\"Pictures/")), 3) << "table, formula and chart";
    EXPECT_TRUE(content.contains(QStringLiteral("[Missing picture]")));
}

TEST(RichTextExport, ReadAndWriteFailuresAreReported)
{
    QTemporaryDir out;
    const QString odt = QDir(out.path()).filePath(QStringLiteral("note.odt"));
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
    const auto unwritten = QCoro::waitFor(
        RichTextExport::writeOpenDocument(note, QDir(out.path()).filePath(QStringLiteral("no/such/folder.odt")), false));
    ASSERT_TRUE(unwritten);
    EXPECT_FALSE(unwritten->reading);
    EXPECT_TRUE(QCoro::waitFor(RichTextExport::writeOpenDocument(note, odt, false)) == std::nullopt);
    EXPECT_TRUE(QFileInfo(odt).size() > 0);

    const auto options = QuickLookHost::parseArguments({QStringLiteral("a.md"), QStringLiteral("--odt")});
    EXPECT_TRUE(std::holds_alternative<QString>(options));
    EXPECT_EQ(std::get<QuickLookHost::Options>(QuickLookHost::parseArguments(
                  {QStringLiteral("--odt"), QStringLiteral("x.odt"), QStringLiteral("a.md")}))
                  .odt,
        QStringLiteral("x.odt"));
}
