// zav-edit: opens one Markdown note in a window with the editor's text view and its coordinator,
// styled as the user types, so the editor can be tried by hand and driven by tests. Ctrl+E
// switches between the preview and source styles, Ctrl+F finds, Ctrl+S saves, Ctrl+Shift+S saves
// elsewhere; Ctrl+Shift+F, Ctrl+Shift+T and Ctrl+Shift+L turn focus mode, typewriter mode and line
// numbers on and off; the Format menu formats the selection (Ctrl+B, Ctrl+I, Ctrl+K and more);
// closing a window with unsaved changes asks first. A note that does not exist
// yet opens empty and is created by the first save.
#include "EditorWindow.h"

#include "platform/quicklook/QuickLookHost.h"
#include "platform/web/WebEngine.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

#include <unistd.h>

// In sanitizer builds: Qt WebEngine (which draws the diagrams) frees some objects through a base
// of another size when it shuts down, and keeps caches for the life of the process; neither is
// ours to report.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char** argv)
{
    // Every change to the environment happens here, before any thread can read it.
    zav::WebEngine::presetEnvironment();
    // Diagrams are drawn by a web engine, which must share the application's GL contexts and
    // cannot run its sandbox as root. It reads the diagram back as SVG and never shows a page, so
    // no GL context is needed: without a GL integration the one the engine would make at start-up
    // (a software rasteriser of about 50 MB) is never made (a caller's choice stands).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zav-edit"));
    QTextStream err(stderr);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString screenshotOnSave;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot-on-save")); at >= 0) {
        if (at + 1 >= arguments.size()) {
            err << "zav-edit: --screenshot-on-save needs a PNG path" << Qt::endl;
            return 2;
        }
        screenshotOnSave = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (arguments.size() != 1 || arguments.front().startsWith(u'-')) {
        err << "usage: zav-edit [--screenshot-on-save SHOT.png] NOTE.md" << Qt::endl;
        return 2;
    }

    zav::EditorWindow window(arguments.front());
    QString error;
    if (!window.open(&error)) {
        err << "zav-edit: " << error << Qt::endl;
        // Started from a desktop, nobody reads stderr: the person sees why nothing opened.
        if (zav::QuickLookHost::canShowWindows())
            QMessageBox::critical(nullptr, QStringLiteral("zav-edit"), error);
        return 1;
    }
    window.screenshotOnSave = screenshotOnSave;
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    return app.exec();
}
