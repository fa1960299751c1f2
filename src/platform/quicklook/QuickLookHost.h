#pragma once

#include "platform/quicklook/PreviewingController.h"
#include "platform/web/WebView.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <variant>

namespace zav {

// The preview host program's work: asks a controller for the preview of one file, waits for it
// on the event loop, then saves the page the web view loaded and, when asked, a snapshot.
class QuickLookHost {
public:
    struct Options {
        QString input;
        QString output;     // empty: the input's name with ".html", beside it or in the current folder
        QString png;        // empty: no snapshot
        int width = 1024;
        std::optional<WebView::Appearance> appearance;
    };

    enum ExitCode { success = 0, readFailed = 1, usage = 2, writeFailed = 3 };

    // The options of a command line (without the program name), or the usage error.
    static std::variant<Options, QString> parseArguments(const QStringList& arguments);
    static QString usageText();

    // Where the page goes when no output is given.
    static QString defaultOutputPath(const QString& input);

    // Runs one preview to its end; returns the exit code.
    static int run(PreviewingController& controller, const Options& options, QTextStream& out, QTextStream& err);
};

} // namespace zav
