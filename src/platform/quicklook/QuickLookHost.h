#pragma once

#include "platform/quicklook/PreviewingController.h"
#include "platform/web/WebView.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <variant>

namespace zav {

// The preview host program's work. With a display and no output asked for, it shows the preview
// of one file in a window until Escape or Space closes it. Otherwise it writes the files asked for:
// the page (no web engine is started for that), a snapshot of the page loaded in the web view, or
// both; with no output option at all, the page beside the note.
class QuickLookHost {
public:
    struct Options {
        QString input;
        QString output;     // empty: no page, or defaultOutputPath when no output is asked at all
        QString png;        // empty: no snapshot
        QString odt;        // non-empty: write the note as OpenDocument rich text there
        int width = 1024;
        std::optional<WebView::Appearance> appearance;
    };

    enum ExitCode { success = 0, readFailed = 1, usage = 2, writeFailed = 3 };

    // The options of a command line (without the program name), or the usage error.
    static std::variant<Options, QString> parseArguments(const QStringList& arguments);
    static QString usageText();

    // Where the page goes when no output is given: the input's name with ".html", beside it or
    // in the current folder; ".preview.html" when that would be the input itself.
    static QString defaultOutputPath(const QString& input);
    // Whether two paths name the same file, links resolved, also for files not written yet.
    static bool isSameFile(const QString& a, const QString& b);
    // The first output of a run (the page at `pagePath`, the snapshot, the rich text) that names
    // the note it reads, under any spelling; none when every output is another file.
    static std::optional<QString> noteAmongOutputs(const Options& options, const QString& pagePath);
    // Where a run without a window writes the page: the -o file; with no output option at all,
    // defaultOutputPath; empty when only --png or --odt is asked (no page is written then).
    static QString pagePath(const Options& options);

    // Why a run's outputs cannot be written, found before any of them is written: an output that
    // names the note or another output's file, is a folder, lies in a folder that is not there or
    // cannot be written, or a page beside the note that this program did not write. None when
    // every output can be written.
    struct Refusal {
        QString message;
        ExitCode code = usage;
    };
    static std::optional<Refusal> checkOutputs(const Options& options);

    // The line put after the doctype of every page written beside a note. A file there without it
    // is someone's own page, which is never replaced; one with it is replaced by the next preview.
    static QString ownPageMarker();
    static bool isOwnPage(const QString& path);
    // The page's HTML with the marker line after its doctype.
    static QString withOwnPageMarker(const QString& html);

    // Whether this process can show windows (a real display, not the offscreen platform).
    static bool canShowWindows();

    // Runs one preview to its end; returns the exit code.
    static int run(PreviewingController& controller, const Options& options, QTextStream& out, QTextStream& err);
};

} // namespace zav
