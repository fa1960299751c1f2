/*
 * Carries out one zav-preview command: arguments become Options, and run() either shows the note
 * in a window or writes files. The window is chosen when neither -o nor --png is given and the
 * platform can show one. Otherwise the output paths are checked before any work starts, the
 * controller prepares the page, the snapshot is drawn in memory, and only then are files written.
 * The controller answers through callbacks, so local event loops turn each request into a blocking
 * step. Failures are printed to the error stream and come back as exit codes.
 */
#include "platform/quicklook/QuickLookHost.h"

#include "platform/FileError.h"

#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <iterator>
#include <utility>

#include <sys/stat.h>

namespace zav {

QString QuickLookHost::usageText()
{
    return QStringLiteral("usage: zav-preview [-o FILE.html] [--png FILE.png] [--width PIXELS] "
                          "[--appearance light|dark] [--odt FILE.odt] NOTE.md");
}

// Gives the options, or a message for the user at the first mistake. Scanning starts at index 0,
// so the list must not include the program name, which would be taken for the note.
std::variant<QuickLookHost::Options, QString> QuickLookHost::parseArguments(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Takes the next argument as the option's value and moves the loop index past it. The
        // value is not inspected: in "-o --png" the output file is named "--png".
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            const auto path = value();
            // An empty name is refused because an empty path in Options stands for an option that
            // was not given.
            if (!path || path->isEmpty())
                return QStringLiteral("-o needs a file name");
            options.output = *path;
        } else if (argument == QLatin1String("--png")) {
            const auto path = value();
            if (!path || path->isEmpty())
                return QStringLiteral("--png needs a file name");
            options.png = *path;
        } else if (argument == QLatin1String("--odt")) {
            const auto path = value();
            if (!path || path->isEmpty())
                return QStringLiteral("--odt needs a file name");
            options.odt = *path;
        } else if (argument == QLatin1String("--width")) {
            const auto text = value();
            bool ok = false;
            // With the value missing, ok stays false, so a missing number, a malformed one and one
            // out of range share the message below.
            const int width = text ? text->toInt(&ok) : 0;
            if (!ok || width < 1 || width > 16384)
                return QStringLiteral("--width needs a number of pixels from 1 to 16384");
            options.width = width;
        } else if (argument == QLatin1String("--appearance")) {
            const auto text = value();
            // An empty optional equals neither string, so a missing value ends in the error branch
            // too.
            if (text == QStringLiteral("light"))
                options.appearance = WebView::Appearance::Light;
            else if (text == QStringLiteral("dark"))
                options.appearance = WebView::Appearance::Dark;
            else
                return QStringLiteral("--appearance is light or dark");
        } else if (argument == QLatin1String("--")) {
            // Lets a note's name begin with a dash, as in "-- -note.md". Only the one argument
            // right after is taken literally; scanning then goes on as before.
            if (i + 1 < arguments.size() && options.input.isEmpty())
                options.input = arguments[++i];
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return QStringLiteral("unknown option ") + argument;
        } else if (options.input.isEmpty()) {
            // A lone "-" also lands here as a file name, since the option test asks for more than
            // one character.
            options.input = argument;
        } else {
            return QStringLiteral("only one file can be previewed");
        }
    }
    if (options.input.isEmpty())
        return QStringLiteral("no file given");
    return options;
}

// Puts the page beside the note, or in the current folder when the note's folder cannot be written
// to. Only the last suffix is replaced: "a.b.md" gives "a.b.html".
QString QuickLookHost::defaultOutputPath(const QString& input)
{
    const QFileInfo info(input);
    const QFileInfo folder(info.absolutePath());
    const QDir target = folder.isDir() && folder.isWritable() ? QDir(info.absolutePath()) : QDir::current();
    QString path = target.filePath(info.completeBaseName() + QStringLiteral(".html"));
    // Previewing "page.html" would otherwise name the input itself, so the page becomes
    // "page.preview.html".
    if (isSameFile(path, input))
        path = target.filePath(info.completeBaseName() + QStringLiteral(".preview.html"));
    return path;
}

namespace {

// Where writing `path` puts a file that is not there yet: through a link to it (which writing
// follows) and through links among its folders.
QString pathWrittenTo(const QString& path)
{
    QFileInfo info(path);
    // A chain of links ends somewhere; a loop of them is cut off as the system would refuse it.
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    // canonicalFilePath() is empty for a missing file, so the folder is resolved and the name
    // added back. If /a/link leads to /b, then /a/link/n.html comes out as /b/n.html. A missing
    // folder falls back to the plain absolute path.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName());
}

} // namespace

// Tells whether writing to one path would touch the file at the other, even if one of them does
// not exist yet. Comparing the strings would miss links and relative spellings.
bool QuickLookHost::isSameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists()) {
        // The same file under two names (a hard link) has one device and inode.
        struct stat one{}, two{};
        if (::stat(QFile::encodeName(first.absoluteFilePath()).constData(), &one) == 0
            && ::stat(QFile::encodeName(second.absoluteFilePath()).constData(), &two) == 0)
            return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
        // Reached only when stat() fails for one of the two.
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    // At least one file is missing, so there is no inode to compare; a dangling link counts as
    // missing too.
    return pathWrittenTo(a) == pathWrittenTo(b);
}

// Returns the first output that would overwrite the note. The page path is passed in so that a
// default path is tested like a named one.
std::optional<QString> QuickLookHost::noteAmongOutputs(const Options& options, const QString& pagePath)
{
    for (const QString& target : {pagePath, options.png, options.odt}) {
        if (!target.isEmpty() && isSameFile(target, options.input))
            return target;
    }
    return std::nullopt;
}

// An empty result means that no page is to be written. The default path applies only when no
// output option is given at all.
QString QuickLookHost::pagePath(const Options& options)
{
    if (!options.output.isEmpty())
        return options.output;
    return options.png.isEmpty() && options.odt.isEmpty() ? defaultOutputPath(options.input) : QString();
}

// isOwnPage() compares this text exactly. If it changes, pages written with the old text are no
// longer recognised, and checkOutputs() refuses to replace them.
QString QuickLookHost::ownPageMarker()
{
    return QStringLiteral("<!-- Written by zav-preview: previewing the note again replaces this page. -->");
}

QString QuickLookHost::withOwnPageMarker(const QString& html)
{
    // After the doctype, which must stay first for the page to be read in standards mode.
    const qsizetype lineEnd = html.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ? html.indexOf(QLatin1Char('\n')) : -1;
    // Without a doctype line the marker becomes the first line, otherwise the second; isOwnPage()
    // looks in just these two places.
    if (lineEnd < 0)
        return ownPageMarker() + QLatin1Char('\n') + html;
    return html.left(lineEnd + 1) + ownPageMarker() + QLatin1Char('\n') + html.mid(lineEnd + 1);
}

bool QuickLookHost::isOwnPage(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    // A page that cannot be read counts as somebody else's and is therefore kept.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The marker is on the first or second line; a few hundred bytes hold both.
    const QString head = QString::fromUtf8(file.read(512));
    const QStringList lines = head.split(QLatin1Char('\n'));
    const QString marker = ownPageMarker();
    return lines.value(0) == marker || (lines.size() > 1 && lines.value(1) == marker);
}

// Returns the first reason not to write, or nothing when all outputs are acceptable. It only looks
// at the file system and creates nothing. Mistakes in the command give the usage code, and
// obstacles on disk give writeFailed.
std::optional<QuickLookHost::Refusal> QuickLookHost::checkOutputs(const Options& options)
{
    const QString page = pagePath(options);
    if (const auto target = noteAmongOutputs(options, page))
        return Refusal{QStringLiteral("will not write over the note it reads: ") + *target, usage};
    // Two outputs in one file would leave only the one written last, after reporting both.
    const std::pair<QString, QString> outputs[] = {
        {QStringLiteral("-o"), options.output}, {QStringLiteral("--png"), options.png}, {QStringLiteral("--odt"), options.odt}};
    // Each pair is compared once. The default page needs no place in the table, since it exists
    // only when all three options are empty.
    for (size_t first = 0; first < std::size(outputs); ++first)
        for (size_t second = first + 1; second < std::size(outputs); ++second) {
            const auto& [firstOption, firstPath] = outputs[first];
            const auto& [secondOption, secondPath] = outputs[second];
            if (!firstPath.isEmpty() && !secondPath.isEmpty() && isSameFile(firstPath, secondPath))
                return Refusal{QStringLiteral("%1 and %2 name one file: %3").arg(firstOption, secondOption, secondPath), usage};
        }
    for (const QString& target : {page, options.png, options.odt}) {
        if (target.isEmpty())
            continue;
        const QFileInfo info(target);
        const QFileInfo folder(info.absolutePath());
        if (info.isDir())
            return Refusal{QStringLiteral("Is a folder: ") + target, writeFailed};
        if (!folder.isDir())
            return Refusal{QStringLiteral("No such folder: ") + folder.filePath(), writeFailed};
        // An existing file must be writable itself; a new one needs a writable folder to be
        // created in.
        if (info.exists() ? !info.isWritable() : !folder.isWritable())
            return Refusal{QStringLiteral("Permission denied: ") + target, writeFailed};
    }
    // The page beside the note is written without being asked for by name: it may replace only
    // a page this program wrote there before.
    if (options.output.isEmpty() && !page.isEmpty() && QFileInfo::exists(page) && !isOwnPage(page))
        return Refusal{QStringLiteral("will not replace %1, which zav-preview did not write; name the page with -o")
                           .arg(QFileInfo(page).absoluteFilePath()),
            writeFailed};
    return std::nullopt;
}

bool QuickLookHost::canShowWindows()
{
    const QString platform = QGuiApplication::platformName();
    // The cast fails for a plain QCoreApplication, which has no windows; the offscreen and minimal
    // platforms put nothing on a screen.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && platform != QLatin1String("offscreen")
        && platform != QLatin1String("minimal");
}

namespace {

// Ends an event loop when the window it watches closes.
class CloseWatcher : public QObject {
public:
    // Keeps a reference, so the loop must outlive the watcher.
    explicit CloseWatcher(QEventLoop& loop)
        : loop_(loop)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            loop_.quit();
        // The event is passed on rather than swallowed, so the window still closes as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop& loop_;
};

// Uses one loop twice: first to wait for the preview, then to keep the window open until it
// closes.
int showInWindow(PreviewingController& controller, const QuickLookHost::Options& options, QTextStream& err)
{
    QEventLoop loop;
    bool finished = false;
    std::optional<PreviewingController::Error> failure;
    controller.preparePreviewOfFile(options.input, [&](const std::optional<PreviewingController::Error>& error) {
        failure = error;
        finished = true;
        loop.quit();
    });
    // The callback may already have run inside the call above. A quit() before exec() has no
    // effect, so without the flag the loop would wait for an answer that has already come.
    if (!finished)
        loop.exec();
    if (failure) {
        err << "zav-preview: " << failure->message << Qt::endl;
        return QuickLookHost::readFailed;
    }
    QWidget* window = controller.previewWebView()->widget();
    window->setWindowTitle(QFileInfo(options.input).fileName());
    window->resize(options.width, 900);
    for (const auto key : {Qt::Key_Escape, Qt::Key_Space}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        // The keys work while the window is active, wherever the focus is within it; that is also
        // why it is activated below.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
    CloseWatcher watcher(loop);
    window->installEventFilter(&watcher);
    window->show();
    window->activateWindow();
    window->setFocus();
    loop.exec();
    // The watcher and the loop are locals of this function, while the window comes from the
    // controller, so the filter is taken off before they go.
    window->removeEventFilter(&watcher);
    return QuickLookHost::success;
}

} // namespace

// Returns the exit code: success, readFailed when the note could not be prepared, writeFailed for
// trouble with an output, or usage for clashing paths.
int QuickLookHost::run(PreviewingController& controller, const Options& options, QTextStream& out, QTextStream& err)
{
    // Set before anything is prepared, so that the page is built with it.
    if (options.appearance)
        controller.setAppearance(*options.appearance);
    // The window path writes no file, so it comes before the output checks.
    if (options.output.isEmpty() && options.png.isEmpty() && canShowWindows())
        return showInWindow(controller, options, err);

    // Refusing here spares preparing a page that could not be stored.
    if (const auto refusal = checkOutputs(options)) {
        err << "zav-preview: " << refusal->message << Qt::endl;
        return refusal->code;
    }
    const QString output = pagePath(options);

    QEventLoop loop;
    bool finished = false;
    QString html;
    std::optional<PreviewingController::Error> failure;
    if (options.png.isEmpty()) {
        // Writing the page alone needs no web engine.
        controller.preparePageOfFile(options.input, [&](const std::variant<PreviewingController::Page, PreviewingController::Error>& result) {
            if (const auto* page = std::get_if<PreviewingController::Page>(&result))
                html = page->html;
            else
                failure = std::get<PreviewingController::Error>(result);
            finished = true;
            loop.quit();
        });
    } else {
        // The snapshot needs the page loaded; the page written is the one loaded.
        controller.preparePreviewOfFile(options.input, [&](const std::optional<PreviewingController::Error>& error) {
            failure = error;
            if (!error)
                html = controller.previewWebView()->loadedHTML();
            finished = true;
            loop.quit();
        });
    }
    // As in showInWindow(), a callback that ran at once must not be waited for. The callbacks
    // refer to locals of this function, which the wait keeps alive until they have run.
    if (!finished)
        loop.exec();
    if (failure) {
        err << "zav-preview: " << failure->message << Qt::endl;
        return readFailed;
    }

    // The snapshot is taken before any file is written: a page that cannot be drawn whole
    // leaves nothing behind.
    QByteArray png;
    if (!options.png.isEmpty()) {
        QImage shot;
        bool taken = false;
        controller.previewWebView()->snapshot(options.width, [&](const QImage& image) {
            shot = image;
            taken = true;
            loop.quit();
        });
        // The same loop serves again; its earlier quit() does not carry over to a new exec().
        if (!taken)
            loop.exec();
        // A null image is how a failed snapshot shows itself.
        if (shot.isNull()) {
            err << "zav-preview: the page could not be drawn whole; no snapshot written to " << options.png << Qt::endl;
            return writeFailed;
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoding into memory brings out a failure before the first file is touched.
        if (!shot.save(&buffer, "PNG")) {
            err << "zav-preview: could not save the snapshot to " << options.png << Qt::endl;
            return writeFailed;
        }
    }

    // The page goes first. If the PNG then fails, the page stays on disk, already reported, and
    // the exit code is writeFailed.
    try {
        if (!output.isEmpty()) {
            // Only the default page gets the marker; a page named with -o is written just as it
            // was built. A later run without -o will therefore not replace such a page if it has
            // the default name.
            writeFile(output, (options.output.isEmpty() ? withOwnPageMarker(html) : html).toUtf8());
            out << "Wrote " << QFileInfo(output).absoluteFilePath() << Qt::endl;
        }
        if (!options.png.isEmpty()) {
            writeFile(options.png, png);
            out << "Wrote " << QFileInfo(options.png).absoluteFilePath() << Qt::endl;
        }
    } catch (const FileError& error) {
        err << "zav-preview: " << error.message() << ": " << error.path() << Qt::endl;
        return writeFailed;
    }
    return success;
}

} // namespace zav
