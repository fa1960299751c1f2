// The peer of the typing probe: a bare QPlainTextEdit showing a note.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QPlainTextEdit edit;
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    edit.setWindowTitle(QStringLiteral("plain-peer"));
    edit.resize(900, 700);
    edit.show();
    edit.setFocus();
    return app.exec();
}
