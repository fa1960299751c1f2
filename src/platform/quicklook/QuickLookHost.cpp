#include "platform/quicklook/QuickLookHost.h"

#include "platform/FileError.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>

namespace zav {

QString QuickLookHost::usageText()
{
    return QStringLiteral("usage: zav-preview [-o FILE.html] [--png FILE.png] [--width PIXELS] "
                          "[--appearance light|dark] NOTE.md");
}

std::variant<QuickLookHost::Options, QString> QuickLookHost::parseArguments(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (argument == QLatin1String("-o") || argument == QLatin1String("--output")) {
            const auto path = value();
            if (!path || path->isEmpty())
                return QStringLiteral("-o needs a file name");
            options.output = *path;
        } else if (argument == QLatin1String("--png")) {
            const auto path = value();
            if (!path || path->isEmpty())
                return QStringLiteral("--png needs a file name");
            options.png = *path;
        } else if (argument == QLatin1String("--width")) {
            const auto text = value();
            bool ok = false;
            const int width = text ? text->toInt(&ok) : 0;
            if (!ok || width < 1 || width > 16384)
                return QStringLiteral("--width needs a number of pixels from 1 to 16384");
            options.width = width;
        } else if (argument == QLatin1String("--appearance")) {
            const auto text = value();
            if (text == QStringLiteral("light"))
                options.appearance = WebView::Appearance::Light;
            else if (text == QStringLiteral("dark"))
                options.appearance = WebView::Appearance::Dark;
            else
                return QStringLiteral("--appearance is light or dark");
        } else if (argument == QLatin1String("--")) {
            if (i + 1 < arguments.size() && options.input.isEmpty())
                options.input = arguments[++i];
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return QStringLiteral("unknown option ") + argument;
        } else if (options.input.isEmpty()) {
            options.input = argument;
        } else {
            return QStringLiteral("only one file can be previewed");
        }
    }
    if (options.input.isEmpty())
        return QStringLiteral("no file given");
    return options;
}

QString QuickLookHost::defaultOutputPath(const QString& input)
{
    const QFileInfo info(input);
    const QString name = info.completeBaseName() + QStringLiteral(".html");
    const QFileInfo folder(info.absolutePath());
    if (folder.isDir() && folder.isWritable())
        return QDir(info.absolutePath()).filePath(name);
    return QDir::current().filePath(name);
}

int QuickLookHost::run(PreviewingController& controller, const Options& options, QTextStream& out, QTextStream& err)
{
    WebView* view = controller.previewWebView();
    if (options.appearance)
        view->setAppearance(*options.appearance);

    QEventLoop loop;
    bool finished = false;
    std::optional<PreviewingController::Error> failure;
    controller.preparePreviewOfFile(options.input, [&](const std::optional<PreviewingController::Error>& error) {
        failure = error;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    if (failure) {
        err << "zav-preview: " << failure->message << Qt::endl;
        return readFailed;
    }

    const QString output = options.output.isEmpty() ? defaultOutputPath(options.input) : options.output;
    try {
        writeFile(output, view->loadedHTML().toUtf8());
    } catch (const FileError& error) {
        err << "zav-preview: " << error.message() << ": " << error.path() << Qt::endl;
        return writeFailed;
    }
    out << "Wrote " << QFileInfo(output).absoluteFilePath() << Qt::endl;

    if (!options.png.isEmpty()) {
        QImage shot;
        bool taken = false;
        view->snapshot(options.width, [&](const QImage& image) {
            shot = image;
            taken = true;
            loop.quit();
        });
        if (!taken)
            loop.exec();
        if (shot.isNull() || !shot.save(options.png, "PNG")) {
            err << "zav-preview: could not save the snapshot to " << options.png << Qt::endl;
            return writeFailed;
        }
        out << "Wrote " << QFileInfo(options.png).absoluteFilePath() << Qt::endl;
    }
    return success;
}

} // namespace zav
