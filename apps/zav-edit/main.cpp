// zav-edit: opens one Markdown note in a window with the editor's text view and its coordinator,
// styled as the user types, so the editor can be tried by hand and driven by tests. Ctrl+E
// switches between the preview and source styles, Ctrl+F finds, Ctrl+S saves; Ctrl+Shift+F,
// Ctrl+Shift+T and Ctrl+Shift+L turn focus mode, typewriter mode and line numbers on and off;
// closing a window with unsaved changes asks first.
#include "EditorWindow.h"

#include "editor/text/styling/MarkdownSyntaxStyler.h"

#include "platform/quicklook/QuickLookHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

int main(int argc, char** argv)
{
    // The editor draws with QPainter alone and shows no web page, yet the linked web engine makes
    // an OpenGL context as the application starts, which maps a software rasteriser of about
    // 50 MB. Without a GL integration that context is never made (a caller's choice stands).
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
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

    // The code highlighter's start-up (about 80 ms) belongs to opening, not to the first keystroke.
    zav::MarkdownSyntaxStyler::warmUp();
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
