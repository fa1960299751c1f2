// zav-preview: renders one Markdown file into the themed, self-contained HTML page the preview
// shows. With a display and no output option it shows the page in a window; without a display it
// saves the page beside the note. Otherwise it writes only what is asked for: the page with -o, a
// PNG snapshot of it with --png, the note as OpenDocument rich text with --odt.
#include "platform/js/JSEngine.h"
#include "platform/quicklook/QuickLookHost.h"
#include "platform/web/WebEngine.h"
#include "preview/PreviewThemeSelection.h"
#include "preview/PreviewViewController.h"
#include "preview/RichTextExport.h"
#include "render/MermaidRenderer.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <unistd.h>

namespace {

QtMessageHandler defaultHandler = nullptr;

// What the web engine and Qt say on every start on a machine without a GPU or a desktop session:
// true of the machine, not of this run, so it stays off the terminal. Everything else passes.
void quietStartUpNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const char* const noise[] = {
        "No suitable graphics backend found",
        "WebEngineContext used before QtWebEngineCore::initialize()",
        "XDG_RUNTIME_DIR",
        "Sandboxing disabled by user",
    };
    if (type != QtFatalMsg) {
        for (const char* phrase : noise) {
            if (message.contains(QLatin1String(phrase)))
                return;
        }
    }
    defaultHandler(type, context, message);
}

} // namespace

// In sanitizer builds: Qt WebEngine frees some objects through a base of another size when it
// shuts down, and keeps caches for the life of the process; neither is ours to report.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char** argv)
{
    // Every change to the environment happens here, before any thread can read it.
    zav::WebEngine::presetEnvironment();
    // One page and then the process ends: its script engines keep their memory small.
    zav::JSEngine::preferSmallFootprint();
    // Headless when there is no display; the web engine's sandbox cannot run as root.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine's start-up report is noise for a command-line tool.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    defaultHandler = qInstallMessageHandler(quietStartUpNoise);
    // Chromium's own log goes straight to the terminal; keep only its fatal errors there.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zav-preview"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = zav::QuickLookHost::parseArguments(QCoreApplication::arguments().mid(1));
    if (const auto* error = std::get_if<QString>(&parsed)) {
        err << "zav-preview: " << *error << "\n" << zav::QuickLookHost::usageText() << Qt::endl;
        return zav::QuickLookHost::usage;
    }

    // The page still renders with the fallback theme; the user learns why it looks different.
    if (const auto notice = zav::PreviewThemeSelection::missingThemeNotice())
        err << "zav-preview: " << *notice << Qt::endl;
    const auto& options = std::get<zav::QuickLookHost::Options>(parsed);
    if (!options.odt.isEmpty()) {
        // Every output's path is checked before anything is written: no run writes over the note
        // it reads, and a path that cannot be written stops the run before any file is.
        if (const auto refusal = zav::QuickLookHost::checkOutputs(options)) {
            err << "zav-preview: " << refusal->message << Qt::endl;
            return refusal->code;
        }
        const bool pageOrSnapshotToo = !options.output.isEmpty() || !options.png.isEmpty();
        // Diagrams are drawn on a hidden page of their own, as for the preview page.
        zav::MermaidRenderer diagrams{zav::MermaidRenderer::Draw{}};
        const bool dark = options.appearance == zav::WebView::Appearance::Dark;
        const auto failure = QCoro::waitFor(zav::RichTextExport::writeOpenDocument(options.input, options.odt, dark, &diagrams));
        if (failure) {
            err << "zav-preview: " << failure->message << Qt::endl;
            return failure->reading ? zav::QuickLookHost::readFailed : zav::QuickLookHost::writeFailed;
        }
        out << options.odt << Qt::endl;
        // The page and the snapshot, when asked for as well, are written as without --odt.
        if (!pageOrSnapshotToo)
            return zav::QuickLookHost::success;
    }
    zav::PreviewViewController controller;
    return zav::QuickLookHost::run(controller, options, out, err);
}
