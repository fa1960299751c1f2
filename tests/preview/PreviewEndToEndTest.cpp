#include "platform/quicklook/QuickLookHost.h"
#include "preview/PreviewViewController.h"

#include "PreviewTestSupport.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace zav;
using zav::test::evaluate;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
    bool crashed = false;
};

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const std::function<void()>& inChild = {}, const QString& workingDirectory = {})
{
    QProcess program;
    program.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        program.setWorkingDirectory(workingDirectory);
    if (inChild)
        program.setChildProcessModifier(inChild);
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM), arguments);
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
    }
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError()), program.exitStatus() == QProcess::CrashExit};
}

} // namespace

TEST(PreviewEndToEnd, TourPageInTheWebView)
{
    QTemporaryDir out;
    const QString output = QDir(out.path()).filePath(QStringLiteral("Welcome.html"));
    QuickLookHost::Options options;
    options.input = test::sourcePath(QStringLiteral("examples/tour/Welcome.md"));
    options.output = output;
    // With a snapshot asked for, the page is loaded once, and that page is the one written.
    options.png = QDir(out.path()).filePath(QStringLiteral("Welcome.png"));
    PreviewViewController controller;
    // This page is checked for what it shows, not for how fast: on a loaded machine the first
    // formula's typesetting can pass the everyday budget, and the formula would stay source.
    controller.mathTimeBudget = std::chrono::minutes(2);
    QString printed;
    QString errors;
    QTextStream outStream(&printed);
    QTextStream errStream(&errors);
    ASSERT_EQ(QuickLookHost::run(controller, options, outStream, errStream), QuickLookHost::success) << errors.toStdString();
    EXPECT_TRUE(printed.contains(output)) << printed.toStdString();
    EXPECT_EQ(readAll(output), controller.webView()->loadedHTML());
    EXPECT_FALSE(QImage(options.png).isNull());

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
    // Fills from the highlight rules: over 100 green, under 40 orange, the rest none.
    const auto fillOf = [&](int row) {
        return evaluate(view, QStringLiteral("document.querySelector('table tbody tr:nth-child(%1) td:nth-child(4)').style.backgroundColor").arg(row)).toString();
    };
    EXPECT_EQ(fillOf(1), QString());
    EXPECT_FALSE(fillOf(2).isEmpty());
    EXPECT_FALSE(fillOf(3).isEmpty());
    EXPECT_NE(fillOf(2), fillOf(3));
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

TEST(PreviewEndToEnd, NoRunWritesOverItsInput)
{
    QTemporaryDir folder;
    const QByteArray note = "# Kept\n";
    const QString html = test::writeNote(folder.path(), QStringLiteral("notes.html"), note);
    const QString markdown = test::writeNote(folder.path(), QStringLiteral("notes.md"), note);

    EXPECT_EQ(QuickLookHost::defaultOutputPath(html), QDir(folder.path()).filePath(QStringLiteral("notes.preview.html")));
    const ProgramRun byDefault = runProgram({html});
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err.toStdString();
    EXPECT_EQ(readAll(html), QString::fromUtf8(note));
    EXPECT_TRUE(readAll(QDir(folder.path()).filePath(QStringLiteral("notes.preview.html"))).contains(QStringLiteral("<h1>Kept</h1>")));

    const QString sameThroughALink = QDir(folder.path()).filePath(QStringLiteral("link.md"));
    QFile::link(markdown, sameThroughALink);
    const QString sameThroughAHardLink = QDir(folder.path()).filePath(QStringLiteral("hard.md"));
    ASSERT_EQ(::link(QFile::encodeName(markdown).constData(), QFile::encodeName(sameThroughAHardLink).constData()), 0);
    for (const QStringList& arguments : {QStringList{markdown, QStringLiteral("-o"), markdown},
             QStringList{markdown, QStringLiteral("-o"), sameThroughALink},
             QStringList{markdown, QStringLiteral("-o"), sameThroughAHardLink},
             QStringList{markdown, QStringLiteral("--png"), markdown, QStringLiteral("-o"), html + QStringLiteral(".out")},
             QStringList{markdown, QStringLiteral("--odt"), markdown},
             QStringList{markdown, QStringLiteral("--odt"), sameThroughALink},
             QStringList{markdown, QStringLiteral("--odt"), sameThroughAHardLink},
             QStringList{markdown, QStringLiteral("-o"), html + QStringLiteral(".out"), QStringLiteral("--odt"), sameThroughALink}}) {
        const ProgramRun refused = runProgram(arguments);
        EXPECT_EQ(refused.exitCode, QuickLookHost::usage) << arguments.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("will not write over"))) << refused.err.toStdString();
        EXPECT_EQ(readAll(markdown), QString::fromUtf8(note));
    }
}

namespace {

// Every file under `folder`, by its path inside it, sorted.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The arguments of a run on `note`, with each file name taken inside `folder`.
QStringList argumentsIn(const QString& folder, const QString& note, const QStringList& options)
{
    QStringList arguments{note};
    for (const QString& option : options)
        arguments.append(option.startsWith(QLatin1Char('-')) ? option : QDir(folder).filePath(option));
    return arguments;
}

} // namespace

// A run writes the files it names and nothing else. The page beside the note is written only when
// no output is named, and never over a page someone else put there.
TEST(PreviewEndToEnd, OnlyTheNamedFilesAreWrittenAndAHandWrittenPageStays)
{
    const QByteArray handWritten = "<!DOCTYPE html>\n<p>My own page</p>\n";
    struct Case {
        QStringList options;
        QStringList written;
        int exitCode;
    };
    const Case cases[] = {
        {{}, {}, QuickLookHost::writeFailed},
        {{QStringLiteral("-o"), QStringLiteral("out/page.html")}, {QStringLiteral("out/page.html")}, QuickLookHost::success},
        {{QStringLiteral("--png"), QStringLiteral("shot.png")}, {QStringLiteral("shot.png")}, QuickLookHost::success},
        {{QStringLiteral("--odt"), QStringLiteral("rich.odt")}, {QStringLiteral("rich.odt")}, QuickLookHost::success},
        {{QStringLiteral("--odt"), QStringLiteral("rich.odt"), QStringLiteral("--png"), QStringLiteral("shot.png")},
            {QStringLiteral("rich.odt"), QStringLiteral("shot.png")}, QuickLookHost::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir folder;
        const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"), "# Note\n\nText.\n");
        const QString page = test::writeNote(folder.path(), QStringLiteral("note.html"), handWritten);
        QDir(folder.path()).mkpath(QStringLiteral("out"));
        const ProgramRun run = runProgram(argumentsIn(folder.path(), note, c.options));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(readAll(page), QString::fromUtf8(handWritten));
        QStringList expected = c.written + QStringList{QStringLiteral("note.html"), QStringLiteral("note.md")};
        expected.sort();
        EXPECT_EQ(filesUnder(folder.path()), expected);
        if (c.exitCode != QuickLookHost::success) {
            EXPECT_TRUE(run.err.contains(page) && run.err.contains(QStringLiteral("did not write"))) << run.err.toStdString();
            EXPECT_FALSE(run.out.contains(QStringLiteral("Wrote"))) << run.out.toStdString();
        }
    }
}

// Two outputs of one run that name one file, under any spelling of its path, stop the run before
// anything is written: the later output would silently replace the earlier one.
TEST(PreviewEndToEnd, OutputsThatNameOneFileAreRefusedBeforeAnyIsWritten)
{
    const QString options[] = {QStringLiteral("-o"), QStringLiteral("--png"), QStringLiteral("--odt")};
    // Each spelling names out.file in the folder the program runs in.
    const QString spellings[] = {QStringLiteral("out.file"), QStringLiteral("./out.file"), QStringLiteral("sub/../out.file"),
        QStringLiteral("link-to-out"), QStringLiteral("linked-folder/out.file")};
    for (const bool outputExists : {false, true}) {
        QTemporaryDir folder;
        const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"), "# Note\n\nText.\n");
        QDir(folder.path()).mkpath(QStringLiteral("sub"));
        // The file link leads to a file that is not there yet unless `outputExists`.
        QFile::link(QStringLiteral("out.file"), QDir(folder.path()).filePath(QStringLiteral("link-to-out")));
        QFile::link(folder.path(), QDir(folder.path()).filePath(QStringLiteral("linked-folder")));
        const QByteArray earlier = "an earlier file\n";
        if (outputExists)
            test::writeNote(folder.path(), QStringLiteral("out.file"), earlier);
        const QStringList filesBefore = filesUnder(folder.path());
        for (int first = 0; first < 3; ++first)
            for (int second = first + 1; second < 3; ++second)
                for (const QString& spelling : spellings) {
                    const QStringList arguments{note, options[first], QStringLiteral("out.file"), options[second], spelling};
                    SCOPED_TRACE((arguments.mid(1).join(QLatin1Char(' ')) + (outputExists ? " (out.file exists)" : "")).toStdString());
                    const ProgramRun run = runProgram(arguments, QProcessEnvironment::systemEnvironment(), {}, folder.path());
                    EXPECT_EQ(run.exitCode, QuickLookHost::usage) << run.err.toStdString();
                    EXPECT_TRUE(run.err.contains(options[first] + QStringLiteral(" and ") + options[second]
                                    + QStringLiteral(" name one file: ") + spelling)) << run.err.toStdString();
                    EXPECT_EQ(run.out, QString()) << "nothing is reported written";
                    EXPECT_EQ(filesUnder(folder.path()), filesBefore);
                    if (outputExists) {
                        EXPECT_TRUE(readAll(QDir(folder.path()).filePath(QStringLiteral("out.file"))) == QString::fromUtf8(earlier))
                            << "out.file was written over";
                    }
                }
    }
}

// The page the program wrote beside a note is its own: previewing the note again replaces it.
TEST(PreviewEndToEnd, ThePageBesideTheNoteIsReplacedByTheNextPreview)
{
    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("again.md"), "# First\n");
    const QString page = QDir(folder.path()).filePath(QStringLiteral("again.html"));
    const ProgramRun first = runProgram({note});
    EXPECT_EQ(first.exitCode, QuickLookHost::success) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(page)) << first.out.toStdString();
    EXPECT_TRUE(readAll(page).startsWith(QStringLiteral("<!DOCTYPE html>\n"))) << readAll(page).left(200).toStdString();

    test::writeNote(folder.path(), QStringLiteral("again.md"), "# Second\n");
    const ProgramRun second = runProgram({note});
    EXPECT_EQ(second.exitCode, QuickLookHost::success) << second.err.toStdString();
    EXPECT_TRUE(readAll(page).contains(QStringLiteral("<h1>Second</h1>")));
}

// Every output's folder is checked before anything is written: a run that cannot write one of
// its files leaves none behind.
TEST(PreviewEndToEnd, AMissingOutputFolderStopsTheRunBeforeAnyFileIsWritten)
{
    const QStringList cases[] = {
        {QStringLiteral("-o"), QStringLiteral("missing/page.html")},
        {QStringLiteral("--png"), QStringLiteral("missing/shot.png")},
        {QStringLiteral("--odt"), QStringLiteral("missing/rich.odt")},
        {QStringLiteral("-o"), QStringLiteral("page.html"), QStringLiteral("--png"), QStringLiteral("missing/shot.png")},
        {QStringLiteral("--odt"), QStringLiteral("rich.odt"), QStringLiteral("-o"), QStringLiteral("missing/page.html")},
    };
    for (const QStringList& options : cases) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir folder;
        const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"), "# Note\n");
        const ProgramRun run = runProgram(argumentsIn(folder.path(), note, options));
        EXPECT_EQ(run.exitCode, QuickLookHost::writeFailed);
        EXPECT_TRUE(run.err.contains(QStringLiteral("No such folder: ") + QDir(folder.path()).filePath(QStringLiteral("missing"))))
            << run.err.toStdString();
        EXPECT_EQ(filesUnder(folder.path()), QStringList{QStringLiteral("note.md")});
    }
}

// An output that already exists and is no regular file is written into, never replaced; a write
// that fails is a failure of the run. Every output asked for is written.
TEST(PreviewEndToEnd, OutputsAreWrittenIntoDevicesAndPipesAndNoneIsSkipped)
{
    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"), "# Kept\n\nText.\n");
    const auto path = [&](const char* name) { return QDir(folder.path()).filePath(QLatin1String(name)); };
    const auto kindOf = [](const QString& file) {
        struct stat status{};
        return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0u;
    };

    // Both outputs of one run.
    const ProgramRun both = runProgram({note, QStringLiteral("--odt"), path("both.odt"), QStringLiteral("-o"), path("both.html")});
    EXPECT_EQ(both.exitCode, QuickLookHost::success) << both.err.toStdString();
    EXPECT_TRUE(readAll(path("both.html")).contains(QStringLiteral("<h1>Kept</h1>")));
    EXPECT_GT(QFileInfo(path("both.odt")).size(), 0);

    // A pipe with a reader gets the page and stays a pipe.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    QProcess reader;
    reader.start(QStandardPaths::findExecutable(QStringLiteral("cat")), {path("pipe")});
    ASSERT_TRUE(reader.waitForStarted());
    const ProgramRun piped = runProgram({note, QStringLiteral("-o"), path("pipe")});
    EXPECT_EQ(piped.exitCode, QuickLookHost::success) << piped.err.toStdString();
    if (!reader.waitForFinished(30000))
        reader.kill();
    EXPECT_TRUE(QString::fromUtf8(reader.readAllStandardOutput()).contains(QStringLiteral("<h1>Kept</h1>")));
    EXPECT_EQ(kindOf(path("pipe")), static_cast<unsigned>(S_IFIFO));

    // Device nodes of the scratch folder: one that takes everything, one that is always full.
    if (::geteuid() != 0)
        GTEST_SKIP() << "device nodes are made by root only";
    ASSERT_EQ(::mknod(QFile::encodeName(path("null")).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(QFile::encodeName(path("full")).constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
    for (const QString& option : {QStringLiteral("-o"), QStringLiteral("--odt")}) {
        const ProgramRun swallowed = runProgram({note, option, path("null")});
        EXPECT_EQ(swallowed.exitCode, QuickLookHost::success) << option.toStdString() << swallowed.err.toStdString();
        EXPECT_EQ(kindOf(path("null")), static_cast<unsigned>(S_IFCHR)) << option.toStdString();
        const ProgramRun full = runProgram({note, option, path("full")});
        EXPECT_EQ(full.exitCode, QuickLookHost::writeFailed) << option.toStdString();
        EXPECT_FALSE(full.err.isEmpty());
        EXPECT_EQ(kindOf(path("full")), static_cast<unsigned>(S_IFCHR)) << option.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).filter(QStringLiteral("null.")),
        QStringList()) << "no temporary file left beside the device";
}

// Writing the page needs no web engine: a run with the engine's helper program missing still
// writes it. A run that does start the engine keeps its start-up noise off the terminal.
TEST(PreviewEndToEnd, WritingThePageStartsNoWebEngineAndRunsQuietly)
{
    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("quiet.md"), "# Quiet\n\ntext $x$\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcessEnvironment withoutEngine = environment;
    withoutEngine.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QDir(folder.path()).filePath(QStringLiteral("no-such-program")));
    const QString page = QDir(folder.path()).filePath(QStringLiteral("quiet.html"));
    const ProgramRun written = runProgram({note, QStringLiteral("-o"), page}, withoutEngine);
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(written.err, QString());
    EXPECT_TRUE(readAll(page).contains(QStringLiteral("<h1>Quiet</h1>")));

    const ProgramRun snapshot = runProgram({note, QStringLiteral("-o"), page, QStringLiteral("--png"),
                                        QDir(folder.path()).filePath(QStringLiteral("quiet.png"))},
        environment);
    EXPECT_EQ(snapshot.exitCode, 0) << snapshot.err.toStdString();
    EXPECT_EQ(snapshot.err, QString());
}

// The web engine is a module loaded when a page is first shown or a diagram drawn: the program
// does not link it, and writing a page without diagrams runs even when the module is missing.
TEST(PreviewEndToEnd, TheProgramLoadsTheWebEngineOnlyForWhatNeedsIt)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(ZAV_PREVIEW_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString linked = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_FALSE(linked.contains(QStringLiteral("WebEngine"))) << linked.toStdString();

    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("plain.md"),
        "# Plain\n\ntext $x$ and code\n\n```cpp\nint x = 1;\n```\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("no-web-engine.so"));
    environment.insert(QStringLiteral("ZAV_WEB_ENGINE_MODULE"), missing);
    const QString page = QDir(folder.path()).filePath(QStringLiteral("plain.html"));
    const ProgramRun written = runProgram({note, QStringLiteral("-o"), page}, environment);
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_TRUE(readAll(page).contains(QStringLiteral("<h1>Plain</h1>")));

    // A snapshot needs the page shown: without the module the run stops and says why.
    const ProgramRun snapshot = runProgram({note, QStringLiteral("-o"), page, QStringLiteral("--png"),
                                               QDir(folder.path()).filePath(QStringLiteral("plain.png"))},
        environment);
    EXPECT_TRUE(snapshot.crashed || snapshot.exitCode != 0);
    EXPECT_TRUE(snapshot.err.contains(missing)) << snapshot.err.toStdString();
}

namespace {

int pixelsOfColour(const QImage& image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 8 && std::abs(c.green() - colour.green()) <= 8
                && std::abs(c.blue() - colour.blue()) <= 8)
                ++count;
        }
    }
    return count;
}

} // namespace

// With a display and no output asked for, the program shows the page in a window titled with
// the note's file name; Escape closes it.
TEST(PreviewEndToEnd, WindowShowsThePageUntilEscape)
{
    if (const auto missing = test::XvfbSession::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed (scripts/install-deps.sh installs it)";
    test::XvfbSession screen(QStringLiteral("1024x768x24"));
    QString error;
    ASSERT_TRUE(screen.start(&error)) << error.toStdString();
    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("Window Note.md"),
        "# A heading big enough to count\n\n# Another big heading line\n\nSome text.\n");

    // The heading colour of the page this machine's theme gives.
    PreviewViewController pageMaker;
    pageMaker.setAppearance(WebView::Appearance::Light);
    std::optional<PreviewingController::Page> page;
    pageMaker.preparePageOfFile(note, [&](const auto& result) { page = std::get<PreviewingController::Page>(result); });
    ASSERT_TRUE(test::waitUntil([&] { return page.has_value(); }));
    const auto headingRule = QRegularExpression(QStringLiteral("h1 \\{ color: (#[0-9A-F]{6});")).match(page->html);
    const auto bodyRule = QRegularExpression(QStringLiteral("body \\{[^}]*color: (#[0-9A-F]{6});")).match(page->html);
    ASSERT_TRUE(headingRule.hasMatch() || bodyRule.hasMatch()) << page->html.left(3000).toStdString();
    const QColor headingColour(headingRule.hasMatch() ? headingRule.captured(1) : bodyRule.captured(1));

    QProcess program;
    program.setProcessEnvironment(screen.environment());
    program.start(QStringLiteral(ZAV_PREVIEW_PROGRAM), {note, QStringLiteral("--appearance"), QStringLiteral("light")});
    ASSERT_TRUE(program.waitForStarted());

    const auto found = screen.waitForWindow(QStringLiteral("^Window Note\\.md$"), std::chrono::seconds(120));
    ASSERT_TRUE(found) << "display " << screen.display().toStdString() << " ("
                       << (screen.running() ? "running" : "ended") << ": " << screen.serverLog().toStdString()
                       << "), program " << (program.state() == QProcess::Running ? "running" : "ended") << ": "
                       << program.readAllStandardError().toStdString();
    const QString window = *found;

    QImage shot;
    const bool drawn = test::waitUntil([&] {
        shot = screen.grabScreen();
        return !shot.isNull() && pixelsOfColour(shot, headingColour) > 200;
    }, std::chrono::seconds(60));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(drawn) << "heading colour " << headingColour.name().toStdString() << " found on "
                       << pixelsOfColour(shot, headingColour) << " pixels";
    EXPECT_GT(shot.width() * shot.height() - pixelsOfColour(shot, shot.pixelColor(shot.width() / 2, 2)), 1000) << "a blank screen";
    EXPECT_EQ(program.state(), QProcess::Running);

    EXPECT_TRUE(screen.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    EXPECT_TRUE(screen.key({QStringLiteral("Escape")}));
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

namespace {

// A long README of about 46 KB: sections of prose, a table, a listing and a picture each, with
// little space between blocks, so every stretch of the page a little taller than a heading's
// margins holds text or a picture. The pictures are chequered, so that they hold ink too.
QString writeLongReadme(const QString& folder)
{
    for (int k = 0; k < 3; ++k) {
        QImage figure(480, 96, QImage::Format_RGB32);
        for (int y = 0; y < figure.height(); ++y) {
            for (int x = 0; x < figure.width(); ++x)
                figure.setPixel(x, y, ((x / 16 + y / 16 + k) % 2) ? qRgb(40 * k, 90, 200) : qRgb(230, 120, 30 * k));
        }
        figure.save(QDir(folder).filePath(QStringLiteral("figure-%1.png").arg(k)));
    }
    const QStringList words = QStringLiteral("the long readme shows every band of its page with tables code and pictures drawn whole").split(QLatin1Char(' '));
    QString text = QStringLiteral("# A long README\n\nAbout this project and how to build it.\n");
    for (int section = 0; text.size() < 46000; ++section) {
        text += QStringLiteral("\n## Section %1\n\n").arg(section);
        for (int j = 0; j < 60; ++j)
            text += words[(j * 7 + section) % words.size()] + (j == 59 ? QStringLiteral(".\n\n") : QStringLiteral(" "));
        text += QStringLiteral("| Name | Value | Note |\n|---|---:|---|\n");
        for (int row = 0; row < 6; ++row)
            text += QStringLiteral("| item %1.%2 | %3 | note %2 |\n").arg(section).arg(row).arg(row * 17 + section);
        text += QStringLiteral("\n```cpp\n");
        for (int line = 0; line < 12; ++line)
            text += QStringLiteral("int value%1 = compute(%1, %2); // line %1\n").arg(line).arg(section);
        text += QStringLiteral("```\n\n![figure %1](figure-%2.png)\n").arg(section).arg(section % 3);
    }
    return test::writeNote(folder, QStringLiteral("README.md"), text.toUtf8());
}

// The tops of the bands of `image` (each `band` rows tall, above its last `margin` rows) in
// which no pixel stands out from the page's colour at the band's left edge.
QList<int> bandsWithoutInk(const QImage& picture, int band, int margin)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QList<int> blank;
    for (int top = 0; top + band <= image.height() - margin; top += band) {
        const QRgb page = image.pixel(0, top);
        int ink = 0;
        for (int y = top; y < top + band && ink < 32; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width() && ink < 32; ++x) {
                if (std::abs(qRed(line[x]) - qRed(page)) + std::abs(qGreen(line[x]) - qGreen(page))
                        + std::abs(qBlue(line[x]) - qBlue(page)) > 48)
                    ++ink;
            }
        }
        if (ink < 32)
            blank.append(top);
    }
    return blank;
}

} // namespace

// Under a display, a long page's snapshot is drawn whole: every band of the picture holds ink,
// in every one of ten runs (a display draws a tall window's lower parts late, or not at all).
TEST(PreviewEndToEnd, ALongPagesSnapshotUnderADisplayIsDrawnWhole)
{
    if (const auto missing = test::XvfbSession::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed (scripts/install-deps.sh installs it)";
    test::XvfbSession screen(QStringLiteral("1280x1024x24"));
    QString error;
    ASSERT_TRUE(screen.start(&error)) << error.toStdString();
    QTemporaryDir folder;
    const QString note = writeLongReadme(folder.path());
    ASSERT_GT(QFileInfo(note).size(), 45000);

    QProcessEnvironment environment = screen.environment();
    // On one processor, as on a small virtual machine, the page's drawing competes with the
    // program's own work: a picture taken at a fixed delay after the page was laid out comes out
    // blank below the part drawn first.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int processor = 0;
    while (processor < CPU_SETSIZE - 1 && !CPU_ISSET(processor, &allowed))
        ++processor;
    const auto onOneProcessor = [processor] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    };
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const QString shot = QDir(folder.path()).filePath(QStringLiteral("shot-%1.png").arg(run));
        const ProgramRun snapshot = runProgram({note, QStringLiteral("--png"), shot}, environment, onOneProcessor);
        ASSERT_EQ(snapshot.exitCode, QuickLookHost::success) << snapshot.err.toStdString();
        const QImage picture(shot);
        ASSERT_EQ(picture.width(), 1024);
        // The page is taller than the tallest picture made.
        ASSERT_EQ(picture.height(), 16384);
        EXPECT_EQ(bandsWithoutInk(picture, 128, 0), QList<int>());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("README.html"))));
}

// Under a display, every page the display draws is taken: one whose text draws little or no ink
// inside its words' boxes (an underscore draws below its box, a word can be the colour of what
// lies behind it, a closed disclosure lays its text out undrawn), one with a band that holds no
// text, a long plain page, whose scroll position the view is never told of, and one that grows
// shorter than it was measured (its picture ends with the rows shown).
TEST(PreviewEndToEnd, NotesWhoseWordsDrawLittleInkAreSnapshotUnderADisplay)
{
    if (const auto missing = test::XvfbSession::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed (scripts/install-deps.sh installs it)";
    test::XvfbSession screen(QStringLiteral("1280x1024x24"));
    QString error;
    ASSERT_TRUE(screen.start(&error)) << error.toStdString();
    const struct {
        const char* name;
        const char* text;
    } notes[] = {
        {"a name nobody reads", "Use `_` for a name nobody reads.\n"},
        {"a lone underscore", "_\n"},
        {"a code span of underscores", "`__`\n"},
        {"a dunder name", "`__init__`\n"},
        {"an ellipsis", "\xE2\x80\xA6\n"},
        {"a word in its background's colour", "<p style=\"background: #335577; color: #335577\">hidden</p>\n"},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\n"},
        {"emoji", "\xF0\x9F\x8E\x89 \xF0\x9F\x9A\x80\n"},
        {"a blank band", "Above the gap.\n\n<div style=\"height: 2600px\"></div>\n\nBelow the gap.\n"},
        {"a closed disclosure", "Shown.\n\n<details>\n\nFolded away, laid out but not drawn.\n\n</details>\n"},
        {"plain paragraphs over several screens", nullptr},
        // Measured 15,000 pixels tall, it shrinks a second later, while its bands are taken.
        {"a page that grows shorter while it is taken",
            "Top.\n\n<style>@keyframes shrink { from { height: 15000px; } to { height: 10px; } }</style>\n"
            "<div style=\"height: 10px; animation: shrink 0.1s linear 1s both\"></div>\n\nBottom.\n"},
    };
    QTemporaryDir folder;
    for (const auto& n : notes) {
        SCOPED_TRACE(n.name);
        QByteArray text = n.text ? QByteArray(n.text) : QByteArray();
        for (int k = 0; !n.text && k < 120; ++k)
            text += "Paragraph " + QByteArray::number(k) + " with a few words.\n\n";
        const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"), text);
        const QString shot = QDir(folder.path()).filePath(QStringLiteral("shot.png"));
        QFile::remove(shot);
        const ProgramRun snapshot = runProgram({note, QStringLiteral("--png"), shot}, screen.environment());
        EXPECT_EQ(snapshot.exitCode, QuickLookHost::success) << snapshot.err.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
    }
}
