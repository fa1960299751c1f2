// The peer of the typing probe: a bare QPlainTextEdit showing a note; Ctrl+S writes it back.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QPlainTextEdit edit;
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    file.close();
    QShortcut save(QKeySequence::Save, &edit);
    QObject::connect(&save, &QShortcut::activated, [&] {
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The raw text: the plain text would turn no-break spaces into spaces.
            file.write(edit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n').toUtf8());
            file.close();
        }
    });
    edit.setWindowTitle(QStringLiteral("plain-peer"));
    edit.resize(900, 700);
    edit.show();
    edit.setFocus();
    return app.exec();
}
