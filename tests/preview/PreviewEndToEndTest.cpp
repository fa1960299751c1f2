#include "platform/quicklook/QuickLookHost.h"
#include "preview/PreviewViewController.h"

#include "PreviewTestSupport.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

QVariant evaluate(WebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    test::waitUntil([&] { return done; });
    return result;
}

QString readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(PreviewEndToEnd, TourPageInTheWebView)
{
    QTemporaryDir out;
    const QString output = QDir(out.path()).filePath(QStringLiteral("Welcome.html"));
    QuickLookHost::Options options;
    options.input = test::sourcePath(QStringLiteral("examples/tour/Welcome.md"));
    options.output = output;
    PreviewViewController controller;
    QString printed;
    QString errors;
    QTextStream outStream(&printed);
    QTextStream errStream(&errors);
    ASSERT_EQ(QuickLookHost::run(controller, options, outStream, errStream), QuickLookHost::success) << errors.toStdString();
    EXPECT_TRUE(printed.contains(output)) << printed.toStdString();
    EXPECT_EQ(readAll(output), controller.webView()->loadedHTML());

    WebView& view = *controller.webView();
    EXPECT_EQ(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("Welcome"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelector('h1').textContent")).toString(),
        QStringLiteral("Welcome to Zav"));
    // Front matter is gone, the embedded heading section is in.
    EXPECT_FALSE(evaluate(view, QStringLiteral("document.body.textContent.includes('tags:')")).toBool());
    EXPECT_TRUE(evaluate(view, QStringLiteral("[...document.querySelectorAll('h2')].some(h => h.textContent == 'Goals')")).toBool());
    EXPECT_TRUE(evaluate(view, QStringLiteral("document.body.textContent.includes('the preview shows the')")).toBool());
    // Wiki links became file links to the sibling notes; a missing note is plain text.
    EXPECT_TRUE(evaluate(view, QStringLiteral("[...document.querySelectorAll('a')].some(a => a.href.startsWith('file:') && a.href.endsWith('/Projects.md'))")).toBool());
    EXPECT_FALSE(evaluate(view, QStringLiteral("document.body.innerHTML.includes('[[')")).toBool());
    // The table, its alignment and its cells as written.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('table tbody tr').length")).toInt(), 3);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelector('table tbody tr:nth-child(2) td:nth-child(4)').textContent")).toString(),
        QStringLiteral("180.00"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelector('table th:nth-child(2)').style.textAlign")).toString(),
        QStringLiteral("right"));
    // Alerts and task lists.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('.zav-alert').length")).toInt(), 4);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('ul.zav-tasks input[type=checkbox][disabled]').length")).toInt(), 3);
    // Images: the local chart is a data URL that decoded at its width; the missing one is a placeholder.
    EXPECT_TRUE(evaluate(view, QStringLiteral("[...document.images].every(i => i.src.startsWith('data:image/'))")).toBool());
    EXPECT_TRUE(test::waitUntil([&] {
        return evaluate(view, QStringLiteral("[...document.images].some(i => i.alt == 'A small chart' && i.naturalWidth == 240 && i.width == 240)")).toBool();
    }));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('.zav-image-placeholder').length")).toInt(), 1);
    // The diagram and the formulas are images.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('.zav-diagram img[alt=diagram]').length")).toInt(), 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('.zav-math img').length")).toInt(), 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('img.zav-inline-math').length")).toInt(), 1);
    EXPECT_TRUE(evaluate(view, QStringLiteral("document.body.textContent.includes('Prices such as $5 and $10 stay text.')")).toBool());
    // Code keeps its language class; no script anywhere; the content policy is in place.
    EXPECT_EQ(evaluate(view, QStringLiteral("document.querySelectorAll('code.language-cpp').length")).toInt(), 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.scripts.length")).toInt(), 0);
    EXPECT_TRUE(evaluate(view, QStringLiteral("document.querySelector('meta[http-equiv=Content-Security-Policy]').content.includes(\"script-src 'none'\")")).toBool());
}

TEST(PreviewEndToEnd, ProgramWritesThePageAndReportsReadErrors)
{
    QTemporaryDir out;
    const QString output = QDir(out.path()).filePath(QStringLiteral("page.html"));
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM),
        {test::sourcePath(QStringLiteral("examples/tour/Welcome.md")), QStringLiteral("-o"), output});
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(output));
    EXPECT_TRUE(readAll(output).startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">")));

    const QString missing = QDir(out.path()).filePath(QStringLiteral("missing.md"));
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM), {missing});
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), QuickLookHost::readFailed);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("zav-preview: No such file: ") + missing)) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("missing.html"))));
}

TEST(QuickLookHost, ParsesArguments)
{
    const auto options = std::get<QuickLookHost::Options>(QuickLookHost::parseArguments(
        {QStringLiteral("--png"), QStringLiteral("a.png"), QStringLiteral("note.md"), QStringLiteral("--width"),
            QStringLiteral("640"), QStringLiteral("--appearance"), QStringLiteral("dark"), QStringLiteral("-o"),
            QStringLiteral("x.html")}));
    EXPECT_EQ(options.input, QStringLiteral("note.md"));
    EXPECT_EQ(options.output, QStringLiteral("x.html"));
    EXPECT_EQ(options.png, QStringLiteral("a.png"));
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.appearance, WebView::Appearance::Dark);

    const QStringList bad[] = {
        {},
        {QStringLiteral("a.md"), QStringLiteral("b.md")},
        {QStringLiteral("a.md"), QStringLiteral("--width"), QStringLiteral("wide")},
        {QStringLiteral("a.md"), QStringLiteral("--appearance"), QStringLiteral("blue")},
        {QStringLiteral("a.md"), QStringLiteral("-o")},
        {QStringLiteral("a.md"), QStringLiteral("--bogus")},
    };
    for (const QStringList& arguments : bad)
        EXPECT_TRUE(std::holds_alternative<QString>(QuickLookHost::parseArguments(arguments))) << arguments.join(' ').toStdString();
}

TEST(QuickLookHost, DefaultOutputBesideTheInputOrInTheCurrentFolder)
{
    QTemporaryDir folder;
    EXPECT_EQ(QuickLookHost::defaultOutputPath(QDir(folder.path()).filePath(QStringLiteral("My.Note.md"))),
        QDir(folder.path()).filePath(QStringLiteral("My.Note.html")));
    const QString locked = QDir(folder.path()).filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(locked).isWritable())
        GTEST_SKIP() << "folders stay writable for this user";
    EXPECT_EQ(QuickLookHost::defaultOutputPath(QDir(locked).filePath(QStringLiteral("note.md"))),
        QDir::current().filePath(QStringLiteral("note.html")));
}
